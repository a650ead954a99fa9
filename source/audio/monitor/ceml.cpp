// Content event monitor lists: the registrations of one client with the content monitor and the
// events they produced, waiting in a pending list until the client removes them.
#include "audio/monitor/ceml.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "audio/channel.h"
#include "osal/osal_ll.h"

namespace
{

constexpr const char* kacRegisteredName = "CEML:RCL";
constexpr const char* kacContentName = "CEML:Content";
constexpr const char* kacPendingName = "CEML:AEL";
constexpr const char* kacEventName = "CEML:Event";
// Marks a body as a list, so that another library object is refused as one.
constexpr uint32_t kun32Kind = 0x43454D4Cu;
constexpr int32_t kLockWait = -1;
constexpr size_t kNameSize = 32;

std::atomic<uint32_t> gun32Lists{0};

struct CEML_STRUCT;

struct CONTENT_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hEntry; // entry of the registered list; null while not listed
    CEML_STRUCT* psCeml;         // the owning list
    CME_ENTRY_OBJECT hCme;       // the monitor's entry
    void* pvContent;             // the client's content
    CID_OBJECT hCid;             // own copy, to refuse an equal identifier
};

struct EVENT_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hEntry; // entry of the pending list
    KRA_OBJECT hChannel;         // the channel (a reference held on it), or null when none could be held
    uint32_t un32Events;         // CEML_EVENT_* bits
    CONTENT_STRUCT* psContent;   // the registration (may be gone once 0x4 was seen)
    void* pvContent;             // the client's content
};

struct CEML_STRUCT
{
    uint32_t un32Kind;             // kun32Kind
    KRA_OBJECT hDecoder;           // the decoder whose monitor is used
    uint32_t un32Sort;             // sorting option (kept; the library passes 0)
    OSAL_LL_OBJECT hRegistered;    // "CEML:RCL"
    CONTENT_STRUCT* psCurrent;     // entry a walk visits
    uint8_t un8Suspended;          // 1: only removals reach the client
    OSAL_LL_OBJECT hPending;       // "CEML:AEL"
    CEML_CALLBACK tnCallback;      // the client's callback
    void* pvUser;                  // its user value
    EVENT_STRUCT* psCurrentEvent;  // event the callback or an event walk shows
    CONTENT_STRUCT* psRegistering; // entry inside CEML_eRegister; null once the monitor dropped it
};

CEML_STRUCT* psList(CEML_OBJECT hCeml)
{
    if (KRAO_bValid(hCeml) != TRUE)
    {
        return nullptr;
    }
    CEML_STRUCT* psCeml = static_cast<CEML_STRUCT*>(hCeml);
    return (psCeml->un32Kind == kun32Kind) ? psCeml : nullptr;
}

// The decoder's lock, then the list's, for one operation.
class ListLock
{
  public:
    explicit ListLock(CEML_STRUCT* psCeml) : m_psCeml(psCeml)
    {
        if (psCeml == nullptr)
        {
            return;
        }
        m_bDecoder = KRAO_bLock(psCeml->hDecoder, kLockWait) == TRUE;
        m_bList = m_bDecoder && (KRAO_bLock(psCeml, kLockWait) == TRUE);
    }
    ~ListLock()
    {
        if (m_bList)
        {
            KRAO_vUnlock(m_psCeml);
        }
        if (m_bDecoder)
        {
            KRAO_vUnlock(m_psCeml->hDecoder);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool bHeld() const { return m_bList; }

  private:
    CEML_STRUCT* m_psCeml;
    bool m_bDecoder = false;
    bool m_bList = false;
};

// Resolves and locks a list; the result tells why not.
KRA_RETURN_CODE_ENUM eOpen(CEML_OBJECT hCeml, CEML_STRUCT** ppsCeml)
{
    *ppsCeml = psList(hCeml);
    return (*ppsCeml == nullptr) ? CEML_RESULT_INVALID : CEML_RESULT_SUCCESS;
}

// An interface call's list: the list opened, the call's arguments checked and the list locked, in
// that order; eResult() is the first of CEML_RESULT_INVALID, _BAD_ARGUMENT and _LOCK_FAILED that
// applies (CEML_RESULT_SUCCESS when none does), ps() the list.
class ListCall
{
  public:
    explicit ListCall(CEML_OBJECT hCeml, bool bArgumentsValid = true)
        : m_eResult(eOpen(hCeml, &m_psCeml) != CEML_RESULT_SUCCESS ? CEML_RESULT_INVALID
                    : bArgumentsValid                              ? CEML_RESULT_SUCCESS
                                                                   : CEML_RESULT_BAD_ARGUMENT),
          m_oLock(m_eResult == CEML_RESULT_SUCCESS ? m_psCeml : nullptr)
    {
        if (m_eResult == CEML_RESULT_SUCCESS && !m_oLock.bHeld())
        {
            m_eResult = CEML_RESULT_LOCK_FAILED;
        }
    }
    KRA_RETURN_CODE_ENUM eResult() const { return m_eResult; }
    CEML_STRUCT* ps() const { return m_psCeml; }

  private:
    CEML_STRUCT* m_psCeml = nullptr; // the list (opened first)
    KRA_RETURN_CODE_ENUM m_eResult;  // the call's standing
    ListLock m_oLock;                // the decoder's and the list's locks
};

void vFreeContent(CONTENT_STRUCT* psContent)
{
    if (psContent->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psContent->hEntry);
        psContent->hEntry = nullptr;
    }
    CEML_STRUCT* psCeml = psContent->psCeml;
    if (psCeml->psCurrent == psContent)
    {
        psCeml->psCurrent = nullptr;
    }
    if (psCeml->psRegistering == psContent)
    {
        psCeml->psRegistering = nullptr;
    }
    // Pending events keep the content value; they no longer point at the entry.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCeml->hPending, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        EVENT_STRUCT* psEvent = static_cast<EVENT_STRUCT*>(pvData);
        if (psEvent->psContent == psContent)
        {
            psEvent->psContent = nullptr;
        }
    }
    CID_vRelease(psContent->hCid);
    KRAO_vDestroy(psContent);
}

void vFreeEvent(CEML_STRUCT* psCeml, EVENT_STRUCT* psEvent)
{
    if (psEvent->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psEvent->hEntry);
    }
    if (psCeml->psCurrentEvent == psEvent)
    {
        psCeml->psCurrentEvent = nullptr;
    }
    if (psEvent->hChannel != nullptr)
    {
        (void)CHANNEL_bUnregister(psEvent->hChannel, nullptr, nullptr);
    }
    KRAO_vDestroy(psEvent);
}

void vTellRemoved(CEML_STRUCT* psCeml, void* pvContent)
{
    psCeml->tnCallback(psCeml, nullptr, pvContent, CEML_EVENT_REMOVED, psCeml->pvUser);
}

// The monitor's callback: the event joins the pending list and the client hears of it.
void vCmeCallback(KRA_OBJECT /*hDecoder*/, KRA_OBJECT hChannel, uint32_t un32Events, void* pvUser)
{
    CONTENT_STRUCT* psContent = static_cast<CONTENT_STRUCT*>(pvUser);
    if (KRAO_bValid(psContent) != TRUE)
    {
        return;
    }
    CEML_STRUCT* psCeml = psContent->psCeml;
    ListLock tLock(psCeml);
    if (!tLock.bHeld())
    {
        return;
    }
    if (psCeml->un8Suspended != 0)
    {
        un32Events &= ~(CEML_EVENT_STARTED | CEML_EVENT_ENDED);
    }
    if (un32Events != 0)
    {
        EVENT_STRUCT* psEvent =
            static_cast<EVENT_STRUCT*>(KRAO_hCreate(kacEventName, sizeof(EVENT_STRUCT), psCeml, 0));
        if (psEvent != nullptr)
        {
            // The event keeps its channel alive until it is removed.
            KRA_OBJECT hHeld =
                ((hChannel != nullptr) && (CHANNEL_bRegister(hChannel, 0, nullptr, nullptr) == TRUE))
                    ? hChannel
                    : nullptr;
            *psEvent = {nullptr, hHeld, un32Events, psContent, psContent->pvContent};
            if (OSAL_eLinkedListAdd(psCeml->hPending, &psEvent->hEntry, psEvent) != OSAL_SUCCESS)
            {
                psEvent->hEntry = nullptr;
                vFreeEvent(psCeml, psEvent);
                psEvent = nullptr;
            }
        }
        if (psEvent != nullptr)
        {
            psCeml->psCurrentEvent = psEvent;
            psCeml->tnCallback(psCeml, hChannel, psContent->pvContent, un32Events, psCeml->pvUser);
            psCeml->psCurrentEvent = nullptr;
        }
    }
    if ((un32Events & CEML_EVENT_REMOVED) != 0)
    {
        // The monitor releases its entry after this call.
        psContent->hCme = nullptr;
        vFreeContent(psContent);
    }
}

// One visit of CEML_eIterateContents: the entry is current in the monitor and in the list.
struct CONTENT_WALK_STRUCT
{
    CEML_STRUCT* psCeml;              // the list
    CONTENT_STRUCT* psContent;        // the entry visited
    CEML_CONTENT_FUNCTION tnFunction; // the client's function
    void* pvArgument;                 // its argument
    BOOLEAN bMore;                    // what the function answered
};

uint8_t un8VisitOne(KRA_OBJECT /*hDecoder*/, const CME_ENTRY_DATA_STRUCT* psEntry, void* pvUser)
{
    CONTENT_WALK_STRUCT* psWalk = static_cast<CONTENT_WALK_STRUCT*>(pvUser);
    if (psEntry->hEntry == psWalk->psContent->hCme)
    {
        CEML_STRUCT* psCeml = psWalk->psCeml;
        CONTENT_STRUCT* psOuter = psCeml->psCurrent;
        psCeml->psCurrent = psWalk->psContent;
        psWalk->bMore = psWalk->tnFunction(psCeml, psEntry->hCid, psWalk->psContent->pvContent,
                                           psEntry->un32Flags, psWalk->pvArgument);
        // The function may have removed the entry (current is then cleared).
        psCeml->psCurrent = (KRAO_bValid(psOuter) == TRUE) ? psOuter : nullptr;
    }
    return 0; // only the entry the walk starts from
}

std::vector<CONTENT_STRUCT*> asContents(CEML_STRUCT* psCeml)
{
    std::vector<CONTENT_STRUCT*> asAll;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCeml->hRegistered, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        asAll.push_back(static_cast<CONTENT_STRUCT*>(pvData));
    }
    return asAll;
}

// The monitor's current entry is the list's current one while a content walk visits it.
KRA_RETURN_CODE_ENUM eCurrent(CEML_OBJECT hCeml, CEML_STRUCT** ppsCeml)
{
    CEML_STRUCT* psCeml = psList(hCeml);
    *ppsCeml = psCeml;
    if (psCeml == nullptr)
    {
        return CEML_RESULT_INVALID;
    }
    return (psCeml->psCurrent == nullptr) ? CEML_RESULT_INVALID : CEML_RESULT_SUCCESS;
}

// Takes one registration away: the monitor's entry, the client told, the entry freed.
void vRemoveContent(CEML_STRUCT* psCeml, CONTENT_STRUCT* psContent, bool bCurrentInMonitor)
{
    if (psContent->hCme != nullptr)
    {
        if (bCurrentInMonitor)
        {
            (void)CME_eRemoveCurrent(psCeml->hDecoder);
        }
        else
        {
            // Made current in the monitor by a one-entry walk from it.
            struct REMOVE_STRUCT
            {
                CME_ENTRY_OBJECT hCme; // the entry to remove
            } sRemove = {psContent->hCme};
            (void)CME_eIterate(
                psCeml->hDecoder, psContent->hCme,
                [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT* psEntry, void* pvUser) -> uint8_t
                {
                    if (psEntry->hEntry == static_cast<REMOVE_STRUCT*>(pvUser)->hCme)
                    {
                        (void)CME_eRemoveCurrent(hDecoder);
                    }
                    return 0;
                },
                &sRemove);
        }
        psContent->hCme = nullptr;
    }
    void* pvContent = psContent->pvContent;
    vFreeContent(psContent);
    vTellRemoved(psCeml, pvContent);
}

} // namespace

CEML_OBJECT CEML_hCreate(KRA_OBJECT hDecoder, uint32_t un32Sort, CEML_CALLBACK tnCallback, void* pvUser)
{
    if ((KRAO_bValid(hDecoder) != TRUE) || (tnCallback == nullptr))
    {
        return nullptr;
    }
    char acName[kNameSize];
    (void)std::snprintf(acName, sizeof(acName), "CEML:Obj:%u", gun32Lists.fetch_add(1) + 1);
    CEML_STRUCT* psCeml =
        static_cast<CEML_STRUCT*>(KRAO_hCreate(acName, sizeof(CEML_STRUCT), nullptr, KRAO_OWN_LOCK));
    if (psCeml == nullptr)
    {
        return nullptr;
    }
    psCeml->un32Kind = kun32Kind;
    psCeml->hDecoder = hDecoder;
    psCeml->un32Sort = un32Sort;
    psCeml->tnCallback = tnCallback;
    psCeml->pvUser = pvUser;
    const bool bMade = (OSAL_eLinkedListCreate(&psCeml->hRegistered, kacRegisteredName, nullptr,
                                               OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS) &&
                       (OSAL_eLinkedListCreate(&psCeml->hPending, kacPendingName, nullptr,
                                               OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS);
    KRAO_vUnlock(psCeml); // made locked
    if (!bMade)
    {
        CEML_vDestroy(psCeml);
        return nullptr;
    }
    return psCeml;
}

void CEML_vDestroy(CEML_OBJECT hCeml)
{
    CEML_STRUCT* psCeml = psList(hCeml);
    if (psCeml == nullptr)
    {
        return;
    }
    {
        ListLock tLock(psCeml);
        if (!tLock.bHeld())
        {
            return;
        }
        if (psCeml->hRegistered != nullptr)
        {
            for (CONTENT_STRUCT* psContent : asContents(psCeml))
            {
                vRemoveContent(psCeml, psContent, false);
            }
            (void)OSAL_eLinkedListDelete(psCeml->hRegistered);
        }
        if (psCeml->hPending != nullptr)
        {
            void* pvData = nullptr;
            for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCeml->hPending, &pvData); hAt != nullptr;
                 hAt = OSAL_hLinkedListFirst(psCeml->hPending, &pvData))
            {
                vFreeEvent(psCeml, static_cast<EVENT_STRUCT*>(pvData));
            }
            (void)OSAL_eLinkedListDelete(psCeml->hPending);
        }
        psCeml->un32Kind = 0;
    }
    KRAO_vDestroy(psCeml);
}

uint32_t CEML_un32Contents(CEML_OBJECT hCeml)
{
    CEML_STRUCT* psCeml = psList(hCeml);
    ListLock tLock(psCeml);
    uint32_t un32Items = 0;
    if (tLock.bHeld() && (OSAL_eLinkedListItems(psCeml->hRegistered, &un32Items) != OSAL_SUCCESS))
    {
        un32Items = 0;
    }
    return un32Items;
}

KRA_RETURN_CODE_ENUM CEML_eIterateContents(CEML_OBJECT hCeml, CEML_CONTENT_FUNCTION tnFunction,
                                           void* pvArgument)
{
    ListCall oCall(hCeml, tnFunction != nullptr);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    for (CONTENT_STRUCT* psContent : asContents(psCeml))
    {
        if ((KRAO_bValid(psContent) != TRUE) || (psContent->hCme == nullptr))
        {
            continue; // removed by an earlier visit
        }
        CONTENT_WALK_STRUCT sWalk = {psCeml, psContent, tnFunction, pvArgument, TRUE};
        if (CME_eIterate(psCeml->hDecoder, psContent->hCme, un8VisitOne, &sWalk) != CME_RESULT_SUCCESS)
        {
            return CEML_RESULT_ERROR;
        }
        if (sWalk.bMore != TRUE)
        {
            break;
        }
    }
    return CEML_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CEML_eIterateEvents(CEML_OBJECT hCeml, CEML_EVENT_FUNCTION tnFunction, void* pvArgument)
{
    ListCall oCall(hCeml, tnFunction != nullptr);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    std::vector<EVENT_STRUCT*> asEvents;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCeml->hPending, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        asEvents.push_back(static_cast<EVENT_STRUCT*>(pvData));
    }
    EVENT_STRUCT* psOuter = psCeml->psCurrentEvent;
    for (EVENT_STRUCT* psEvent : asEvents)
    {
        if (KRAO_bValid(psEvent) != TRUE)
        {
            continue; // removed during an earlier visit
        }
        psCeml->psCurrentEvent = psEvent;
        const BOOLEAN bMore =
            tnFunction(psCeml, psEvent->hChannel, psEvent->pvContent, psEvent->un32Events, pvArgument);
        if (bMore != TRUE)
        {
            break;
        }
    }
    psCeml->psCurrentEvent = (KRAO_bValid(psOuter) == TRUE) ? psOuter : nullptr;
    return CEML_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CEML_eRegister(CEML_OBJECT hCeml, CID_OBJECT hCid, void* pvContent, uint32_t un32Flags)
{
    ListCall oCall(hCeml, hCid != nullptr);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    for (CONTENT_STRUCT* psContent : asContents(psCeml))
    {
        if (CID_n16Equal(psContent->hCid, hCid) == 0)
        {
            return CEML_RESULT_DUPLICATE;
        }
    }
    CONTENT_STRUCT* psContent =
        static_cast<CONTENT_STRUCT*>(KRAO_hCreate(kacContentName, sizeof(CONTENT_STRUCT), psCeml, 0));
    if (psContent == nullptr)
    {
        return CME_RESULT_NO_MEMORY;
    }
    *psContent = {nullptr, psCeml, nullptr, pvContent, CID_hDuplicate(hCid)};
    // Listed before the monitor sees it: a check at registration may already report on it.
    if ((psContent->hCid == nullptr) ||
        (OSAL_eLinkedListAdd(psCeml->hRegistered, &psContent->hEntry, psContent) != OSAL_SUCCESS))
    {
        psContent->hEntry = nullptr;
        vFreeContent(psContent);
        return CME_RESULT_NO_MEMORY;
    }
    psCeml->psRegistering = psContent;
    CME_ENTRY_OBJECT hCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult =
        CME_eRegister(psCeml->hDecoder, hCid, un32Flags, vCmeCallback, psContent, &hCme);
    if (psCeml->psRegistering == nullptr)
    {
        // A once-entry already reported its removal; the client has heard 0x4.
        return eResult;
    }
    psCeml->psRegistering = nullptr;
    if (eResult != CME_RESULT_SUCCESS)
    {
        // It never was registered: the client is not called.
        vFreeContent(psContent);
        return eResult;
    }
    psContent->hCme = hCme;
    return CEML_RESULT_SUCCESS;
}

CID_OBJECT CEML_hCurrentCID(CEML_OBJECT hCeml)
{
    CEML_STRUCT* psCeml = nullptr;
    if (eCurrent(hCeml, &psCeml) != CEML_RESULT_SUCCESS)
    {
        return nullptr;
    }
    ListLock tLock(psCeml);
    return tLock.bHeld() ? CME_hCurrentCID(psCeml->hDecoder) : nullptr;
}

KRA_RETURN_CODE_ENUM CEML_eModifyCurrent(CEML_OBJECT hCeml, uint32_t un32Flags)
{
    CEML_STRUCT* psCeml = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hCeml, &psCeml);
    if (eResult != CEML_RESULT_SUCCESS)
    {
        return eResult;
    }
    ListLock tLock(psCeml);
    if (!tLock.bHeld())
    {
        return CEML_RESULT_LOCK_FAILED;
    }
    // The callback and user value stay the list's.
    return CME_eModifyCurrent(psCeml->hDecoder, un32Flags, vCmeCallback, psCeml->psCurrent);
}

KRA_RETURN_CODE_ENUM CEML_eRemoveCurrent(CEML_OBJECT hCeml)
{
    CEML_STRUCT* psCeml = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hCeml, &psCeml);
    if (eResult != CEML_RESULT_SUCCESS)
    {
        return eResult;
    }
    ListLock tLock(psCeml);
    if (!tLock.bHeld())
    {
        return CEML_RESULT_LOCK_FAILED;
    }
    vRemoveContent(psCeml, psCeml->psCurrent, true);
    return CEML_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CEML_eRemoveAll(CEML_OBJECT hCeml)
{
    ListCall oCall(hCeml);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    for (CONTENT_STRUCT* psContent : asContents(psCeml))
    {
        if (KRAO_bValid(psContent) == TRUE)
        {
            vRemoveContent(psCeml, psContent, false);
        }
    }
    return CEML_RESULT_SUCCESS;
}

namespace
{

template <typename OPERATION> KRA_RETURN_CODE_ENUM eOnCurrent(CEML_OBJECT hCeml, OPERATION tOperation)
{
    CEML_STRUCT* psCeml = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hCeml, &psCeml);
    if (eResult != CEML_RESULT_SUCCESS)
    {
        return eResult;
    }
    ListLock tLock(psCeml);
    if (!tLock.bHeld())
    {
        return CEML_RESULT_LOCK_FAILED;
    }
    return tOperation(psCeml->hDecoder);
}

KRA_RETURN_CODE_ENUM eSetSuspended(CEML_OBJECT hCeml, uint8_t un8Suspended)
{
    ListCall oCall(hCeml);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    psCeml->un8Suspended = un8Suspended;
    return CEML_RESULT_SUCCESS;
}

} // namespace

KRA_RETURN_CODE_ENUM CEML_eEnableCurrent(CEML_OBJECT hCeml)
{
    return eOnCurrent(hCeml, CME_eEnableCurrent);
}

KRA_RETURN_CODE_ENUM CEML_eDisableCurrent(CEML_OBJECT hCeml)
{
    return eOnCurrent(hCeml, CME_eDisableCurrent);
}

KRA_RETURN_CODE_ENUM CEML_eCurrentEnabled(CEML_OBJECT hCeml, BOOLEAN* pbEnabled)
{
    if (pbEnabled == nullptr)
    {
        return CEML_RESULT_BAD_ARGUMENT;
    }
    return eOnCurrent(hCeml,
                      [pbEnabled](KRA_OBJECT hDecoder) { return CME_eCurrentEnabled(hDecoder, pbEnabled); });
}

KRA_RETURN_CODE_ENUM CEML_eCheckCurrent(CEML_OBJECT hCeml)
{
    return eOnCurrent(hCeml, CME_eCheckCurrent);
}

KRA_RETURN_CODE_ENUM CEML_eRemoveCurrentEvent(CEML_OBJECT hCeml)
{
    ListCall oCall(hCeml);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    if (psCeml->psCurrentEvent == nullptr)
    {
        return CEML_RESULT_NO_EVENT;
    }
    vFreeEvent(psCeml, psCeml->psCurrentEvent); // clears current
    return CEML_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CEML_eSuspend(CEML_OBJECT hCeml)
{
    return eSetSuspended(hCeml, 1);
}

KRA_RETURN_CODE_ENUM CEML_eResume(CEML_OBJECT hCeml)
{
    return eSetSuspended(hCeml, 0);
}

KRA_RETURN_CODE_ENUM CEML_eSuspended(CEML_OBJECT hCeml, BOOLEAN* pbSuspended)
{
    ListCall oCall(hCeml, pbSuspended != nullptr);
    if (oCall.eResult() != CEML_RESULT_SUCCESS)
    {
        return oCall.eResult();
    }
    CEML_STRUCT* psCeml = oCall.ps();
    *pbSuspended = (psCeml->un8Suspended != 0) ? TRUE : FALSE;
    return CEML_RESULT_SUCCESS;
}
