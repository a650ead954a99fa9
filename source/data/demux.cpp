// The payload demultiplexer: DSIs and DMIs of the services, the module's DSI status, payload
// routing through the access-unit framing.
#include "data/demux.h"

#include <cstdio>

#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"
#include "osal/osal_mem.h"

// =============================================================================================
// Names and helpers
// =============================================================================================

namespace
{

// Keeps two linked lists per service manager, one of monitored DSI entries and one of DMI entries,
// and uses them to decide where module data goes. A payload event is matched to a DSI entry by
// searching across the services, then delivered whole or fed through that entry's SDTP object
// until an access unit comes out. A status event updates the announced flags and adds entries for
// new DMIs, while service calls set the wanted flags; a filter command carries the DMIs that have
// both. DMI entries hold plain pointers to DSI entries, so they must be dropped first. The arrays
// in the context are scratch space for one status event, so events must be handled one at a time.
constexpr const char* RDS_CONTEXT_NAME = "RDS:Data";
constexpr const char* RDS_DEMUX_NAME_FORMAT = "RDS:DataService:%u";
constexpr const char* RDS_DSI_LIST_NAME = "RDS:DSIList";
constexpr const char* RDS_DMI_LIST_NAME = "RDS:PayloadDemux";
constexpr const char* RDS_DSI_ENTRY_NAME = "RDS DataService ID";
constexpr const char* RDS_DMI_ENTRY_NAME = "RDS:DMI";
constexpr const char* RDS_DEST_NAME = "RDS:NewPayloadDest";
// Holds the longest demultiplexer name: a 16-character prefix, up to 10 digits of a 32-bit number
// and the terminator make 27 bytes.
constexpr size_t RDS_NAME_SIZE = 48;
constexpr uint8_t RDS_MODULE_OK_MAX = 1; // module statuses 0 and 1 are success

bool bValidContext(const RDS_DATA_CONTEXT_STRUCT* psContext)
{
    // The cast only satisfies the parameter type of KRAO_bValid. The null test comes first so that
    // the object check is not reached with a null pointer.
    return psContext != nullptr && KRAO_bValid(const_cast<RDS_DATA_CONTEXT_STRUCT*>(psContext)) == TRUE;
}

bool bValidManager(DATA_MANAGER_STRUCT* psManager)
{
    return psManager != nullptr && KRAO_bValid(psManager) == TRUE;
}

// Turns a manager into its demultiplexer, or null when none is stored or the stored object is no
// longer valid. Callers map that null to their own return code, which differs between the RDS
// functions.
RDS_DEMUX_STRUCT* psDemuxOf(DATA_MANAGER_STRUCT* psManager)
{
    KRA_OBJECT hDemux = DATA_hPayloadDemux(psManager);
    return (hDemux != nullptr && KRAO_bValid(hDemux) == TRUE) ? static_cast<RDS_DEMUX_STRUCT*>(hDemux)
                                                              : nullptr;
}

// Compares instead of subtracting, because a 16-bit difference wraps: 0 - 65535 cast to int16_t is
// 1, which would sort 0 after 65535.
int16_t n16Order(uint16_t un16A, uint16_t un16B)
{
    return static_cast<int16_t>(un16A < un16B ? -1 : (un16A > un16B ? 1 : 0));
}

// Reads tDsi and nothing else, which is what lets psFindDsi search with a stack entry that has no
// other field set. A comparison of further fields would break that lookup.
int16_t n16CompareDsi(void* pvA, void* pvB)
{
    return n16Order(static_cast<RDS_DSI_ENTRY_STRUCT*>(pvA)->tDsi,
                    static_cast<RDS_DSI_ENTRY_STRUCT*>(pvB)->tDsi);
}

int16_t n16CompareDmi(void* pvA, void* pvB)
{
    return n16Order(static_cast<RDS_DMI_ENTRY_STRUCT*>(pvA)->un16Dmi,
                    static_cast<RDS_DMI_ENTRY_STRUCT*>(pvB)->un16Dmi);
}

// Searches with a temporary entry as the key. The result is the list's own entry, still owned by
// the list, and stays usable only until vFreeDsi runs on it.
RDS_DSI_ENTRY_STRUCT* psFindDsi(const RDS_DEMUX_STRUCT* psDemux, uint16_t un16Dsi)
{
    RDS_DSI_ENTRY_STRUCT sKey = {};
    sKey.tDsi = un16Dsi;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListSearch(psDemux->hDsiList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<RDS_DSI_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Looks through the DMIs of the whole service, whichever DSI announced them, since the key holds
// the DMI alone.
RDS_DMI_ENTRY_STRUCT* psFindDmi(const RDS_DEMUX_STRUCT* psDemux, uint16_t un16Dmi)
{
    RDS_DMI_ENTRY_STRUCT sKey = {};
    sKey.un16Dmi = un16Dmi;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListSearch(psDemux->hDmiList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<RDS_DMI_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// A DMI entry (announced by psDsi when it is given), added to the demultiplexer's list.
RDS_DMI_ENTRY_STRUCT* psAddDmi(RDS_DEMUX_STRUCT* psDemux, uint16_t un16Dmi, uint8_t un8Flags,
                               RDS_DSI_ENTRY_STRUCT* psDsi)
{
    auto* psDmi = static_cast<RDS_DMI_ENTRY_STRUCT*>(
        KRAO_hCreate(RDS_DMI_ENTRY_NAME, sizeof(RDS_DMI_ENTRY_STRUCT), psDemux, 0));
    if (psDmi == nullptr)
    {
        return nullptr;
    }
    psDmi->un16Dmi = un16Dmi;
    psDmi->un8Flags = un8Flags;
    psDmi->psDsi = psDsi;
    // The list writes the element handle into the entry itself, and vFreeDmi later needs it to
    // unlink. If adding fails, the entry is in no list and has to be destroyed here.
    if (OSAL_eLinkedListAdd(psDemux->hDmiList, &psDmi->hEntry, psDmi) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psDmi);
        return nullptr;
    }
    return psDmi;
}

// The entry must leave the list before it is destroyed, because its list handle is stored inside
// it and the list would otherwise keep a pointer to freed memory.
void vFreeDmi(RDS_DMI_ENTRY_STRUCT* psDmi)
{
    (void)OSAL_eLinkedListRemove(psDmi->hEntry);
    KRAO_vDestroy(psDmi);
}

// Takes every DMI entry that points at the DSI entry out of the list and frees it, however many
// there are, so that none is left pointing at a DSI entry about to be freed.
void vDropDmis(RDS_DEMUX_STRUCT* psDemux, const RDS_DSI_ENTRY_STRUCT* psDsi)
{
    bool bDropped = true;
    // Each removal invalidates the element being visited, so the walk restarts from the head after
    // every hit and ends with a pass that finds nothing. With two matching entries that makes
    // three passes.
    while (bDropped)
    {
        bDropped = false;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDemux->hDmiList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psDmi = static_cast<RDS_DMI_ENTRY_STRUCT*>(pvData);
            // Entries with a null psDsi, asked for by the service but not yet announced, do not
            // match and survive. A wanted flag on a matching entry is lost together with the
            // entry.
            if (psDmi != nullptr && psDmi->psDsi == psDsi)
            {
                vFreeDmi(psDmi);
                bDropped = true;
                break;
            }
        }
    }
}

// Clearing the handle makes a second call harmless and matters to vPayload, which takes a null
// hSdtp as the sign that no framing object exists.
void vDestroySdtp(RDS_DSI_ENTRY_STRUCT* psDsi)
{
    if (psDsi->hSdtp != nullptr)
    {
        SDTP_vDestroy(psDsi->hSdtp);
        psDsi->hSdtp = nullptr;
    }
}

// The order matters: DMI entries point at this DSI entry, and its framing and list handles are
// stored in it, so all three are dealt with before the memory goes.
void vFreeDsi(RDS_DEMUX_STRUCT* psDemux, RDS_DSI_ENTRY_STRUCT* psDsi)
{
    vDropDmis(psDemux, psDsi);
    vDestroySdtp(psDsi);
    (void)OSAL_eLinkedListRemove(psDsi->hEntry);
    KRAO_vDestroy(psDsi);
}

// Statuses 0 and 1 pass; 2 and above fail, including RDS_STATUS_NOT_SENT (255), so a command that
// never went out counts as refused.
bool bModuleAccepted(uint8_t un8Status)
{
    return un8Status <= RDS_MODULE_OK_MAX;
}

// The search over every service's demultiplexer for the entry of a DSI.
struct DsiSearch
{
    uint16_t un16Dsi;            // DSI looked for
    RDS_DSI_ENTRY_STRUCT* psDsi; // its entry, once found
};

// Returns TRUE to go on to the next service and FALSE once the entry is found. Stopping matters
// because psDsi is overwritten on each visit, so a further visit would replace the hit with null.
// A service without a valid demultiplexer is passed over.
BOOLEAN bSearchDemux(KRA_OBJECT hDemux, void* pvArg)
{
    auto* psSearch = static_cast<DsiSearch*>(pvArg);
    if (hDemux == nullptr || KRAO_bValid(hDemux) != TRUE)
    {
        return TRUE;
    }
    psSearch->psDsi = psFindDsi(static_cast<RDS_DEMUX_STRUCT*>(hDemux), psSearch->un16Dsi);
    return psSearch->psDsi == nullptr ? TRUE : FALSE;
}

// Gives null when no service monitors the DSI. Both event paths use it to find the owning service,
// and RDS_eAddDsi uses it to refuse a second owner.
RDS_DSI_ENTRY_STRUCT* psFindDsiEverywhere(const RDS_DATA_CONTEXT_STRUCT* psContext, uint16_t un16Dsi)
{
    DsiSearch sSearch = {un16Dsi, nullptr};
    (void)DATA_bIterateServices(psContext->psRoot, bSearchDemux, &sSearch);
    return sSearch.psDsi;
}

// The DSI-reference state of a module status; DATA_STATE_INVALID for none.
uint32_t un32StateOf(uint32_t un32Status)
{
    switch (un32Status)
    {
    case RDS_DSI_STATUS_READY:
        return DATA_STATE_READY;
    case RDS_DSI_STATUS_AVAILABLE:
        return DATA_STATE_AVAILABLE;
    case RDS_DSI_STATUS_PENDING:
        return DATA_STATE_PENDING;
    case RDS_DSI_STATUS_UNAVAILABLE:
        return DATA_STATE_UNAVAILABLE;
    // RDS_DSI_STATUS_UNCHANGED ends up here, and vStatus then leaves the service's DSI state
    // alone.
    default:
        return DATA_STATE_INVALID;
    }
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

void vPayload(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_PAYLOAD_EVENT_STRUCT* psPayload)
{
    OSAL_BUFFER_OBJECT hBuffer = psPayload->hBuffer;
    // Ownership moves to this function: the event loses its handle, so whoever cleans up the event
    // cannot free the buffer a second time. From here on each path must deliver or free hBuffer.
    psPayload->hBuffer = nullptr;
    if (hBuffer == nullptr)
    {
        return;
    }
    RDS_DSI_ENTRY_STRUCT* psDsi = psFindDsiEverywhere(psContext, psPayload->un16Dsi);
    if (psDsi == nullptr)
    {
        RDS_vFreePayload(hBuffer);
        return;
    }
    DATA_MANAGER_STRUCT* psManager = psDsi->hDemux->psManager;
    // A complete access unit needs no reassembly and skips the framing object, so it is delivered
    // whatever bFramed says.
    if (psPayload->bWholeAu != 0)
    {
        DATA_vDeliverPayload(psManager, psDsi->tDsi, hBuffer);
        return;
    }
    // The framing object is made on the first frame, so a DSI that receives only whole units never
    // has one. After RDS_eRemoveAllDsis bFramed is 0, none is made, and late frames are freed
    // here.
    if (psDsi->hSdtp == nullptr)
    {
        if (psDsi->bFramed == 1)
        {
            psDsi->hSdtp = SDTP_hCreate(psDsi->hDemux);
        }
        if (psDsi->hSdtp == nullptr)
        {
            RDS_vFreePayload(hBuffer);
            return;
        }
    }
    // The buffer is passed by address so that the framing can take it over and clear the handle. A
    // returned unit goes to the service; a null result means that this frame completed nothing to
    // deliver.
    OSAL_BUFFER_OBJECT hAu = SDTP_hProcessFrame(psDsi->hSdtp, &hBuffer);
    if (hAu != nullptr)
    {
        DATA_vDeliverPayload(psManager, psDsi->tDsi, hAu);
    }
    // Whatever the framing left in hBuffer still belongs to this function and would leak without
    // this.
    if (hBuffer != nullptr)
    {
        RDS_vFreePayload(hBuffer);
    }
}

// Hands the new DMIs to the data connection; the record is the connection's once accepted.
bool bHandOverNewDmis(RDS_DATA_CONTEXT_STRUCT* psContext, const RDS_DSI_ENTRY_STRUCT* psDsi)
{
    auto* psDest = static_cast<RDS_NEW_PAYLOAD_DEST_STRUCT*>(
        OSAL_pvMemoryAllocate(RDS_DEST_NAME, sizeof(RDS_NEW_PAYLOAD_DEST_STRUCT), TRUE));
    if (psDest == nullptr)
    {
        return false;
    }
    psDest->un16Dsi = psDsi->tDsi;
    // The copy stays within the record's array because vStatus lets at most RDS_MAX_DMIS values
    // into the context.
    for (uint8_t i = 0; i < psContext->un8NumDmis; ++i)
    {
        psDest->aun16Dmis[i] = psContext->aun16Dmis[i];
    }
    psDest->un8Count = psContext->un8NumDmis;
    psDest->un32BufferSize = psDsi->un32BufferSize;
    // A missing connection is treated like a refusal: the record is still owned here and is freed.
    // After an accepted notice it must not be touched again.
    if (psContext->hConnection == nullptr ||
        STI_bConnectionNotice(psContext->hConnection, RDS_CONNECTION_REQUEST_NEW_DMIS,
                              reinterpret_cast<uintptr_t>(psDest)) != TRUE)
    {
        OSAL_vMemoryFree(psDest);
        return false;
    }
    return true;
}

void vStatus(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_STATUS_EVENT_STRUCT* psEvent)
{
    auto* psRecord = static_cast<VQR_INDICATION_RECORD_STRUCT*>(psEvent->pvIndication);
    psEvent->pvIndication = nullptr;
    if (psRecord == nullptr)
    {
        return;
    }
    const uint16_t un16Code = psRecord->un16Code;
    const uint8_t un8Result = psRecord->un8Status;
    // The body is copied by value so that the record can be released at once; none of the early
    // returns below then has to clean up.
    const VQR_IND_DATA_SERVICE_STRUCT sStatus = psRecord->uBody.sDataService;
    VQR_vIndicationRelease(psRecord);
    if (un16Code != RDS_IND_DSI_STATUS || un8Result != 0)
    {
        return;
    }
    RDS_DSI_ENTRY_STRUCT* psDsi = psFindDsiEverywhere(psContext, sStatus.un16Dsi);
    // Only states 0 to 4 are taken. RDS_DSI_STATUS_INITIAL (5) is therefore never accepted from
    // the module and keeps meaning that no status has arrived.
    if (psDsi == nullptr || sStatus.un32State > RDS_DSI_STATUS_UNAVAILABLE)
    {
        return;
    }
    RDS_DEMUX_STRUCT* psDemux = psDsi->hDemux;
    psContext->psDsiEntry = psDsi;
    psContext->bNewDmiSeen = 0;
    psContext->un8NumDmis = 0;
    // For a pending or unavailable DSI the array stays empty, so the pass over the list below
    // takes the announced flag from all of this DSI's entries.
    if (sStatus.un32State == RDS_DSI_STATUS_READY || sStatus.un32State == RDS_DSI_STATUS_AVAILABLE)
    {
        // The record keeps at most 96; the count is clamped again so a bad count never overruns.
        const size_t tCount = sStatus.un8Count < RDS_MAX_DMIS ? sStatus.un8Count : RDS_MAX_DMIS;
        for (size_t i = 0; i < tCount; ++i)
        {
            // Repeats are filtered out, so {5, 7, 5} is stored as {5, 7}. The matching pass
            // removes one value per entry; a second 5 would stay behind and be treated as a new
            // DMI.
            bool bRepeated = false;
            for (uint8_t j = 0; j < psContext->un8NumDmis; ++j)
            {
                bRepeated = bRepeated || psContext->aun16Dmis[j] == sStatus.aun16Dmis[i];
            }
            if (!bRepeated)
            {
                psContext->aun16Dmis[psContext->un8NumDmis++] = sStatus.aun16Dmis[i];
            }
        }
    }

    // Existing entries of this DSI (and those no DSI has announced yet): announced when in the
    // array (which they then leave), else not. The entries of the service's other DSIs belong to
    // their own statuses and stay as they are.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDemux->hDmiList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psDmi = static_cast<RDS_DMI_ENTRY_STRUCT*>(pvData);
        if (psDmi == nullptr || (psDmi->psDsi != nullptr && psDmi->psDsi != psDsi))
        {
            continue;
        }
        bool bFound = false;
        for (uint8_t i = 0; i < psContext->un8NumDmis && !bFound; ++i)
        {
            if (psContext->aun16Dmis[i] == psDmi->un16Dmi)
            {
                bFound = true;
                // Removal by moving the last value into the gap: with {10, 20, 30} a match on 10
                // leaves {30, 20} and a count of 2. Setting bFound ends the search, so the moved
                // value is not skipped for later entries, which start again at index 0. What
                // remains after the list walk is the set of DMIs without an entry.
                psContext->aun16Dmis[i] = psContext->aun16Dmis[--psContext->un8NumDmis];
            }
        }
        if (bFound)
        {
            // Only a change from not announced to announced counts as new, so a repeated status
            // with the same DMIs does not reset the framing. An entry made earlier by RDS_eSetDmis
            // gets its DSI here.
            if ((psDmi->un8Flags & RDS_DMI_ANNOUNCED) == 0)
            {
                psDmi->un8Flags |= RDS_DMI_ANNOUNCED;
                psDmi->psDsi = psDsi;
                psContext->bNewDmiSeen = 1;
            }
        }
        else
        {
            // Clears one bit and keeps the rest: 0x03 becomes 0x02. The entry, its psDsi and the
            // service's wish remain, so the DMI passes the filter again as soon as it is announced
            // again.
            psDmi->un8Flags &= static_cast<uint8_t>(~RDS_DMI_ANNOUNCED);
        }
    }

    bool bHandedOver = false;
    if (psContext->un8NumDmis > 0)
    {
        // The record is built from the scratch array as it stands after the matching pass, so the
        // connection is offered only DMIs that had no entry.
        bHandedOver = bHandOverNewDmis(psContext, psDsi);
        // With bAllDmis at 1 a new entry starts with 0x03 and is ready for the filter; otherwise
        // it starts with 0x01 and waits for RDS_eSetDmis to mark it as wanted.
        const uint8_t un8Flags =
            static_cast<uint8_t>(RDS_DMI_ANNOUNCED | (psDsi->bAllDmis == 1 ? RDS_DMI_WANTED : 0));
        for (uint8_t i = 0; i < psContext->un8NumDmis; ++i)
        {
            if (psAddDmi(psDemux, psContext->aun16Dmis[i], un8Flags, psDsi) == nullptr)
            {
                break;
            }
        }
    }
    // When the set of DMIs has changed, framing state gathered before the change is discarded, so
    // that frames from before and after it are not joined into one unit.
    if ((bHandedOver || psContext->bNewDmiSeen == 1) && psDsi->hSdtp != nullptr)
    {
        SDTP_vReset(psDsi->hSdtp);
    }
    psDsi->un32Status = sStatus.un32State;
    psContext->psDsiEntry = nullptr;
    psContext->un8NumDmis = 0;
    const uint32_t un32State = un32StateOf(sStatus.un32State);
    if (un32State != DATA_STATE_INVALID)
    {
        // The state change is passed on last, when the entries are updated and the scratch fields
        // cleared, so code that reacts to it by listing DMIs sees the new set.
        DATA_vSetDsiState(psDemux->psManager, psDsi->tDsi, un32State);
    }
}

// ---------------------------------------------------------------------------------------------
// The manager's table: its slots take the demultiplexer; the context is the root's.
// ---------------------------------------------------------------------------------------------

RDS_DATA_CONTEXT_STRUCT* psContextOf(KRA_OBJECT hDemux)
{
    // The context is not reachable from a demultiplexer, so it is read from the root. Null is
    // passed on and turned into KRA_RETURN_CODE_INVALID_OBJECT by the RDS function that receives
    // it.
    DATA_ROOT_STRUCT* psRoot = DATA_hRoot();
    (void)hDemux;
    return psRoot != nullptr ? static_cast<RDS_DATA_CONTEXT_STRUCT*>(psRoot->hPayloadContext) : nullptr;
}

// A stale or null handle yields a null manager, which the RDS functions reject themselves; the
// wrappers below need no checks of their own for that reason.
DATA_MANAGER_STRUCT* psManagerOf(KRA_OBJECT hDemux)
{
    return (hDemux != nullptr && KRAO_bValid(hDemux) == TRUE)
               ? static_cast<RDS_DEMUX_STRUCT*>(hDemux)->psManager
               : nullptr;
}

KRA_OBJECT hPeerCreateContext(DATA_ROOT_STRUCT* psRoot, void* pvConnection)
{
    return RDS_hCreateDataContext(psRoot, static_cast<STI_CONNECTION_OBJECT>(pvConnection));
}
void vPeerDestroyContext(KRA_OBJECT hContext)
{
    RDS_vDestroyDataContext(static_cast<RDS_DATA_CONTEXT_STRUCT*>(hContext));
}
void vPeerHandleEvent(KRA_OBJECT hContext, uint32_t un32Type, void* pvPayload)
{
    RDS_eHandleEvent(static_cast<RDS_DATA_CONTEXT_STRUCT*>(hContext), un32Type, pvPayload);
}
// RDS_hCreate returns a code and stores the new object in the manager, so the handle the table
// expects is read back from there.
KRA_OBJECT hPeerCreate(KRA_OBJECT hContext, DATA_MANAGER_STRUCT* psManager, uint32_t un32Dsi)
{
    if (RDS_hCreate(static_cast<RDS_DATA_CONTEXT_STRUCT*>(hContext), psManager, un32Dsi) !=
        KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    return DATA_hPayloadDemux(psManager);
}
void vPeerDestroy(KRA_OBJECT hDemux)
{
    (void)RDS_vDestroy(psManagerOf(hDemux));
}
KRA_RETURN_CODE_ENUM ePeerAddDsi(KRA_OBJECT hDemux, uint16_t un16Dsi, uint32_t un32Size, uint8_t bAll)
{
    return RDS_eAddDsi(psContextOf(hDemux), psManagerOf(hDemux), un16Dsi, un32Size, bAll);
}
KRA_RETURN_CODE_ENUM ePeerRemoveDsi(KRA_OBJECT hDemux, uint16_t un16Dsi)
{
    return RDS_eRemoveDsi(psContextOf(hDemux), psManagerOf(hDemux), un16Dsi);
}
KRA_RETURN_CODE_ENUM ePeerRemoveAllDsis(KRA_OBJECT hDemux)
{
    return RDS_eRemoveAllDsis(psContextOf(hDemux), psManagerOf(hDemux));
}
KRA_RETURN_CODE_ENUM ePeerSetDmis(KRA_OBJECT hDemux, const DATA_DMI_ITEM_STRUCT* pasItems, uint32_t un32Count)
{
    return RDS_eSetDmis(psContextOf(hDemux), psManagerOf(hDemux), pasItems, un32Count);
}
KRA_RETURN_CODE_ENUM ePeerResend(KRA_OBJECT hDemux, uint16_t un16Dsi, uint8_t un8Mode)
{
    return RDS_eResendDmiFilters(psContextOf(hDemux), psManagerOf(hDemux), un16Dsi, un8Mode);
}
KRA_RETURN_CODE_ENUM ePeerCount(KRA_OBJECT hDemux, uint16_t un16Dsi, uint8_t* pun8Count)
{
    return RDS_eCountDmis(psManagerOf(hDemux), un16Dsi, pun8Count);
}
KRA_RETURN_CODE_ENUM ePeerList(KRA_OBJECT hDemux, uint16_t un16Dsi, uint16_t* paun16Dmis, uint8_t un8Count)
{
    return RDS_eListDmis(psManagerOf(hDemux), un16Dsi, paun16Dmis, un8Count);
}
void vPeerIndicationRelease(void* pvIndication)
{
    VQR_vIndicationRelease(static_cast<VQR_INDICATION_RECORD_STRUCT*>(pvIndication));
}

} // namespace

// =============================================================================================
// Context and demultiplexers
// =============================================================================================

RDS_DATA_CONTEXT_STRUCT* RDS_hCreateDataContext(DATA_ROOT_STRUCT* psRoot, STI_CONNECTION_OBJECT hConnection)
{
    if (psRoot == nullptr || KRAO_bValid(psRoot) != TRUE)
    {
        return nullptr;
    }
    auto* psContext = static_cast<RDS_DATA_CONTEXT_STRUCT*>(
        KRAO_hCreate(RDS_CONTEXT_NAME, sizeof(RDS_DATA_CONTEXT_STRUCT), psRoot, 0));
    if (psContext != nullptr)
    {
        // Both pointers are borrowed. The commands sent for any service go out through this one
        // connection.
        psContext->psRoot = psRoot;
        psContext->hConnection = hConnection;
    }
    return psContext;
}

// Ends the context alone. Demultiplexers belong to their managers and are taken down by
// RDS_vDestroy.
void RDS_vDestroyDataContext(RDS_DATA_CONTEXT_STRUCT* psContext)
{
    if (!bValidContext(psContext))
    {
        return;
    }
    *psContext = RDS_DATA_CONTEXT_STRUCT{};
    KRAO_vDestroy(psContext);
}

KRA_RETURN_CODE_ENUM RDS_hCreate(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                 uint32_t un32Dsi)
{
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    char acName[RDS_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), RDS_DEMUX_NAME_FORMAT, static_cast<unsigned>(un32Dsi));
    auto* psDemux =
        static_cast<RDS_DEMUX_STRUCT*>(KRAO_hCreate(acName, sizeof(RDS_DEMUX_STRUCT), psManager, 0));
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psDemux->psManager = psManager;
    // The DSI list refuses duplicates, while the DMI list is a tree that keeps its entries in DMI
    // order. The manager is given the demultiplexer last, once both lists exist, so it never
    // refers to a half-built one.
    if (OSAL_eLinkedListCreate(&psDemux->hDsiList, RDS_DSI_LIST_NAME, n16CompareDsi,
                               OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS ||
        OSAL_eLinkedListCreate(&psDemux->hDmiList, RDS_DMI_LIST_NAME, n16CompareDmi, OSAL_LL_OPTION_RBTREE) !=
            OSAL_SUCCESS ||
        DATA_bSetPayloadDemux(psManager, psDemux) != TRUE)
    {
        // The conditions above stop at the first failure, so a later list may never have been
        // made. These null tests rely on a new object starting out with zeroed fields.
        if (psDemux->hDsiList != nullptr)
        {
            (void)OSAL_eLinkedListDelete(psDemux->hDsiList);
        }
        if (psDemux->hDmiList != nullptr)
        {
            (void)OSAL_eLinkedListDelete(psDemux->hDmiList);
        }
        KRAO_vDestroy(psDemux);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RDS_vDestroy(DATA_MANAGER_STRUCT* psManager)
{
    if (!bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // Must be fetched before the manager is detached, because the manager is the only way to find
    // it.
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    (void)DATA_bSetPayloadDemux(psManager, nullptr);
    psManager->hDemux = nullptr;
    void* pvData = nullptr;
    // Each round frees the head and asks for the new head, so no handle to a freed element is ever
    // used.
    while (OSAL_hLinkedListFirst(psDemux->hDsiList, &pvData) != nullptr)
    {
        vFreeDsi(psDemux, static_cast<RDS_DSI_ENTRY_STRUCT*>(pvData));
    }
    // What is left are DMIs that no DSI ever announced; the announced ones went with their DSI
    // entries in the loop above.
    while (OSAL_hLinkedListFirst(psDemux->hDmiList, &pvData) != nullptr)
    {
        vFreeDmi(static_cast<RDS_DMI_ENTRY_STRUCT*>(pvData));
    }
    (void)OSAL_eLinkedListDelete(psDemux->hDsiList);
    (void)OSAL_eLinkedListDelete(psDemux->hDmiList);
    KRAO_vDestroy(psDemux);
    return KRA_RETURN_CODE_SUCCESS;
}

// =============================================================================================
// DSIs and DMIs
// =============================================================================================

KRA_RETURN_CODE_ENUM RDS_eAddDsi(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                 uint16_t un16Dsi, uint32_t un32BufferSize, uint8_t bAllDmis)
{
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // A payload carries just its DSI, so two owners would make routing ambiguous. The second
    // lookup covers this manager's own demultiplexer even if the iteration over the services does
    // not reach it.
    if (psFindDsiEverywhere(psContext, un16Dsi) != nullptr || psFindDsi(psDemux, un16Dsi) != nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    auto* psDsi = static_cast<RDS_DSI_ENTRY_STRUCT*>(
        KRAO_hCreate(RDS_DSI_ENTRY_NAME, sizeof(RDS_DSI_ENTRY_STRUCT), psDemux, 0));
    if (psDsi == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psDsi->tDsi = un16Dsi;
    psDsi->un32Status = RDS_DSI_STATUS_INITIAL;
    psDsi->bAllDmis = bAllDmis;
    psDsi->un32BufferSize = un32BufferSize;
    psDsi->bFramed = 1;
    psDsi->hDemux = psDemux;
    // The entry is in the list before the start command is sent, so a status that follows finds
    // it. The command's result is not used: the entry stays even if the module did not answer.
    if (OSAL_eLinkedListAdd(psDemux->hDsiList, &psDsi->hEntry, psDsi) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psDsi);
        return KRA_RETURN_CODE_ERROR;
    }
    (void)RDS_bSendMonitorDsi(psContext->hConnection, un16Dsi, RDS_MONITOR_START);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RDS_eRemoveDsi(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                    uint16_t un16Dsi)
{
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    // Looks only in this manager's demultiplexer, so a service cannot remove a DSI that another
    // one monitors.
    RDS_DSI_ENTRY_STRUCT* psDsi = psDemux != nullptr ? psFindDsi(psDemux, un16Dsi) : nullptr;
    if (psDsi == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    (void)RDS_bSendMonitorDsi(psContext->hConnection, un16Dsi, RDS_MONITOR_STOP);
    vFreeDsi(psDemux, psDsi);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RDS_eRemoveAllDsis(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager)
{
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDemux->hDsiList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psDsi = static_cast<RDS_DSI_ENTRY_STRUCT*>(pvData);
        (void)RDS_bSendMonitorDsi(psContext->hConnection, psDsi->tDsi, RDS_MONITOR_STOP);
        vDropDmis(psDemux, psDsi);
        vDestroySdtp(psDsi);
        // With hSdtp already null, this is what keeps vPayload from making a new framing object
        // for frames that still arrive. The entry stays in the list, so lookups continue to find
        // its DSI.
        psDsi->bFramed = 0;
        // The test comes after the entry has been handled, so the last one is not missed. Null is
        // passed for the data argument to leave pvData as it is.
        if (OSAL_hLinkedListNext(hEntry, nullptr) == OSAL_hLinkedListFirst(psDemux->hDsiList, nullptr))
        {
            break; // a circular chain is back at its head
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RDS_eSetDmis(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                  const DATA_DMI_ITEM_STRUCT* pasItems, uint32_t un32Count)
{
    if (pasItems == nullptr || un32Count == 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // One failed item does not stop the rest: the error is remembered, the remaining items are
    // applied and the filters are still sent.
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        RDS_DMI_ENTRY_STRUCT* psDmi = psFindDmi(psDemux, pasItems[i].un16Dmi);
        if (psDmi != nullptr)
        {
            // Only the wanted bit changes: 0x01 becomes 0x03 when wanted, and 0x03 goes back to
            // 0x01 when not. An entry that is no longer wanted is kept, since it may still be
            // announced.
            psDmi->un8Flags = pasItems[i].bWanted == 1
                                  ? static_cast<uint8_t>(psDmi->un8Flags | RDS_DMI_WANTED)
                                  : static_cast<uint8_t>(psDmi->un8Flags & ~RDS_DMI_WANTED);
        }
        else if (pasItems[i].bWanted == 1 &&
                 psAddDmi(psDemux, pasItems[i].un16Dmi, RDS_DMI_WANTED, nullptr) == nullptr)
        {
            eResult = KRA_RETURN_CODE_ERROR;
        }
    }
    // An entry just made for an unannounced DMI has no DSI yet and is left out of these filters.
    // It can be sent only after a status has announced it and the filters are sent again.
    if (RDS_eResendDmiFilters(psContext, psManager, RDS_ALL_DSIS, RDS_RESEND_WANTED) !=
        KRA_RETURN_CODE_SUCCESS)
    {
        eResult = KRA_RETURN_CODE_ERROR;
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM RDS_eResendDmiFilters(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                           uint16_t un16Dsi, uint8_t un8Mode)
{
    if (!bValidContext(psContext) || !bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    if (psDemux == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // Starts as a success, so the function succeeds when no DSI matches. Each command overwrites
    // it, and the last one sent decides the result.
    uint8_t un8LastStatus = 0;
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psDemux->hDsiList, &pvData);
    for (OSAL_LL_ENTRY_OBJECT hEntry = hFirst; hEntry != nullptr;)
    {
        auto* psDsi = static_cast<RDS_DSI_ENTRY_STRUCT*>(pvData);
        if (un16Dsi == RDS_ALL_DSIS || psDsi->tDsi == un16Dsi)
        {
            uint16_t aun16Dmis[RDS_MAX_DMIS] = {};
            uint8_t un8Count = 0;
            void* pvDmi = nullptr;
            // The mode is part of the loop condition: in any mode but RDS_RESEND_WANTED the body
            // never runs, the count stays 0 and an empty filter goes out. The count limit keeps
            // the writes inside the array.
            for (OSAL_LL_ENTRY_OBJECT hDmi = OSAL_hLinkedListFirst(psDemux->hDmiList, &pvDmi);
                 un8Mode == RDS_RESEND_WANTED && hDmi != nullptr && un8Count < RDS_MAX_DMIS;
                 hDmi = OSAL_hLinkedListNext(hDmi, &pvDmi))
            {
                auto* psDmi = static_cast<RDS_DMI_ENTRY_STRUCT*>(pvDmi);
                // Both bits must be set, hence the comparison with the mask: flags of 0x02 give
                // 0x02, which is not 0x03, although it is not zero either.
                if (psDmi->psDsi == psDsi && (psDmi->un8Flags & RDS_DMI_PASSED) == RDS_DMI_PASSED)
                {
                    aun16Dmis[un8Count++] = psDmi->un16Dmi;
                }
            }
            un8LastStatus = RDS_bSendDmiFilter(psContext->hConnection, psDsi->tDsi, un8Count, aun16Dmis);
        }
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        if (hEntry == hFirst)
        {
            break; // a circular chain is back at its head
        }
    }
    return bModuleAccepted(un8LastStatus) ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_INVALID_OPTION;
}

KRA_RETURN_CODE_ENUM RDS_eCountDmis(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint8_t* pun8Count)
{
    if (pun8Count == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Left uninitialised because RDS_eListDmis writes every element when it succeeds, and on any
    // other result the array is not read.
    uint16_t aun16Dmis[RDS_MAX_DMIS];
    const KRA_RETURN_CODE_ENUM eResult =
        RDS_eListDmis(psManager, un16Dsi, aun16Dmis, static_cast<uint8_t>(RDS_MAX_DMIS));
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    uint8_t un8Count = 0;
    // The padding marks the end. With all 96 places filled there is none, so the index limit has
    // to be tested before the element. The caller's output is written only on success.
    while (un8Count < RDS_MAX_DMIS && aun16Dmis[un8Count] != RDS_NO_DMI)
    {
        un8Count++;
    }
    *pun8Count = un8Count;
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RDS_eListDmis(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint16_t* paun16Dmis,
                                   uint8_t un8Count)
{
    if (paun16Dmis == nullptr || un8Count == 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (!bValidManager(psManager))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    RDS_DEMUX_STRUCT* psDemux = psDemuxOf(psManager);
    RDS_DSI_ENTRY_STRUCT* psDsi = psDemux != nullptr ? psFindDsi(psDemux, un16Dsi) : nullptr;
    if (psDsi == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    uint8_t un8Filled = 0;
    void* pvDmi = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hDmi = OSAL_hLinkedListFirst(psDemux->hDmiList, &pvDmi);
         hDmi != nullptr && un8Filled < un8Count; hDmi = OSAL_hLinkedListNext(hDmi, &pvDmi))
    {
        auto* psDmi = static_cast<RDS_DMI_ENTRY_STRUCT*>(pvDmi);
        // Tests the announced bit alone, unlike the filter, so a service can see DMIs it has not
        // asked for yet.
        if (psDmi->psDsi == psDsi && (psDmi->un8Flags & RDS_DMI_ANNOUNCED) != 0)
        {
            paun16Dmis[un8Filled++] = psDmi->un16Dmi;
        }
    }
    // Fills the rest so that the caller can find the end without a count: DMIs 10 and 12 in an
    // array of four give 10, 12, 0xFFFF, 0xFFFF.
    for (uint8_t i = un8Filled; i < un8Count; ++i)
    {
        paun16Dmis[i] = RDS_NO_DMI;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// =============================================================================================
// Events, payloads, commands
// =============================================================================================

void RDS_eHandleEvent(RDS_DATA_CONTEXT_STRUCT* psContext, uint32_t un32EventId, void* pvPayload)
{
    if (pvPayload == nullptr)
    {
        return;
    }
    if (un32EventId == KRAE_EVENT_TYPE_DATA_PAYLOAD)
    {
        auto* psPayload = static_cast<DATA_PAYLOAD_EVENT_STRUCT*>(pvPayload);
        // The event's buffer must be released even without a usable context, because nobody else
        // will do it. The handle is cleared so the event no longer refers to it.
        if (!bValidContext(psContext))
        {
            RDS_vFreePayload(psPayload->hBuffer);
            psPayload->hBuffer = nullptr;
            return;
        }
        vPayload(psContext, psPayload);
    }
    else if (un32EventId == KRAE_EVENT_TYPE_INDICATION)
    {
        auto* psStatus = static_cast<DATA_STATUS_EVENT_STRUCT*>(pvPayload);
        // The same duty for a status event: without a context its record is released unread.
        if (!bValidContext(psContext))
        {
            vPeerIndicationRelease(psStatus->pvIndication);
            psStatus->pvIndication = nullptr;
            return;
        }
        vStatus(psContext, psStatus);
    }
}

// Accepts null, so the event handler can pass on an event's buffer handle without testing it.
void RDS_vFreePayload(OSAL_BUFFER_OBJECT hBuffer)
{
    if (hBuffer != nullptr)
    {
        (void)STI_bPayloadFree(hBuffer);
    }
}

uint8_t RDS_bSendMonitorDsi(STI_CONNECTION_OBJECT hConnection, uint16_t un16Dsi, uint8_t un8Operation)
{
    OSAL_BUFFER_OBJECT hPayload = hConnection != nullptr ? STI_hPayloadAllocate(hConnection) : nullptr;
    if (hPayload == nullptr)
    {
        return RDS_STATUS_NOT_SENT;
    }
    // The fields must be written in this order, since it is the layout of the command. The chain
    // stops at the first failed write, and the unfinished payload is then freed here.
    if (VQR_bPayloadWriteUn16(hPayload, RDS_CMD_MONITOR_DSI) != TRUE ||
        VQR_bPayloadWriteUn8(hPayload, VQR_un8NextTransactionId(hConnection)) != TRUE ||
        VQR_bPayloadWriteUn8(hPayload, un8Operation) != TRUE ||
        VQR_bPayloadWriteUn16(hPayload, un16Dsi) != TRUE)
    {
        (void)STI_bPayloadFree(hPayload);
        return RDS_STATUS_NOT_SENT;
    }
    // Preset so that a send which yields no status reads as not sent. Once the payload has been
    // given to VQR_eCommandSend, this function does not free it.
    uint8_t un8Status = RDS_STATUS_NOT_SENT;
    (void)VQR_eCommandSend(hConnection, hPayload, RDS_COMMAND_RETRIES, RDS_COMMAND_TIMEOUT_MS, &un8Status);
    return un8Status;
}

uint8_t RDS_bSendDmiFilter(STI_CONNECTION_OBJECT hConnection, uint16_t un16Dsi, uint8_t un8Count,
                           const uint16_t* paun16Dmis)
{
    // Checked before a payload is allocated, so this return has nothing to free. A null array is
    // fine with a count of 0, which sends an empty filter.
    if (un8Count > RDS_MAX_DMIS || (un8Count > 0 && paun16Dmis == nullptr))
    {
        return RDS_STATUS_NOT_SENT;
    }
    OSAL_BUFFER_OBJECT hPayload = hConnection != nullptr ? STI_hPayloadAllocate(hConnection) : nullptr;
    if (hPayload == nullptr)
    {
        return RDS_STATUS_NOT_SENT;
    }
    bool bBuilt = VQR_bPayloadWriteUn16(hPayload, RDS_CMD_DMI_FILTER) == TRUE &&
                  VQR_bPayloadWriteUn8(hPayload, VQR_un8NextTransactionId(hConnection)) == TRUE &&
                  VQR_bPayloadWriteUn8(hPayload, RDS_DMI_FILTER_OPERATION) == TRUE &&
                  VQR_bPayloadWriteUn16(hPayload, un16Dsi) == TRUE &&
                  VQR_bPayloadWriteUn8(hPayload, un8Count) == TRUE;
    // The DMIs follow the count, one 16-bit value each: 7 bytes of fixed fields plus 2 per DMI, or
    // 199 bytes for the full 96. A failed write ends the loop, and the payload is freed below.
    for (uint8_t i = 0; bBuilt && i < un8Count; ++i)
    {
        bBuilt = VQR_bPayloadWriteUn16(hPayload, paun16Dmis[i]) == TRUE;
    }
    if (!bBuilt)
    {
        (void)STI_bPayloadFree(hPayload);
        return RDS_STATUS_NOT_SENT;
    }
    uint8_t un8Status = RDS_STATUS_NOT_SENT;
    (void)VQR_eCommandSend(hConnection, hPayload, RDS_COMMAND_RETRIES, RDS_COMMAND_TIMEOUT_MS, &un8Status);
    return un8Status;
}

// Connects the manager to this code through function pointers. The slots take the wrappers, not
// the RDS functions, because the manager holds a demultiplexer handle where those expect a context
// and a manager.
void RDS_vFillPeers(DATA_PEERS_STRUCT* psPeers)
{
    if (psPeers == nullptr)
    {
        return;
    }
    psPeers->hCreateDataContext = hPeerCreateContext;
    psPeers->vDestroyDataContext = vPeerDestroyContext;
    psPeers->vHandleEvent = vPeerHandleEvent;
    psPeers->hCreate = hPeerCreate;
    psPeers->vDestroy = vPeerDestroy;
    psPeers->eAddDsi = ePeerAddDsi;
    psPeers->eRemoveDsi = ePeerRemoveDsi;
    psPeers->eRemoveAllDsis = ePeerRemoveAllDsis;
    psPeers->eSetDmis = ePeerSetDmis;
    psPeers->eResendDmiFilters = ePeerResend;
    psPeers->eCountDmis = ePeerCount;
    psPeers->eListDmis = ePeerList;
    psPeers->vIndicationRelease = vPeerIndicationRelease;
}
