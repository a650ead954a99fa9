// Global metadata: decoding of 0x0302 into pooled list entries, the extended-metadata monitor,
// the table versions in the configuration tree and the hand-over of the entries to the tables'
// owners.
#include "link/gmd.h"

#include <atomic>
#include <cstring>

#include "core/kra_object.h"
#include "link/module_cid.h"
#include "link/vqr_cmd.h"
#include "link/vqr_conn.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_sem.h"

// =============================================================================================
// Tables and names
// =============================================================================================

namespace
{

constexpr const char* GMD_OBJECT_NAME = "VQr-GMD";
constexpr const char* GMD_POOLS_NAME = "VQr-GMD-Lists";
constexpr const char* GMD_LIST_AVAIL = "VQR:LL:Avail";
constexpr const char* GMD_LIST_IN_USE = "VQR:LL:In-Use";
constexpr const char* GMD_LIST_AVAIL_LISTS = "VQR:LL:AvailLLs";
constexpr const char* GMD_LIST_IN_USE_LISTS = "VQR:LL:In-UseLLs";
constexpr const char* GMD_ENTRY_NAME = "VQR_GMD";
constexpr const char* GMD_RECORD_LIST_NAME = "VQR:LL";
constexpr const char* GMD_MONITOR_MUTEX_NAME = "VQR:ExtMetadataMonCmd control mutex";
constexpr uint32_t GMD_SONG_TAG_KIND = 0; // the song-tag service kind of the address
// Row bits from 32 up belong to mask B after this is subtracted: row 35 is bit 3 of mask B.
constexpr uint32_t GMD_MASK_B_SHIFT = 32; // mask B bits follow the 32 of mask A in the table

// One row of the extended-metadata item table: the bit of mask A or of mask B and its item.
struct GMD_ITEM_ROW
{
    uint8_t un8Bit;    // 0-31: bit of mask A; 32-37: bit (n - 32) of mask B
    uint16_t un16Item; // the item code sent in 0x00A2
};

// The rows stand in ascending bit order, which is also the order of the items in the command. If
// GMD_EXT_ITEMS grew without new rows, the extra ones would be filled with {0, 0} and bit 0 of
// mask A would also yield item 0.
constexpr GMD_ITEM_ROW GMD_ITEM_TABLE[GMD_EXT_ITEMS] = {
    {0, 258},  {1, 514},  {2, 130},  {3, 260},  {4, 516},  {5, 141},  {6, 142},  {7, 143},
    {8, 261},  {9, 517},  {10, 151}, {11, 152}, {12, 153}, {13, 154}, {14, 155}, {15, 156},
    {16, 262}, {17, 518}, {18, 161}, {19, 162}, {20, 163}, {21, 164}, {22, 165}, {23, 166},
    {24, 263}, {25, 519}, {26, 81},  {27, 82},  {28, 83},  {29, 84},  {30, 85},  {31, 86},
    {32, 87},  {33, 88},  {34, 89},  {35, 90},  {36, 91},  {37, 92},
};

// The services of the tables' owners (null: none registered).
std::atomic<const GMD_SERVICES_STRUCT*> gpsServices{nullptr};

// The acquire load pairs with the release store in GMD_vServicesSet: a thread that sees the new
// pointer also sees the table contents written before it was registered.
const GMD_SERVICES_STRUCT* psServices()
{
    return gpsServices.load(std::memory_order_acquire);
}

} // namespace

// The pools: free and used entries, free and used lists. Guarded by the object's own lock.
struct GMD_POOLS_STRUCT
{
    OSAL_LL_OBJECT hAvail;    // "VQR:LL:Avail": GMD_ENTRY_STRUCT blocks, free
    OSAL_LL_OBJECT hInUse;    // "VQR:LL:In-Use": blocks handed out
    OSAL_LL_OBJECT hAvailLLs; // "VQR:LL:AvailLLs": empty "VQR:LL" lists, free
    OSAL_LL_OBJECT hInUseLLs; // "VQR:LL:In-UseLLs": lists handed out
};

// Only the pointer is kept, so the table must live as long as it is registered. Null takes the
// services away again; the handlers test for that.
void GMD_vServicesSet(const GMD_SERVICES_STRUCT* psNew)
{
    gpsServices.store(psNew, std::memory_order_release);
}

// TRUE only when services are registered, they offer hMarketRadioTag, and that function returns a
// tag at this moment. The answer can therefore change between calls.
BOOLEAN GMD_bMarketRadioTag(void)
{
    const GMD_SERVICES_STRUCT* psS = psServices();
    return psS != nullptr && psS->hMarketRadioTag != nullptr && psS->hMarketRadioTag() != nullptr ? TRUE
                                                                                                  : FALSE;
}

// =============================================================================================
// Pools
// =============================================================================================

namespace
{

// RAII hold of the pools object's lock.
class PoolsLock
{
  public:
    // Waits without limit. A null pools pointer gives a guard that holds nothing, so callers must
    // ask held() before they touch the lists.
    explicit PoolsLock(GMD_POOLS_STRUCT* psPools)
        : mpsPools(psPools), mbHeld(psPools != nullptr && KRAO_bLock(psPools, OSAL_OBJ_TIMEOUT_INFINITE))
    {
    }
    ~PoolsLock()
    {
        // Releases only what was taken; after a failed lock there is nothing to give back.
        if (mbHeld)
        {
            KRAO_vUnlock(mpsPools);
        }
    }
    // A copy would unlock the pools a second time when it is destroyed.
    PoolsLock(const PoolsLock&) = delete;
    PoolsLock& operator=(const PoolsLock&) = delete;
    bool held() const { return mbHeld; }

  private:
    GMD_POOLS_STRUCT* mpsPools;
    bool mbHeld;
};

// Moves data from one list to another (found by address). TRUE when moved.
bool bMove(OSAL_LL_OBJECT hFrom, OSAL_LL_OBJECT hTo, void* pvData)
{
    // Every caller holds the pools' lock, since search, add and remove must be seen as one step.
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListSearch(hFrom, &hEntry, pvData) != OSAL_SUCCESS)
    {
        return false;
    }
    // Added to the target before it is removed from the source. If the add fails, the data are
    // still in the source list and nothing is lost.
    if (OSAL_eLinkedListAdd(hTo, nullptr, pvData) != OSAL_SUCCESS)
    {
        return false;
    }
    return OSAL_eLinkedListRemove(hEntry) == OSAL_SUCCESS;
}

// Takes an entry: the first free one, else a new block. Null when none can be had.
GMD_ENTRY_STRUCT* psEntryTake(GMD_POOLS_STRUCT* psPools)
{
    // The lock covers the look at the free list and the move together, so two takers cannot get
    // the same block.
    PoolsLock sLock(psPools);
    if (!sLock.held())
    {
        return nullptr;
    }
    void* pvData = nullptr;
    // Reuse comes first, so memory is allocated only when more entries are in use at once than
    // ever before.
    if (OSAL_hLinkedListFirst(psPools->hAvail, &pvData) != OSAL_INVALID_LL_ENTRY_OBJECT && pvData != nullptr)
    {
        return bMove(psPools->hAvail, psPools->hInUse, pvData) ? static_cast<GMD_ENTRY_STRUCT*>(pvData)
                                                               : nullptr;
    }
    auto* psEntry =
        static_cast<GMD_ENTRY_STRUCT*>(OSAL_pvMemoryAllocate(GMD_ENTRY_NAME, sizeof(GMD_ENTRY_STRUCT), 1));
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    // A block must be in the in-use list before it is handed out, because vEntryReturnLocked looks
    // for it there. When it cannot be listed it is freed and the caller gets null.
    if (OSAL_eLinkedListAdd(psPools->hInUse, nullptr, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psEntry);
        return nullptr;
    }
    return psEntry;
}

// Returns an entry: its body is cleared and it moves back to the free list (freed when it
// cannot be moved). Called with the pools' lock held.
void vEntryReturnLocked(GMD_POOLS_STRUCT* psPools, GMD_ENTRY_STRUCT* psEntry)
{
    // Cleared on return, so a reused block starts with no present bits and no texts of the entry
    // it held before.
    std::memset(psEntry, 0, sizeof(*psEntry));
    if (!bMove(psPools->hInUse, psPools->hAvail, psEntry))
    {
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
        // The block is about to be freed, so its in-use entry has to go first; otherwise that list
        // would keep an address of freed memory.
        if (OSAL_eLinkedListSearch(psPools->hInUse, &hEntry, psEntry) == OSAL_SUCCESS)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
        }
        OSAL_vMemoryFree(psEntry);
    }
}

// For callers that do not hold the lock. vListReturnLocked already holds it and uses the Locked
// form directly.
void vEntryReturn(GMD_POOLS_STRUCT* psPools, GMD_ENTRY_STRUCT* psEntry)
{
    PoolsLock sLock(psPools);
    if (sLock.held() && psEntry != nullptr)
    {
        vEntryReturnLocked(psPools, psEntry);
    }
}

// Takes a list: a free one, else a new "VQR:LL". Null when none can be had.
OSAL_LL_OBJECT hListTake(GMD_POOLS_STRUCT* psPools)
{
    // The same pattern as psEntryTake, one level up: here the data kept in the pool lists are
    // themselves list handles.
    PoolsLock sLock(psPools);
    if (!sLock.held())
    {
        return nullptr;
    }
    void* pvData = nullptr;
    if (OSAL_hLinkedListFirst(psPools->hAvailLLs, &pvData) != OSAL_INVALID_LL_ENTRY_OBJECT &&
        pvData != nullptr)
    {
        return bMove(psPools->hAvailLLs, psPools->hInUseLLs, pvData) ? static_cast<OSAL_LL_OBJECT>(pvData)
                                                                     : nullptr;
    }
    OSAL_LL_OBJECT hList = nullptr;
    if (OSAL_eLinkedListCreate(&hList, GMD_RECORD_LIST_NAME, nullptr, OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    // As with entries, a list that cannot be registered as in use is deleted, since nothing could
    // find it later to return it.
    if (OSAL_eLinkedListAdd(psPools->hInUseLLs, nullptr, hList) != OSAL_SUCCESS)
    {
        (void)OSAL_eLinkedListDelete(hList);
        return nullptr;
    }
    return hList;
}

// Returns a list with its entries (called with the pools' lock held); a list that cannot be
// moved back is deleted.
void vListReturnLocked(GMD_POOLS_STRUCT* psPools, OSAL_LL_OBJECT hList)
{
    void* pvData = nullptr;
    // The loop always takes the first element, because each pass removes it. The block goes back
    // to the entry pool and the list element that pointed to it is dropped.
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData);
    while (hEntry != OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        if (pvData != nullptr)
        {
            vEntryReturnLocked(psPools, static_cast<GMD_ENTRY_STRUCT*>(pvData));
        }
        // Without this exit a failing remove would bring the same first element back again and
        // again.
        if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
        {
            break;
        }
        hEntry = OSAL_hLinkedListFirst(hList, &pvData);
    }
    (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
    // Runs after the list was emptied, as hListTake hands out a free list without clearing it.
    if (!bMove(psPools->hInUseLLs, psPools->hAvailLLs, hList))
    {
        OSAL_LL_ENTRY_OBJECT hUsed = OSAL_INVALID_LL_ENTRY_OBJECT;
        if (OSAL_eLinkedListSearch(psPools->hInUseLLs, &hUsed, hList) == OSAL_SUCCESS)
        {
            (void)OSAL_eLinkedListRemove(hUsed);
        }
        (void)OSAL_eLinkedListDelete(hList);
    }
}

// Takes the address of the handle so that it can be nulled. That makes a second return harmless:
// the handlers give a list back early, and vRecordRelease later finds null and does nothing.
void vListReturn(GMD_POOLS_STRUCT* psPools, OSAL_LL_OBJECT* phList)
{
    if (*phList == nullptr)
    {
        return;
    }
    // The pools may be gone with their connection while a consumer still held the record: the
    // live-object check keeps the release from touching freed lists.
    if (KRAO_bValid(psPools))
    {
        PoolsLock sLock(psPools);
        if (sLock.held())
        {
            vListReturnLocked(psPools, *phList);
        }
    }
    *phList = nullptr;
}

// Callback for OSAL_eLinkedListRemoveAll; frees one entry block.
void vFreeBlock(void* pvData)
{
    OSAL_vMemoryFree(pvData);
}

// Callback for the lists of lists. The null callback in the inner call leaves the entry blocks
// alone; they are freed once, through the entry pools.
void vDeleteList(void* pvData)
{
    auto hList = static_cast<OSAL_LL_OBJECT>(pvData);
    (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
    (void)OSAL_eLinkedListDelete(hList);
}

// Also called by psPoolsCreate for a half-made object, which is why each handle is tested for null
// before use.
void vPoolsDestroy(GMD_POOLS_STRUCT* psPools)
{
    if (psPools == nullptr)
    {
        return;
    }
    if (KRAO_bLock(psPools, OSAL_OBJ_TIMEOUT_INFINITE))
    {
        // Lists first: their entries are also in the entry lists and are freed from there.
        for (OSAL_LL_OBJECT hList : {psPools->hInUseLLs, psPools->hAvailLLs})
        {
            if (hList != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(hList, vDeleteList);
                (void)OSAL_eLinkedListDelete(hList);
            }
        }
        // Every block is in one of these two lists whether or not a record used it, so this frees
        // entries of records that are still held as well. Their later release is stopped by the
        // live-object check in vListReturn.
        for (OSAL_LL_OBJECT hList : {psPools->hInUse, psPools->hAvail})
        {
            if (hList != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(hList, vFreeBlock);
                (void)OSAL_eLinkedListDelete(hList);
            }
        }
        *psPools = GMD_POOLS_STRUCT{};
        // Unlocked before the destruction, after the handles were cleared.
        KRAO_vUnlock(psPools);
    }
    KRAO_vDestroy(psPools);
}

// The pools are a root object of their own, separate from the GMD object, so a record can test
// their pointer for validity by itself after the GMD object is gone.
GMD_POOLS_STRUCT* psPoolsCreate()
{
    auto* psPools =
        static_cast<GMD_POOLS_STRUCT*>(KRAO_hCreate(GMD_POOLS_NAME, sizeof(GMD_POOLS_STRUCT), nullptr, 1));
    if (psPools == nullptr)
    {
        return nullptr;
    }
    // A root with its own lock comes back locked by the creator.
    KRAO_vUnlock(psPools);
    // The && chain stops at the first list that cannot be made. Whatever exists by then is cleaned
    // up by vPoolsDestroy.
    const bool bMade =
        OSAL_eLinkedListCreate(&psPools->hAvail, GMD_LIST_AVAIL, nullptr, OSAL_LL_OPTION_LINEAR) ==
            OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psPools->hInUse, GMD_LIST_IN_USE, nullptr, OSAL_LL_OPTION_LINEAR) ==
            OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psPools->hAvailLLs, GMD_LIST_AVAIL_LISTS, nullptr, OSAL_LL_OPTION_LINEAR) ==
            OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psPools->hInUseLLs, GMD_LIST_IN_USE_LISTS, nullptr, OSAL_LL_OPTION_LINEAR) ==
            OSAL_SUCCESS;
    if (!bMade)
    {
        vPoolsDestroy(psPools);
        return nullptr;
    }
    return psPools;
}

// The record's release function: its lists and their entries go back to the pools.
void vRecordRelease(VQR_INDICATION_BODY_UNION* puBody)
{
    // The raw body of the indication is read as the GMD record here. It relies on psPools having
    // been set, which GMD_bDecodeWith does before it takes the first list.
    auto* psRecord = reinterpret_cast<GMD_RECORD_STRUCT*>(puBody->aun8Raw);
    vListReturn(psRecord->psPools, &psRecord->hMarketList);
    vListReturn(psRecord->psPools, &psRecord->hSportsList);
    vListReturn(psRecord->psPools, &psRecord->hBroadcastList);
}

// The common entry check of the public functions: a null connection, a connection without GMD
// object and an object that is no longer alive all end as null.
GMD_OBJECT psGmdOf(STI_CONNECTION_OBJECT hConnection)
{
    if (hConnection == nullptr)
    {
        return nullptr;
    }
    auto psGmd = static_cast<GMD_OBJECT>(VQR_hGlobalMetadata(hConnection));
    return (psGmd != nullptr && KRAO_bValid(psGmd)) ? psGmd : nullptr;
}

} // namespace

// =============================================================================================
// Creation
// =============================================================================================

void* GMD_hCreate(void)
{
    auto psGmd =
        static_cast<GMD_OBJECT>(KRAO_hCreate(GMD_OBJECT_NAME, sizeof(GMD_OBJECT_STRUCT), nullptr, 0));
    if (psGmd == nullptr)
    {
        return nullptr;
    }
    psGmd->psPools = psPoolsCreate();
    const uint32_t un32Zero = 0;
    // The parts are made in order and the chain stops at the first failure. The two scratch
    // identifiers start with ID 0 and are rewritten for each sports entry, so decoding a long
    // table does not create one identifier per team.
    const bool bMade =
        psGmd->psPools != nullptr &&
        OSAL_eSemCreate(&psGmd->hMonitorMutex, GMD_MONITOR_MUTEX_NAME, 1, 1, OSAL_SEM_OPTION_BINARY) ==
            OSAL_SUCCESS &&
        (psGmd->hScratchLeague = CID_hCreateFromPool(nullptr, CID_VQR_SPORTS_ID, &un32Zero)) != nullptr &&
        (psGmd->hScratchTeam = CID_hCreateFromPool(nullptr, CID_VQR_SPORTS_ID, &un32Zero)) != nullptr;
    if (!bMade)
    {
        // The normal destructor also serves the partly built object, so a new member has to be
        // released there and nowhere else.
        GMD_vDestroy(psGmd);
        return nullptr;
    }
    return psGmd;
}

void GMD_vDestroy(void* hGmd)
{
    auto psGmd = static_cast<GMD_OBJECT>(hGmd);
    if (psGmd == nullptr || !KRAO_bValid(psGmd))
    {
        return;
    }
    // A consumer may still hold a record when this runs. Its psPools pointer then fails
    // KRAO_bValid in vListReturn, and the release only nulls the list handle.
    vPoolsDestroy(psGmd->psPools);
    psGmd->psPools = nullptr;
    if (psGmd->hMonitorMutex != nullptr)
    {
        (void)OSAL_eSemDelete(psGmd->hMonitorMutex);
    }
    CID_vRelease(psGmd->hScratchLeague);
    CID_vRelease(psGmd->hScratchTeam);
    KRAO_vDestroy(psGmd);
}

BOOLEAN GMD_bPoolCounts(void* hGmd, uint32_t* pun32FreeEntries, uint32_t* pun32UsedEntries,
                        uint32_t* pun32FreeLists, uint32_t* pun32UsedLists)
{
    auto psGmd = static_cast<GMD_OBJECT>(hGmd);
    if (psGmd == nullptr || !KRAO_bValid(psGmd) || pun32FreeEntries == nullptr ||
        pun32UsedEntries == nullptr || pun32FreeLists == nullptr || pun32UsedLists == nullptr)
    {
        return FALSE;
    }
    // All four numbers are read under one hold of the lock, so they belong to the same moment. For
    // instance, a record with one list of three entries counts as 3 used entries and 1 used list.
    PoolsLock sLock(psGmd->psPools);
    if (!sLock.held())
    {
        return FALSE;
    }
    // The chain ends at the first count that fails; outputs after it are not written, so they
    // should be used only when TRUE is returned.
    return OSAL_eLinkedListItems(psGmd->psPools->hAvail, pun32FreeEntries) == OSAL_SUCCESS &&
           OSAL_eLinkedListItems(psGmd->psPools->hInUse, pun32UsedEntries) == OSAL_SUCCESS &&
           OSAL_eLinkedListItems(psGmd->psPools->hAvailLLs, pun32FreeLists) == OSAL_SUCCESS &&
           OSAL_eLinkedListItems(psGmd->psPools->hInUseLLs, pun32UsedLists) == OSAL_SUCCESS;
}

// =============================================================================================
// Decoding
// =============================================================================================

namespace
{

// The list kinds of 0x0302.
enum class ListKind
{
    Market,
    Team,
    League,
    Bank
};

// Reads "u32 n then n bytes (n <= 8)" into an eight-byte array. A count above eight reads no
// bytes (what follows is read as the next tag, as the module sends it).
bool bReadSmallArray(OSAL_BUFFER_OBJECT hPayload, uint32_t* pun32Count, uint8_t* pun8Bytes)
{
    // The count is stored as it came, before it is compared with the array size.
    if (!VQR_bPayloadReadUn32(hPayload, pun32Count))
    {
        return false;
    }
    if (*pun32Count > GMD_TEAM_LEAGUES)
    {
        return true;
    }
    // Bytes after the count stay as the caller left them: a count of 2 writes slots 0 and 1 only.
    for (uint32_t un32I = 0; un32I < *pun32Count; ++un32I)
    {
        if (!VQR_bPayloadReadUn8(hPayload, &pun8Bytes[un32I]))
        {
            return false;
        }
    }
    return true;
}

// Reads "u32 n then n u16" into a service array: the first 34 are kept, the rest read and
// dropped so that the next tag is found; a count beyond the payload is a failed read.
bool bReadServiceArray(OSAL_BUFFER_OBJECT hPayload, GMD_BANK_ENTRY_STRUCT* psBank, size_t tArray)
{
    uint32_t un32Count = 0;
    if (!VQR_bPayloadReadUn32(hPayload, &un32Count))
    {
        return false;
    }
    // Compared in 64 bits, since a count such as 0x80000000 times 2 would wrap to 0 in 32 bits and
    // pass. The check also ends a nonsense count at once, without a long run of reads.
    if (static_cast<uint64_t>(un32Count) * sizeof(uint16_t) > OSAL_tBufferGetSize(hPayload))
    {
        return false;
    }
    // Starts again from 0, so a repeated tag replaces the earlier array and does not extend it.
    psBank->aun8Count[tArray] = 0;
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        uint16_t un16Value = 0;
        if (!VQR_bPayloadReadUn16(hPayload, &un16Value))
        {
            return false;
        }
        // Count and values grow together. With 40 values on the wire, the first 34 are stored,
        // aun8Count ends at 34, and the last 6 are consumed only to reach the next tag.
        if (un32I < GMD_BANK_ARRAY_VALUES)
        {
            psBank->aaun16Values[tArray][un32I] = un16Value;
            psBank->aun8Count[tArray] = static_cast<uint8_t>(un32I + 1);
        }
    }
    return true;
}

// The first tag of a list's entries.
uint16_t un16FirstTag(ListKind eKind)
{
    // This tag does double duty: it opens a list in GMD_bDecodeWith and starts each new entry in
    // bDecodeList.
    switch (eKind)
    {
    case ListKind::Market:
        return GMD_TAG_MARKET_ID;
    case ListKind::Team:
        return GMD_TAG_TEAM_ID;
    case ListKind::League:
        return GMD_TAG_LEAGUE_ID;
    case ListKind::Bank:
        return GMD_TAG_BANK_ORDER;
    }
    // Reached only by a value outside the four list kinds.
    return 0;
}

// TRUE when the tag belongs to the list's entries.
bool bTagOfList(ListKind eKind, uint16_t un16Tag)
{
    // Each kind owns one unbroken range of tag codes. The tests depend on that, and a new tag must
    // lie within the range of its list to be accepted.
    switch (eKind)
    {
    case ListKind::Market:
        return un16Tag >= GMD_TAG_MARKET_ID && un16Tag <= GMD_TAG_MARKET_NAME;
    case ListKind::Team:
        return un16Tag >= GMD_TAG_TEAM_ID && un16Tag <= GMD_TAG_TEAM_TIERS;
    case ListKind::League:
        return un16Tag >= GMD_TAG_LEAGUE_ID && un16Tag <= GMD_TAG_LEAGUE_BYTE;
    case ListKind::Bank:
        // The upper end is open: with GMD_BANK_ARRAYS arrays, the last accepted tag is
        // GMD_TAG_BANK_SERVICES_0 + GMD_BANK_ARRAYS - 1.
        return un16Tag >= GMD_TAG_BANK_ORDER && un16Tag < GMD_TAG_BANK_SERVICES_0 + GMD_BANK_ARRAYS;
    }
    return false;
}

// Reads one tag's value (the tag itself consumed) into the entry. false: a failed read.
bool bReadEntryValue(OSAL_BUFFER_OBJECT hPayload, uint16_t un16Tag, GMD_ENTRY_STRUCT* psEntry)
{
    // All four views of the entry are bound up front, but a call writes only the one its tag
    // belongs to. bDecodeList has already checked that the tag fits the entry's kind.
    auto& sMarket = psEntry->u.sMarket;
    auto& sTeam = psEntry->u.sTeam;
    auto& sLeague = psEntry->u.sLeague;
    auto& sBank = psEntry->u.sBank;
    // Stays false for a tag that matches no case, so an unknown tag counts as a failed read.
    bool bRead = false;
    uint32_t un32Bit = 0;
    switch (un16Tag)
    {
    case GMD_TAG_MARKET_ID:
        bRead = VQR_bPayloadReadUn8(hPayload, &sMarket.un8Id), un32Bit = GMD_MARKET_HAS_ID;
        break;
    case GMD_TAG_MARKET_ABBREVIATION:
        bRead = VQR_bPayloadReadText(hPayload, sMarket.acAbbreviation), un32Bit = GMD_MARKET_HAS_ABBREVIATION;
        break;
    case GMD_TAG_MARKET_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sMarket.acName), un32Bit = GMD_MARKET_HAS_NAME;
        break;
    case GMD_TAG_TEAM_ID:
        bRead = VQR_bPayloadReadUn16(hPayload, &sTeam.un16Id), un32Bit = GMD_TEAM_HAS_ID;
        break;
    case GMD_TAG_TEAM_ABBREVIATION:
        bRead = VQR_bPayloadReadText(hPayload, sTeam.acAbbreviation), un32Bit = GMD_TEAM_HAS_ABBREVIATION;
        break;
    case GMD_TAG_TEAM_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sTeam.acName), un32Bit = GMD_TEAM_HAS_NAME;
        break;
    case GMD_TAG_TEAM_NICKNAME:
        bRead = VQR_bPayloadReadText(hPayload, sTeam.acNickname), un32Bit = GMD_TEAM_HAS_NICKNAME;
        break;
    case GMD_TAG_TEAM_LEAGUES:
        // Filled first because the read may bring fewer leagues than there are slots, or none for
        // too large a count; the rest must read as "no league" and not as league 0.
        std::memset(sTeam.aun8Leagues, GMD_TEAM_LEAGUE_NONE, sizeof(sTeam.aun8Leagues));
        bRead = bReadSmallArray(hPayload, &sTeam.un32LeagueCount, sTeam.aun8Leagues),
        un32Bit = GMD_TEAM_HAS_LEAGUES;
        break;
    case GMD_TAG_TEAM_TIERS:
        bRead = bReadSmallArray(hPayload, &sTeam.un32TierCount, sTeam.aun8Tiers),
        un32Bit = GMD_TEAM_HAS_TIERS;
        break;
    case GMD_TAG_LEAGUE_ID:
        bRead = VQR_bPayloadReadUn8(hPayload, &sLeague.un8Id), un32Bit = GMD_LEAGUE_HAS_ID;
        break;
    case GMD_TAG_LEAGUE_ABBREVIATION:
        bRead = VQR_bPayloadReadText(hPayload, sLeague.acAbbreviation), un32Bit = GMD_LEAGUE_HAS_ABBREVIATION;
        break;
    case GMD_TAG_LEAGUE_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sLeague.acName), un32Bit = GMD_LEAGUE_HAS_NAME;
        break;
    case GMD_TAG_LEAGUE_TEXT:
        bRead = VQR_bPayloadReadText(hPayload, sLeague.acText), un32Bit = GMD_LEAGUE_HAS_TEXT;
        break;
    case GMD_TAG_LEAGUE_FLAG:
        bRead = VQR_bPayloadReadBool(hPayload, &sLeague.bFlag), un32Bit = GMD_LEAGUE_HAS_FLAG;
        break;
    case GMD_TAG_LEAGUE_BYTE:
        bRead = VQR_bPayloadReadUn8(hPayload, &sLeague.un8Byte), un32Bit = GMD_LEAGUE_HAS_BYTE;
        break;
    case GMD_TAG_BANK_ORDER:
        bRead = VQR_bPayloadReadUn8(hPayload, &sBank.un8Order), un32Bit = GMD_BANK_HAS_ORDER;
        break;
    case GMD_TAG_BANK_ID:
        bRead = VQR_bPayloadReadUn8(hPayload, &sBank.un8BankId), un32Bit = GMD_BANK_HAS_ID;
        break;
    case GMD_TAG_BANK_SEQUENCE:
        bRead = VQR_bPayloadReadUn8(hPayload, &sBank.un8Sequence), un32Bit = GMD_BANK_HAS_SEQUENCE;
        break;
    case GMD_TAG_BANK_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sBank.acName), un32Bit = GMD_BANK_HAS_NAME;
        break;
    case GMD_TAG_BANK_LONG_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sBank.acLongName), un32Bit = GMD_BANK_HAS_LONG_NAME;
        break;
    case GMD_TAG_BANK_VERBOSE_NAME:
        bRead = VQR_bPayloadReadText(hPayload, sBank.acVerboseName), un32Bit = GMD_BANK_HAS_VERBOSE_NAME;
        break;
    case GMD_TAG_BANK_DESCRIPTION:
        bRead = VQR_bPayloadReadText(hPayload, sBank.acDescription), un32Bit = GMD_BANK_HAS_DESCRIPTION;
        break;
    case GMD_TAG_BANK_PURPOSE:
        bRead = VQR_bPayloadReadUn8(hPayload, &sBank.un8Purpose), un32Bit = GMD_BANK_HAS_PURPOSE;
        break;
    default:
        // The service arrays have consecutive tags and consecutive present bits, so one offset
        // serves both. For GMD_TAG_BANK_SERVICES_0 + 2 the offset is 2, the values go to array 2
        // and the bit is GMD_BANK_HAS_SERVICES_0 shifted left by 2.
        if (un16Tag >= GMD_TAG_BANK_SERVICES_0 && un16Tag < GMD_TAG_BANK_SERVICES_0 + GMD_BANK_ARRAYS)
        {
            const size_t tArray = un16Tag - GMD_TAG_BANK_SERVICES_0;
            bRead = bReadServiceArray(hPayload, &sBank, tArray);
            un32Bit = GMD_BANK_HAS_SERVICES_0 << tArray;
        }
        break;
    }
    if (bRead)
    {
        // Set only after a complete read. A present bit therefore vouches for its field, and
        // consumers can tell a received 0 from a missing value.
        psEntry->un32Present |= un32Bit;
    }
    return bRead;
}

// Reads a list into a pooled list: entries each beginning with the list's first tag; every tag
// counts one against *pun8Remaining. Returns false for a failed read. *phList receives the list
// (null when none could be taken, when the list's tags are not read).
bool bDecodeList(GMD_POOLS_STRUCT* psPools, OSAL_BUFFER_OBJECT hPayload, ListKind eKind,
                 uint8_t* pun8Remaining, OSAL_LL_OBJECT* phList)
{
    *phList = hListTake(psPools);
    // Counted as success, not as a decoding error: the record is still delivered with the versions
    // and counts read so far.
    if (*phList == nullptr)
    {
        return true;
    }
    const uint16_t un16First = un16FirstTag(eKind);
    GMD_ENTRY_STRUCT* psEntry = nullptr;
    bool bOk = true;
    // Example with 5 tags left: ID, abbreviation, name, ID, name. The first ID takes an entry, the
    // second ID files it and takes another, and the end of the tags files that one after the loop.
    // Two entries result, the second without an abbreviation.
    while (*pun8Remaining > 0)
    {
        uint16_t un16Tag = 0;
        // Only peeked, because a tag that does not belong to this list must stay in the payload
        // unread.
        if (!VQR_bPayloadPeekUn16(hPayload, 0, &un16Tag))
        {
            bOk = false;
            break;
        }
        if (!bTagOfList(eKind, un16Tag) || (psEntry == nullptr && un16Tag != un16First))
        {
            break; // a tag of another list, or of an entry that has not begun
        }
        if (un16Tag == un16First)
        {
            // The first tag of the next entry is the only sign that the previous one is complete.
            // If it cannot be added it goes back to the pool, and decoding carries on with the new
            // entry.
            if (psEntry != nullptr && OSAL_eLinkedListAdd(*phList, nullptr, psEntry) != OSAL_SUCCESS)
            {
                vEntryReturn(psPools, psEntry);
            }
            // Overwrites the pointer at once, so the entry filed or returned just above cannot be
            // given back a second time after the loop.
            psEntry = psEntryTake(psPools);
            if (psEntry == nullptr)
            {
                break; // no entry: the rest is not read, the table stays incomplete
            }
        }
        (void)VQR_bPayloadReadUn16(hPayload, &un16Tag);
        // Counted when the tag is consumed, before its value is read.
        --*pun8Remaining;
        if (!bReadEntryValue(hPayload, un16Tag, psEntry))
        {
            bOk = false;
            break;
        }
    }
    // The last entry has no following tag to close it. It is filed here even when some of its
    // optional values did not come, but given back when its reading broke off. Entries filed
    // earlier stay in the list in either case.
    if (psEntry != nullptr)
    {
        if (!bOk || OSAL_eLinkedListAdd(*phList, nullptr, psEntry) != OSAL_SUCCESS)
        {
            vEntryReturn(psPools, psEntry); // the half-filled entry goes back
        }
    }
    return bOk;
}

// Reads a table's u16 version or count into its field (0 when the read fails) and marks it
// received in the table's flags when read.
template <typename Flags>
bool bReadTableValue(OSAL_BUFFER_OBJECT hPayload, uint16_t* pun16Field, Flags* ptFlags, Flags tReceived)
{
    // Starts at 0 so that a failed read leaves a defined value in the field. The flag tells the
    // handlers whether the number was really received.
    uint16_t un16Value = 0;
    const bool bRead = VQR_bPayloadReadUn16(hPayload, &un16Value);
    *pun16Field = un16Value;
    *ptFlags |= bRead ? tReceived : 0;
    return bRead;
}

} // namespace

// The variant for a live connection; it only looks up the GMD object. GMD_bDecodeWith does the
// work and needs no connection.
BOOLEAN GMD_bDecode(STI_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT hPayload,
                    VQR_INDICATION_RECORD_STRUCT* psIndication)
{
    return GMD_bDecodeWith(psGmdOf(hConnection), hPayload, psIndication);
}

BOOLEAN GMD_bDecodeWith(void* hGmd, OSAL_BUFFER_OBJECT hPayload, VQR_INDICATION_RECORD_STRUCT* psIndication)
{
    auto psGmd = static_cast<GMD_OBJECT>(hGmd);
    if (psGmd == nullptr || !KRAO_bValid(psGmd) || hPayload == nullptr || psIndication == nullptr)
    {
        return FALSE;
    }
    // The record lives inside the indication body, so it needs no allocation of its own. Only its
    // lists come from outside and need the release function.
    GMD_RECORD_STRUCT* psRecord = GMD_psRecord(psIndication);
    // Set before the first list can be taken, because vRecordRelease gives the lists back through
    // this pointer.
    psRecord->psPools = psGmd->psPools;
    uint8_t un8Remaining = 0;
    // The payload begins with a byte that counts the tags to follow. The loop stops on this count,
    // not on the end of the payload.
    if (!VQR_bPayloadReadUn8(hPayload, &un8Remaining))
    {
        return FALSE;
    }
    bool bOk = true;
    while (un8Remaining > 0 && bOk)
    {
        uint16_t un16Tag = 0;
        // Peeked and not read, since bDecodeList expects to find the opening tag itself.
        if (!VQR_bPayloadPeekUn16(hPayload, 0, &un16Tag))
        {
            bOk = false;
            break;
        }
        // A list takes the rest of the payload.
        ListKind eKind = ListKind::Market;
        OSAL_LL_OBJECT* phList = nullptr;
        // Only the first tag of a list entry opens a list. Teams and leagues share hSportsList, so
        // the flags set further down are what tells the two apart.
        switch (un16Tag)
        {
        case GMD_TAG_MARKET_ID:
            eKind = ListKind::Market, phList = &psRecord->hMarketList;
            break;
        case GMD_TAG_TEAM_ID:
            eKind = ListKind::Team, phList = &psRecord->hSportsList;
            break;
        case GMD_TAG_LEAGUE_ID:
            eKind = ListKind::League, phList = &psRecord->hSportsList;
            break;
        case GMD_TAG_BANK_ORDER:
            eKind = ListKind::Bank, phList = &psRecord->hBroadcastList;
            break;
        default:
            break;
        }
        if (phList != nullptr)
        {
            bOk = bDecodeList(psGmd->psPools, hPayload, eKind, &un8Remaining, phList);
            // Tested apart from bOk: when a read fails in the middle, the list and its finished
            // entries exist all the same and have to be released with the record.
            if (*phList != nullptr)
            {
                // Installed only once there is something to release; a record with just versions
                // and counts needs no release.
                psIndication->tnRelease = vRecordRelease;
                switch (eKind)
                {
                case ListKind::Market:
                    psRecord->un8MarketFlags |= GMD_FLAG_LIST;
                    break;
                case ListKind::Team:
                    psRecord->un16SportsFlags |= GMD_FLAG_TEAM_LIST;
                    break;
                case ListKind::League:
                    psRecord->un16SportsFlags |= GMD_FLAG_LEAGUE_LIST;
                    break;
                case ListKind::Bank:
                    psRecord->un8BroadcastFlags |= GMD_FLAG_LIST;
                    break;
                }
            }
            // Leaves the tag loop whatever the list returned. Tags behind a list are not read, and
            // the result is that of the list.
            break;
        }
        (void)VQR_bPayloadReadUn16(hPayload, &un16Tag);
        switch (un16Tag)
        {
        case GMD_TAG_SONG_TAG_URL:
            bOk = VQR_bPayloadReadText(hPayload, psRecord->acSongTag);
            // Follows the read, so a broken text is never taken for a received URL.
            psRecord->bSongTag = bOk;
            break;
        case GMD_TAG_MARKET_VERSION:
            bOk = bReadTableValue(hPayload, &psRecord->un16MarketVersion, &psRecord->un8MarketFlags,
                                  GMD_FLAG_VERSION);
            break;
        case GMD_TAG_MARKET_COUNT:
            bOk = bReadTableValue(hPayload, &psRecord->un16MarketCount, &psRecord->un8MarketFlags,
                                  GMD_FLAG_COUNT);
            break;
        case GMD_TAG_TEAM_VERSION:
            bOk = bReadTableValue(hPayload, &psRecord->un16TeamVersion, &psRecord->un16SportsFlags,
                                  GMD_FLAG_TEAM_VERSION);
            break;
        case GMD_TAG_TEAM_COUNT:
            bOk = bReadTableValue(hPayload, &psRecord->un16TeamCount, &psRecord->un16SportsFlags,
                                  GMD_FLAG_TEAM_COUNT);
            break;
        case GMD_TAG_LEAGUE_VERSION:
            bOk = bReadTableValue(hPayload, &psRecord->un16LeagueVersion, &psRecord->un16SportsFlags,
                                  GMD_FLAG_LEAGUE_VERSION);
            break;
        case GMD_TAG_LEAGUE_COUNT:
            bOk = bReadTableValue(hPayload, &psRecord->un16LeagueCount, &psRecord->un16SportsFlags,
                                  GMD_FLAG_LEAGUE_COUNT);
            break;
        case GMD_TAG_BROADCAST_VERSION:
            bOk = bReadTableValue(hPayload, &psRecord->un16BroadcastVersion, &psRecord->un8BroadcastFlags,
                                  GMD_FLAG_VERSION);
            break;
        case GMD_TAG_BROADCAST_COUNT:
            bOk = bReadTableValue(hPayload, &psRecord->un16BroadcastCount, &psRecord->un8BroadcastFlags,
                                  GMD_FLAG_COUNT);
            break;
        default:
            bOk = false; // an unknown tag ends the decoding as a failure
            break;
        }
        // Counts the header tag just handled; bDecodeList keeps the same count for the tags inside
        // a list.
        --un8Remaining;
    }
    return bOk ? TRUE : FALSE;
}

// =============================================================================================
// Extended-metadata monitor
// =============================================================================================

uint8_t GMD_un8ItemsOf(uint32_t un32MaskA, uint32_t un32MaskB, uint16_t* pun16Items)
{
    // The caller's array must have room for GMD_EXT_ITEMS codes, as all bits may be set. The
    // function cannot check its size.
    if (pun16Items == nullptr)
    {
        return 0;
    }
    uint8_t un8Count = 0;
    for (const GMD_ITEM_ROW& sRow : GMD_ITEM_TABLE)
    {
        // Mask A 0x5 with mask B 0x8 picks rows 0, 2 and 35 and returns 3 items: 258, 130 and 90.
        const bool bSet = sRow.un8Bit < GMD_MASK_B_SHIFT
                              ? (un32MaskA >> sRow.un8Bit) & 1U
                              : (un32MaskB >> (sRow.un8Bit - GMD_MASK_B_SHIFT)) & 1U;
        if (bSet)
        {
            pun16Items[un8Count++] = sRow.un16Item;
        }
    }
    return un8Count;
}

namespace
{

// RAII hold of the monitor's semaphore.
class MonitorLock
{
  public:
    // Waits without limit. As with the pools, the caller must test held() before it changes the
    // monitor state.
    explicit MonitorLock(OSAL_SEM_OBJECT hSem)
        : mhSem(hSem), mbHeld(OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
    }
    ~MonitorLock()
    {
        if (mbHeld)
        {
            (void)OSAL_eSemGive(mhSem);
        }
    }
    // Copying would give the semaphore twice for one take.
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;
    bool held() const { return mbHeld; }

  private:
    OSAL_SEM_OBJECT mhSem;
    bool mbHeld;
};

} // namespace

BOOLEAN GMD_bMonitor(STI_CONNECTION_OBJECT hConnection, uint32_t un32MaskA, uint32_t un32MaskB, BOOLEAN bOn)
{
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    if (psGmd == nullptr)
    {
        return FALSE;
    }
    // Held from the change of the masks to the last command, so that the stored item list and the
    // commands sent stay in the same order for concurrent callers.
    MonitorLock sLock(psGmd->hMonitorMutex);
    if (!sLock.held())
    {
        return FALSE;
    }
    // Bits without a row in the item table are dropped before they enter the stored mask.
    un32MaskB &= GMD_MASK_B_USED;
    // The request is merged into the wanted set, so callers name only their own bits and do not
    // disturb the items of others.
    if (bOn)
    {
        psGmd->un32MaskA |= un32MaskA;
        psGmd->un32MaskB |= un32MaskB;
    }
    else
    {
        psGmd->un32MaskA &= ~un32MaskA;
        psGmd->un32MaskB &= ~un32MaskB;
    }
    bool bOk = true;
    // Stops exactly what the last call started. This must come before aun16Items is rebuilt,
    // because that array is the only record of the running items. With item 258 running and bit 2
    // newly wanted, the call stops 258 and then starts 258 and 130.
    if (psGmd->un8Items > 0)
    {
        bOk = VQR_eMetadataMonitorCmd(hConnection, GMD_MONITOR_KIND, GMD_MONITOR_MODE_STOP, psGmd->un8Items,
                                      psGmd->aun16Items) == 0;
    }
    psGmd->un8Items = GMD_un8ItemsOf(psGmd->un32MaskA, psGmd->un32MaskB, psGmd->aun16Items);
    if (psGmd->un8Items > 0)
    {
        // The command stands to the left of bOk so that it is sent even when the stop failed; with
        // the operands swapped, the start would be skipped.
        bOk = VQR_eMetadataMonitorCmd(hConnection, GMD_MONITOR_KIND, GMD_MONITOR_MODE_START, psGmd->un8Items,
                                      psGmd->aun16Items) == 0 &&
              bOk;
    }
    // The masks keep the new request even when a command failed. Repeating the same request
    // changes no bits but sends the commands again, which is what vSwitchItems relies on for its
    // retry.
    return bOk ? TRUE : FALSE;
}

BOOLEAN GMD_bMonitorRequest(STI_CONNECTION_OBJECT hConnection, uint32_t un32MaskA, uint32_t un32MaskB,
                            BOOLEAN bOn)
{
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    if (psGmd == nullptr)
    {
        return FALSE;
    }
    un32MaskB &= GMD_MASK_B_USED;
    // When the version item is switched off, changes can pass unseen. What is cached is forgotten,
    // so the next version received is compared with the value read afresh from the configuration
    // tree.
    if (!bOn && (un32MaskA & GMD_MASK_A_BROADCAST_VERSION) != 0)
    {
        psGmd->sBroadcast.bVersionKnown = FALSE;
        psGmd->sBroadcast.un16Version = 0;
        psGmd->sBroadcast.un16Expected = 0;
        psGmd->bBroadcastCompleteKnown = FALSE;
        psGmd->un8BroadcastComplete = 0;
    }
    BOOLEAN bResult = TRUE;
    // With no bits left after masking there is nothing to send, and the request counts as done.
    if (un32MaskA != 0 || un32MaskB != 0)
    {
        bResult = GMD_bMonitor(hConnection, un32MaskA, un32MaskB, bOn);
    }
    if ((un32MaskA & GMD_MASK_A_BROADCAST_ENTRIES) != 0 || un32MaskB != 0)
    {
        // Keeps the table's state in step with a request made from outside, since vSwitchItems
        // compares with it to decide whether a command is needed.
        psGmd->sBroadcast.un8Monitor = bOn ? 1 : 0;
    }
    return bResult;
}

// =============================================================================================
// Configuration values
// =============================================================================================

namespace
{

// The tag name under parent, made when bCreate. Null when missing or unreadable.
TAG_OBJECT hChild(TAG_OBJECT hParent, const char* pacName, BOOLEAN bCreate)
{
    // A null parent is passed through as null, so callers can nest the lookups without testing
    // each step.
    if (hParent == nullptr)
    {
        return nullptr;
    }
    TAG_OBJECT hTag = nullptr;
    if (TAG_eGet(pacName, hParent, &hTag, nullptr, bCreate) != KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    return hTag;
}

TAG_OBJECT hBroadcastTag(BOOLEAN bCreate)
{
    // The tree is reached through the registered services, so without them every configuration
    // read fails softly and every write reports "not stored".
    const GMD_SERVICES_STRUCT* psS = psServices();
    if (psS == nullptr || psS->hConfigTag == nullptr)
    {
        return nullptr;
    }
    return hChild(psS->hConfigTag(), GMD_TAG_NAME_BROADCAST, bCreate);
}

TAG_OBJECT hMarketTag()
{
    const GMD_SERVICES_STRUCT* psS = psServices();
    if (psS == nullptr || psS->hMarketRadioTag == nullptr)
    {
        return nullptr;
    }
    return psS->hMarketRadioTag();
}

// Reads an integer tag; false when missing or unreadable.
bool bReadInt(TAG_OBJECT hParent, const char* pacName, int32_t* pn32Value)
{
    TAG_OBJECT hTag = hChild(hParent, pacName, FALSE);
    if (hTag == nullptr)
    {
        return false;
    }
    // TAG_eGetTagValue takes the address of a pointer; this one already points to the caller's
    // integer.
    int32_t* pn32Out = pn32Value;
    return TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Out, nullptr) == KRA_RETURN_CODE_SUCCESS;
}

// Writes an integer tag (made when missing) with a save; false when not stored.
bool bWriteInt(TAG_OBJECT hParent, const char* pacName, int32_t n32Value)
{
    // The last argument of the write below asks for the save, so each call goes beyond the tree in
    // memory. Callers write only when a value changes for that reason.
    TAG_OBJECT hTag = hChild(hParent, pacName, TRUE);
    return hTag != nullptr && TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), TRUE) ==
                                  KRA_RETURN_CODE_SUCCESS;
}

// A u16 version from an integer tag; false when missing, unreadable or out of range.
bool bReadVersion(TAG_OBJECT hParent, uint16_t* pun16Version)
{
    int32_t n32Value = 0;
    // The tag holds a signed 32-bit number while a version has 16 bits. Values such as -1 or 65536
    // are refused, as a plain cast would turn them into the valid-looking versions 65535 and 0.
    if (!bReadInt(hParent, GMD_TAG_NAME_TABLE_VERSION, &n32Value) || n32Value < 0 || n32Value > UINT16_MAX)
    {
        return false;
    }
    *pun16Version = static_cast<uint16_t>(n32Value);
    return true;
}

// The cached broadcast-favourites complete value, read once.
bool bBroadcastCompleteCached(GMD_OBJECT psGmd)
{
    // Only a successful read is remembered. After a failure bBroadcastCompleteKnown stays FALSE,
    // so the next call tries the tree again.
    if (!psGmd->bBroadcastCompleteKnown)
    {
        int32_t n32Value = 0;
        if (bReadInt(hBroadcastTag(FALSE), GMD_TAG_NAME_BROADCAST_COMPLETE, &n32Value))
        {
            psGmd->un8BroadcastComplete = n32Value != 0 ? 1 : 0;
            psGmd->bBroadcastCompleteKnown = TRUE;
        }
        else
        {
            return false; // unreadable counts as incomplete
        }
    }
    return psGmd->un8BroadcastComplete != 0;
}

bool bStoreBroadcastComplete(GMD_OBJECT psGmd, uint8_t un8Value)
{
    // The cache is set before the write. Readers in this run see the new value even when it could
    // not be saved; the return value reports only the saving.
    psGmd->un8BroadcastComplete = un8Value;
    psGmd->bBroadcastCompleteKnown = TRUE;
    return bWriteInt(hBroadcastTag(TRUE), GMD_TAG_NAME_BROADCAST_COMPLETE, un8Value);
}

} // namespace

BOOLEAN GMD_bSetBroadcastComplete(STI_CONNECTION_OBJECT hConnection, BOOLEAN bComplete)
{
    // Lets code outside the table handling set or clear the mark; cache and tree change together,
    // as in the handler.
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    if (psGmd == nullptr)
    {
        return FALSE;
    }
    return bStoreBroadcastComplete(psGmd, bComplete ? 1 : 0) ? TRUE : FALSE;
}

BOOLEAN GMD_bBroadcastComplete(STI_CONNECTION_OBJECT hConnection)
{
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    if (psGmd == nullptr)
    {
        return FALSE;
    }
    return bBroadcastCompleteCached(psGmd) ? TRUE : FALSE;
}

uint16_t GMD_un16MarketTableVersion(void)
{
    uint16_t un16Version = 0;
    // 0 stands both for "no usable version" and for a stored version 0; a caller cannot tell them
    // apart here.
    return bReadVersion(hMarketTag(), &un16Version) ? un16Version : 0;
}

uint16_t GMD_un16BroadcastTableVersion(void)
{
    uint16_t un16Version = 0;
    return bReadVersion(hBroadcastTag(FALSE), &un16Version) ? un16Version : 0;
}

// =============================================================================================
// Module-level handling
// =============================================================================================

namespace
{

// Switches a table's entry items when the need differs from the stored state.
void vSwitchItems(STI_CONNECTION_OBJECT hConnection, GMD_TABLE_STRUCT* psTable, bool bNeeded,
                  uint32_t un32MaskA, uint32_t un32MaskB)
{
    const uint8_t un8Needed = bNeeded ? 1 : 0;
    // A command goes out only when the need changes. un8Monitor follows only after success, so a
    // failed switch is tried again with the next record that asks for the same state.
    if (psTable->un8Monitor != un8Needed &&
        GMD_bMonitor(hConnection, un32MaskA, un32MaskB, bNeeded ? TRUE : FALSE))
    {
        psTable->un8Monitor = un8Needed;
    }
}

void vHandleMarkets(STI_CONNECTION_OBJECT hConnection, GMD_OBJECT psGmd, GMD_RECORD_STRUCT* psRecord,
                    const GMD_SERVICES_STRUCT* psS)
{
    GMD_TABLE_STRUCT& sTable = psGmd->sMarkets;
    // Taken over before the entries are looked at, because a list in the same record is measured
    // against this number.
    if ((psRecord->un8MarketFlags & GMD_FLAG_COUNT) != 0)
    {
        sTable.un16Expected = psRecord->un16MarketCount;
    }
    // A record without a version gives no reason to switch, so the present state is carried on.
    bool bNeeded = sTable.un8Monitor != 0;
    if ((psRecord->un8MarketFlags & GMD_FLAG_VERSION) != 0)
    {
        // The stored version is read from the tree at most until it is known; after that the copy
        // in sTable is used.
        if (!sTable.bVersionKnown)
        {
            sTable.bVersionKnown = bReadVersion(hMarketTag(), &sTable.un16Version) ? TRUE : FALSE;
        }
        // With version 7 stored and 7 received, only a list that is not yet complete keeps the
        // entry items on. With 8 received, the markets are cleared, 8 is stored and the entries
        // are wanted again.
        if (sTable.bVersionKnown && sTable.un16Version == psRecord->un16MarketVersion)
        {
            bNeeded = !(psS->bMarketListComplete != nullptr && psS->bMarketListComplete());
        }
        else
        {
            if (psS->vClearMarkets != nullptr)
            {
                psS->vClearMarkets();
            }
            (void)bWriteInt(hMarketTag(), GMD_TAG_NAME_TABLE_VERSION, psRecord->un16MarketVersion);
            sTable.un16Version = psRecord->un16MarketVersion;
            sTable.bVersionKnown = TRUE;
            bNeeded = true;
        }
    }
    // Entries that come when the table is already complete are dropped unread.
    if (psRecord->hMarketList != nullptr && bNeeded)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRecord->hMarketList, &pvData);
             hEntry != OSAL_INVALID_LL_ENTRY_OBJECT && bNeeded;
             hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<GMD_ENTRY_STRUCT*>(pvData);
            if (psEntry == nullptr || psS->bAddMarket == nullptr)
            {
                continue;
            }
            const uint32_t un32Id = psEntry->u.sMarket.un8Id;
            // Each market gets an identifier of its own, unlike leagues and teams, which share a
            // scratch one.
            CID_OBJECT hMarket = CID_hCreateFromPool(nullptr, CID_VQR_MARKET_ID, &un32Id);
            if (hMarket == nullptr)
            {
                continue;
            }
            const bool bAdded = psS->bAddMarket(hMarket, psEntry->u.sMarket.acAbbreviation,
                                                psEntry->u.sMarket.acName, TRUE) != FALSE;
            // The count is asked from the owner after each successful add, so a market sent twice
            // does not have to be recognised here. With 3 expected, reaching 3 reports completion,
            // and the loop condition ends the walk.
            if (bAdded && psS->un16CurrentCount != nullptr && psS->un16CurrentCount() >= sTable.un16Expected)
            {
                if (psS->vMarketListComplete != nullptr)
                {
                    psS->vMarketListComplete();
                }
                bNeeded = false;
            }
        }
    }
    // Given back at once and not only at the record's release, so the pool can serve the next
    // message sooner. The handle is nulled by this.
    vListReturn(psRecord->psPools, &psRecord->hMarketList);
    vSwitchItems(hConnection, &sTable, bNeeded, GMD_MASK_A_MARKET_ENTRIES, 0);
}

// Leagues or teams: the same steps with their own services.
struct SportsKind
{
    // Built afresh for each record by vHandleSports. It carries everything in which the two kinds
    // differ, apart from the type of the list entries.
    GMD_TABLE_STRUCT* psTable;                           // the table's state
    uint16_t un16VersionFlag, un16CountFlag;             // record flags
    uint16_t un16Version, un16Count;                     // values received
    uint32_t (*un32SetTableVersion)(uint16_t, uint16_t); // the owner's version set
    BOOLEAN (*bCommit)(uint16_t);                        // the owner's commit
    uint32_t un32Items;                                  // mask A of the entry items
};

bool bSportsComplete(const SportsKind& sKind)
{
    if (sKind.un32SetTableVersion == nullptr)
    {
        return false;
    }
    // Tells the owner the version and size of the table and gets back how many of its entries are
    // present. Only an exact match leads to the commit, and only a successful commit counts as
    // complete.
    const uint32_t un32Present =
        sKind.un32SetTableVersion(sKind.psTable->un16Version, sKind.psTable->un16Expected);
    return un32Present == sKind.psTable->un16Expected && sKind.bCommit != nullptr &&
           sKind.bCommit(sKind.psTable->un16Version) != FALSE;
}

void vHandleSports(STI_CONNECTION_OBJECT hConnection, GMD_OBJECT psGmd, GMD_RECORD_STRUCT* psRecord,
                   const GMD_SERVICES_STRUCT* psS, bool bLeagues)
{
    // The initialisers below are positional. The two flags, and likewise the two values, have the
    // same type, so a swapped pair would compile without complaint.
    SportsKind sKind{};
    if (bLeagues)
    {
        sKind = {&psGmd->sLeagues,          GMD_FLAG_LEAGUE_VERSION,
                 GMD_FLAG_LEAGUE_COUNT,     psRecord->un16LeagueVersion,
                 psRecord->un16LeagueCount, psS->un32LeagueSetTableVersion,
                 psS->bLeagueCommit,        GMD_MASK_A_LEAGUE_ENTRIES};
    }
    else
    {
        sKind = {&psGmd->sTeams,          GMD_FLAG_TEAM_VERSION,
                 GMD_FLAG_TEAM_COUNT,     psRecord->un16TeamVersion,
                 psRecord->un16TeamCount, psS->un32TeamSetTableVersion,
                 psS->bTeamCommit,        GMD_MASK_A_TEAM_ENTRIES};
    }
    GMD_TABLE_STRUCT& sTable = *sKind.psTable;
    // No comparison with an older version here, in contrast to the markets: the version is handed
    // to the owner in bSportsComplete, and the owner's count decides what is still missing.
    if ((psRecord->un16SportsFlags & sKind.un16VersionFlag) != 0)
    {
        sTable.un16Version = sKind.un16Version;
        sTable.bVersionKnown = TRUE;
    }
    // Stays false for a record that brings neither a count nor a list, so a version alone switches
    // the entry items on.
    bool bComplete = false;
    if ((psRecord->un16SportsFlags & sKind.un16CountFlag) != 0)
    {
        sTable.un16Expected = sKind.un16Count;
        bComplete = bSportsComplete(sKind);
    }
    if (psRecord->hSportsList != nullptr)
    {
        // One identifier is rewritten for every entry, so an owner that keeps an entry must not
        // count on this handle keeping its ID.
        CID_OBJECT hScratch = bLeagues ? psGmd->hScratchLeague : psGmd->hScratchTeam;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRecord->hSportsList, &pvData);
             hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<GMD_ENTRY_STRUCT*>(pvData);
            if (psEntry == nullptr)
            {
                continue;
            }
            // League IDs have 8 bits and team IDs 16, so the matching view of the entry must be
            // read.
            const uint32_t un32Id = bLeagues ? psEntry->u.sLeague.un8Id : psEntry->u.sTeam.un16Id;
            (void)CID_bModify(&hScratch, &un32Id);
            if (bLeagues && psS->bLeagueCreate != nullptr)
            {
                (void)psS->bLeagueCreate(hScratch, sTable.un16Version, &psEntry->u.sLeague);
            }
            else if (!bLeagues && psS->bTeamCreate != nullptr)
            {
                (void)psS->bTeamCreate(hScratch, sTable.un16Version, &psEntry->u.sTeam);
            }
        }
        vListReturn(psRecord->psPools, &psRecord->hSportsList);
        // Asked again because the entries just handed over may have filled the table. When the
        // last missing team arrives, the count now matches, the commit runs and the items are
        // switched off below.
        bComplete = bSportsComplete(sKind);
    }
    vSwitchItems(hConnection, &sTable, !bComplete, sKind.un32Items, 0);
}

} // namespace

BOOLEAN GMD_bHandleTables(STI_CONNECTION_OBJECT hConnection, VQR_INDICATION_RECORD_STRUCT* psIndication,
                          BOOLEAN* pbBroadcast)
{
    // The record is only valid in an indication of this code; for another code the same bytes mean
    // something else, so the check comes before GMD_psRecord.
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    if (psGmd == nullptr || psIndication == nullptr || pbBroadcast == nullptr ||
        psIndication->un16Code != VQR_IND_GLOBAL_METADATA)
    {
        return FALSE;
    }
    // An empty table stands in when no services are registered. The handlers can then use psS
    // without a null test and need to check only the single functions.
    static const GMD_SERVICES_STRUCT sNone{};
    const GMD_SERVICES_STRUCT* psS = psServices() != nullptr ? psServices() : &sNone;
    GMD_RECORD_STRUCT* psRecord = GMD_psRecord(psIndication);
    *pbBroadcast = FALSE;

    // An empty URL is not passed on, so it cannot overwrite one that was set before.
    if (psRecord->bSongTag && psRecord->acSongTag[0] != '\0' && psS->bSongTagSetUrl != nullptr)
    {
        (void)psS->bSongTagSetUrl(GMD_SONG_TAG_KIND, psRecord->acSongTag);
    }
    if (psRecord->un8MarketFlags != 0)
    {
        vHandleMarkets(hConnection, psGmd, psRecord, psS);
    }
    // Leagues and teams share one list in the record, so a record is handled as one kind or the
    // other; league flags are looked at first.
    if ((psRecord->un16SportsFlags & GMD_FLAGS_LEAGUE) != 0)
    {
        vHandleSports(hConnection, psGmd, psRecord, psS, true);
    }
    else if ((psRecord->un16SportsFlags & GMD_FLAGS_TEAM) != 0)
    {
        vHandleSports(hConnection, psGmd, psRecord, psS, false);
    }
    // The favourites need a decoder's presets, which are not known at this level. The flag asks
    // the caller to pass the record on to GMD_bHandleBroadcastFavorites, and its list is left in
    // place for that.
    if (psRecord->un8BroadcastFlags != 0)
    {
        *pbBroadcast = TRUE;
    }
    return TRUE;
}

// =============================================================================================
// Decoder-level handling
// =============================================================================================

namespace
{

// The first service array (0 to 3) with both bounds whose range holds the capacity; -1 for none.
int iFittingArray(const GMD_BANK_ENTRY_STRUCT& sBank, uint32_t un32Present, uint32_t un32Capacity)
{
    for (size_t tArray = 0; tArray < GMD_BANK_ARRAYS; ++tArray)
    {
        // An array that was not received, or that is too short to hold its bounds, cannot be
        // judged and is passed over.
        if ((un32Present & (GMD_BANK_HAS_SERVICES_0 << tArray)) == 0 ||
            sBank.aun8Count[tArray] < GMD_BANK_BOUNDS)
        {
            continue;
        }
        // The first two values are not services but the range of capacities the array is meant
        // for, upper bound first. With 300 and 200, a capacity of 250 fits, and so do 200 and 300
        // themselves; 301 does not.
        const uint16_t un16Upper = sBank.aaun16Values[tArray][0];
        const uint16_t un16Lower = sBank.aaun16Values[tArray][1];
        if (un16Upper >= un32Capacity && un16Lower <= un32Capacity)
        {
            return static_cast<int>(tArray);
        }
    }
    return -1;
}

// Visits one bank; returns false when the visiting stops (the table became complete).
bool bVisitBank(GMD_OBJECT psGmd, void* pvPresets, const GMD_SERVICES_STRUCT* psS,
                const GMD_BROADCAST_REQUEST_STRUCT& sRequest, const GMD_ENTRY_STRUCT& sEntry, bool* pbNeeded)
{
    const GMD_BANK_ENTRY_STRUCT& sBank = sEntry.u.sBank;
    bool bNew = false;
    if ((sEntry.un32Present & GMD_BANK_HAS_ID) != 0 && psS->un32BankSeen != nullptr)
    {
        // The owner keeps the set of banks seen; the answer 0 marks this bank as seen for the
        // first time. Only such a bank can complete the table, so repeated banks do not trigger
        // the final steps again.
        bNew = psS->un32BankSeen(pvPresets, sBank.un8BankId) == 0;
    }
    // The purposes are bit sets and one shared bit is enough: 0x3 fits a request of 0x2. A bank
    // without purpose fits only a request without purpose.
    const bool bPurpose =
        (sBank.un8Purpose & sRequest.un8Purpose) != 0 || (sBank.un8Purpose == 0 && sRequest.un8Purpose == 0);
    // A bank that does not fit is not offered to the presets but still counts as seen below;
    // otherwise the expected number could not be reached.
    const int iArray = bPurpose ? iFittingArray(sBank, sEntry.un32Present, sRequest.un32Capacity) : -1;
    if (iArray >= 0 && psS->un32BankLookup != nullptr)
    {
        const auto tArray = static_cast<size_t>(iArray);
        const uint16_t* pun16Services = &sBank.aaun16Values[tArray][GMD_BANK_BOUNDS];
        // Cannot go below 0, because iFittingArray accepts only arrays with at least
        // GMD_BANK_BOUNDS values. It is 0 when an array has nothing but its bounds.
        const uint32_t un32Services = sBank.aun8Count[tArray] - GMD_BANK_BOUNDS;
        void* pvBand = nullptr;
        // The owner compares the bank ID and sequence with what it has, and its answer picks the
        // branch: create, update, or just keep the band. pvBand is used only for the update.
        const uint32_t un32Lookup =
            psS->un32BankLookup(pvPresets, sBank.un8BankId, sBank.un8Sequence, sRequest.un32Limit, &pvBand);
        if (un32Lookup == GMD_BANK_LOOKUP_NEW || un32Lookup == GMD_BANK_LOOKUP_CHANGED)
        {
            GMD_BANK_DESCRIPTOR_STRUCT sDescriptor{};
            // The strings belong to this function and are destroyed after the create or update
            // call, whichever branch ran.
            sDescriptor.hName = STRING_hCreate(sBank.acName, 0);
            sDescriptor.hLongName = STRING_hCreate(sBank.acLongName, 0);
            sDescriptor.hVerboseName = STRING_hCreate(sBank.acVerboseName, 0);
            sDescriptor.hDescription = STRING_hCreate(sBank.acDescription, 0);
            sDescriptor.un8Loaded = 1;
            sDescriptor.un32Capacity = sRequest.un32Capacity;
            sDescriptor.un8Order = sBank.un8Order;
            sDescriptor.un8BankId = sBank.un8BankId;
            sDescriptor.un8Sequence = sBank.un8Sequence;
            sDescriptor.un8Purpose = sBank.un8Purpose;
            sDescriptor.un8Removed = 0;
            if (un32Lookup == GMD_BANK_LOOKUP_NEW && psS->pvBandCreate != nullptr)
            {
                (void)psS->pvBandCreate(pvPresets, sRequest.un32Capacity, &sDescriptor, pun16Services,
                                        un32Services);
            }
            else if (un32Lookup == GMD_BANK_LOOKUP_CHANGED && psS->bBandUpdate != nullptr)
            {
                (void)psS->bBandUpdate(pvBand, &sDescriptor, pun16Services, un32Services);
                if (psS->vNotify != nullptr)
                {
                    psS->vNotify(pvPresets, GMD_PRESETS_EVENT_BANDS);
                }
            }
            for (STRING_OBJECT hText : {sDescriptor.hName, sDescriptor.hLongName, sDescriptor.hVerboseName,
                                        sDescriptor.hDescription})
            {
                STRING_vDestroy(hText);
            }
        }
        else if (un32Lookup == GMD_BANK_LOOKUP_UNCHANGED && psS->bBandSetRemoved != nullptr)
        {
            (void)psS->bBandSetRemoved(pvPresets, 0, sBank.un8BankId);
        }
    }
    if (!bNew)
    {
        return true;
    }
    const uint32_t un32Seen = psS->un32BanksSeen != nullptr ? psS->un32BanksSeen(pvPresets) : 0;
    // With 3 banks expected, the first and second new bank keep the entry items on; the third goes
    // on to the final steps.
    if (un32Seen < psGmd->sBroadcast.un16Expected)
    {
        *pbNeeded = true;
        return true;
    }
    // Reached after the bank itself was created, updated or kept. That order matters, because the
    // purge at the end has to see the final state of the last bank too.
    const bool bStored = bStoreBroadcastComplete(psGmd, 1);
    if (psS->bBanksSeenClear != nullptr)
    {
        (void)psS->bBanksSeenClear(pvPresets);
    }
    if (psS->bBandsPurge != nullptr)
    {
        (void)psS->bBandsPurge(pvPresets);
    }
    *pbNeeded = !bStored;
    // Visiting ends only when completion was stored. If the store failed, the need stays on and
    // the remaining banks are still visited.
    return !bStored;
}

} // namespace

BOOLEAN GMD_bHandleBroadcastFavorites(void* pvDecoder, STI_CONNECTION_OBJECT hConnection,
                                      VQR_INDICATION_RECORD_STRUCT* psIndication)
{
    GMD_OBJECT psGmd = psGmdOf(hConnection);
    const GMD_SERVICES_STRUCT* psS = psServices();
    if (psGmd == nullptr || psIndication == nullptr || psS == nullptr || psS->pvPresets == nullptr ||
        psIndication->un16Code != VQR_IND_GLOBAL_METADATA)
    {
        return FALSE;
    }
    // The favourites live with one decoder, unlike the tables in GMD_bHandleTables; without
    // presets the record is refused before any state changes.
    void* pvPresets = psS->pvPresets(pvDecoder);
    if (pvPresets == nullptr)
    {
        return FALSE;
    }
    GMD_RECORD_STRUCT* psRecord = GMD_psRecord(psIndication);
    GMD_TABLE_STRUCT& sTable = psGmd->sBroadcast;
    // Read first, because bVisitBank compares the number of banks seen with it for a list in the
    // same record.
    if ((psRecord->un8BroadcastFlags & GMD_FLAG_COUNT) != 0)
    {
        sTable.un16Expected = psRecord->un16BroadcastCount;
    }
    bool bNeeded = sTable.un8Monitor != 0;
    if ((psRecord->un8BroadcastFlags & GMD_FLAG_VERSION) != 0)
    {
        if (!sTable.bVersionKnown)
        {
            sTable.bVersionKnown = bReadVersion(hBroadcastTag(FALSE), &sTable.un16Version) ? TRUE : FALSE;
        }
        // Marks the present bands as removed before the new entries arrive; each bank that is
        // confirmed gets its mark taken back or its band updated. If the marking fails, the result
        // is false and the entries are not requested.
        auto bMarkRemoved = [&]()
        { return psS->bBandsMarkRemoved != nullptr && psS->bBandsMarkRemoved(pvPresets, 1) != FALSE; };
        if (sTable.bVersionKnown && sTable.un16Version == psRecord->un16BroadcastVersion)
        {
            // Same version: entries are fetched only when an earlier run did not finish. The &&
            // keeps a complete table from being marked as removed.
            bNeeded = !bBroadcastCompleteCached(psGmd) && bMarkRemoved();
        }
        else
        {
            const bool bMarked = bMarkRemoved();
            bNeeded = bMarked;
            // The completion mark is cleared before the version is written. An interruption
            // between the two leaves the old version with "incomplete", so the new version cannot
            // stand beside a stale "complete". The cached version changes only when both were
            // stored; otherwise the next record takes this branch again.
            if (bMarked && bStoreBroadcastComplete(psGmd, 0) &&
                bWriteInt(hBroadcastTag(TRUE), GMD_TAG_NAME_TABLE_VERSION, psRecord->un16BroadcastVersion))
            {
                sTable.un16Version = psRecord->un16BroadcastVersion;
                sTable.bVersionKnown = TRUE;
            }
        }
    }
    if (psRecord->hBroadcastList != nullptr)
    {
        // Starts from zeros, so without vBroadcastRequest the visits run with capacity 0 and no
        // purpose.
        GMD_BROADCAST_REQUEST_STRUCT sRequest{};
        if (psS->vBroadcastRequest != nullptr)
        {
            psS->vBroadcastRequest(pvPresets, &sRequest);
        }
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRecord->hBroadcastList, &pvData);
             hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            // A false answer means the table is complete and stored, so the rest of the list is
            // skipped.
            if (pvData != nullptr && !bVisitBank(psGmd, pvPresets, psS, sRequest,
                                                 *static_cast<GMD_ENTRY_STRUCT*>(pvData), &bNeeded))
            {
                break;
            }
        }
    }
    // The entry items of the favourites are spread over both masks and are switched together. The
    // list is not returned here; that is left to the record's release.
    vSwitchItems(hConnection, &sTable, bNeeded, GMD_MASK_A_BROADCAST_ENTRIES, GMD_MASK_B_BROADCAST_ENTRIES);
    return TRUE;
}
