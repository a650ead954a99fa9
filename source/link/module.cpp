// MODULE: creation, the MODULE task with its state setter, the interface table and the operations
// the radio glue, the module unit and the decoders use.

#include "link/module.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_events.h"
#include "audio/decoder.h"
#include "core/kra.h"
#include "core/kra_object.h"
#include "data/dsm.h"
#include "link/gmd.h"
#include "link/radio_module.h"
#include "link/srm.h"
#include "link/vqr_conn.h"
#include "link/vqr_startup.h"

// =============================================================================================
// The radio glue's table
// =============================================================================================

namespace
{

// The radio glue of this library, used unless a table is registered.
BOOLEAN bGlueModuleStart(KRA_OBJECT hModule, int16_t n16Index, KRA_OBJECT hSrm, const char* pacUnitName,
                         uintptr_t tLinkFile, KRAE_OBJECT hHandler)
{
    // The link file travels through the attach event, the MODULE's tUnitValue field and the
    // operations table as a plain integer, and becomes an OSAL file handle again at this call. A
    // registered table receives the integer itself.
    return RADIO_bModuleStart(hModule, n16Index, hSrm, pacUnitName,
                              reinterpret_cast<OSAL_FILE_OBJECT>(tLinkFile), hHandler);
}

// Declared ahead because the built-in table needs bGlueForward as a constant here, while the list
// walk and the lock this helper uses are defined further down.
bool bPostToDecoders(KRA_OBJECT hModule, uint32_t un32Type);

// The module's own events for its decoders: its failure (13) and its stop (7) are posted to each
// decoder entry; no other event is the decoders'.
BOOLEAN bGlueForward(KRA_OBJECT hModule, uint32_t un32Type, const void* /*pvPayload*/)
{
    if (un32Type != KRAE_EVENT_TYPE_ERROR && un32Type != KRAE_EVENT_TYPE_CHILDREN_DONE)
    {
        // For the other event types nothing is posted, and the answer tells whether a decoder was
        // left unserved: with no entries it is TRUE, with two entries it is FALSE.
        return MODULE_un32DecoderCount(hModule) == 0 ? TRUE : FALSE;
    }
    return bPostToDecoders(hModule, un32Type) ? TRUE : FALSE;
}

// The entries are positional and must follow the field order of the structure. Two neighbours of
// the same type, such as the two subscription texts, would still compile when swapped.
constexpr MODULE_RADIO_OPERATIONS_STRUCT MODULE_RADIO_GLUE = {
    RADIO_bSrmAttach,
    RADIO_vSrmDetach,
    RADIO_n16ModuleIndex,
    bGlueModuleStart,
    RADIO_vModuleStop,
    RADIO_bModuleEventHandler,
    RADIO_eFirmwareUpdateStart,
    RADIO_bFirmwareAbort,
    RADIO_bEsn,
    RADIO_bTimeZone,
    RADIO_ePackage,
    RADIO_eStatusMonitor,
    RADIO_eSubscriptionStatus,
    RADIO_un8SubscriptionReasonCode,
    RADIO_un32SubscriptionSuspendDate,
    RADIO_hSubscriptionLongText,
    RADIO_hSubscriptionShortText,
    bGlueForward,
};

// Null stands for the built-in table. The pointer is stored and the table is not copied, so a
// registered table must stay alive while it is in use. It is atomic because other tasks load it
// without a lock.
std::atomic<const MODULE_RADIO_OPERATIONS_STRUCT*> gpsRadio{nullptr};

// The table returned is never null, but single entries of a registered one may be; the callers
// here test the entry they need and pick their own answer for a missing one.
const MODULE_RADIO_OPERATIONS_STRUCT* psRadio()
{
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = gpsRadio.load();
    return psOps == nullptr ? &MODULE_RADIO_GLUE : psOps;
}

// What the glue and its start-up machine reach of the unit and the MODULE.
void vHookContextSet(KRA_OBJECT hModule, void* pvContext)
{
    (void)MODULE_bRadioContextSet(hModule, pvContext);
}
void* pvHookContext(KRA_OBJECT hModule)
{
    return MODULE_hRadioContext(hModule);
}
BOOLEAN bHookRestart(KRA_OBJECT hModule)
{
    // TRUE means that event 1 was queued. The restart itself happens later, when the MODULE task
    // takes the event and runs vStart.
    return MODULE_eRestart(hModule) == KRA_RETURN_CODE_SUCCESS ? TRUE : FALSE;
}
void vHookProgress(KRA_OBJECT hModule, uint8_t un8Percent, uintptr_t tDetail)
{
    // The detail is stored in 32 bits, so where uintptr_t is wider the upper part is dropped.
    MODULE_vProgressSet(hModule, un8Percent, static_cast<uint32_t>(tDetail));
}
void vHookStatusReport(KRA_OBJECT hModule, const uint16_t* pun16Values)
{
    // A null array leaves the stored report as it is instead of clearing it.
    if (pun16Values != nullptr)
    {
        MODULE_STATUS_REPORT_STRUCT sReport = {};
        // The length comes from the report's own array, so the caller's block must hold at least
        // that many 16-bit values.
        std::memcpy(sReport.aun16Values, pun16Values, sizeof(sReport.aun16Values));
        MODULE_vStatusReportSet(hModule, &sReport);
    }
}
// The block is the glue's OSAL memory, handed over: the MODULE keeps a copy and frees it.
void vHookPackage(KRA_OBJECT hModule, uint32_t un32Length, void* pvData)
{
    (void)MODULE_bPackageDataSet(hModule, un32Length, pvData);
    // The block is freed even when the MODULE refused the copy, for example because it is no
    // longer valid: the glue has given the block up in both cases.
    if (pvData != nullptr)
    {
        OSAL_vMemoryFree(pvData);
    }
}
// No decoder objects exist in this build: nobody takes a reference.
void vHookForward(KRA_OBJECT hModule, VQR_INDICATION_RECORD_STRUCT* psRecord, BOOLEAN bFlag);
BOOLEAN bHookUnitContextSet(KRA_OBJECT hSrm, void* pvContext)
{
    return SRM_bRadioContextSet(hSrm, pvContext);
}
void* pvHookUnitContext(KRA_OBJECT hSrm)
{
    return SRM_hRadioContext(hSrm);
}
BOOLEAN bHookUnitModulesDone(KRA_OBJECT hSrm)
{
    return SRM_bModulesDone(hSrm, KRA_INVALID_OBJECT);
}
BOOLEAN bHookFsmReady(KRA_OBJECT hModule, STI_CONNECTION_OBJECT hControl)
{
    // The connection goes out as the object field of the link-ready event. vLinkReady stores it as
    // hLinkConnection, and vReadyEntry then hands it to the data services.
    return MODULE_bPostReady(hModule, hControl);
}

// The DSI status indication goes to the data-service manager as event 56 on its main queue, so
// it is served before the payloads that follow it; the record's reference travels with it.
BOOLEAN bHookPostDataService(VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(KRAE_EVENT_TYPE_INDICATION, 0, &pvPayload);
    if (psEvent == nullptr)
    {
        // Without an event nothing has taken the record, and nothing is released here, so the
        // reference is still the caller's.
        return FALSE;
    }
    static_cast<DATA_STATUS_EVENT_STRUCT*>(pvPayload)->pvIndication = psRecord;
    return KRAE_bPostEvent(psEvent);
}

// Two kinds of hooks stand side by side. Progress, status report, package and context are written
// at once on the caller's task, under the MODULE's lock. Error, link stopped, time, notify and
// restart queue an event and take effect when the MODULE task serves it. The order is that of the
// structure's fields.
constexpr RADIO_HOOKS_STRUCT MODULE_GLUE_HOOKS = {
    vHookContextSet,      pvHookContext,        MODULE_hVersion,     MODULE_bPostError, bHookRestart,
    MODULE_bLinkStopped,  MODULE_bPostTime,     vHookProgress,       vHookStatusReport, vHookPackage,
    MODULE_bNotify,       vHookForward,         bHookUnitContextSet, pvHookUnitContext, SRM_bReady,
    bHookUnitModulesDone, bHookPostDataService,
};

// Indications of the control connection go to the MODULE that is its handler argument.
KRAE_OBJECT hHookIndicationHandler(void* pvModule)
{
    // The handler comes back null when the MODULE is no longer valid, because the lookup checks
    // the handle first.
    return MODULE_hEventHandler(pvModule);
}

// The global-metadata object takes its scratch identifiers from the sports type, which the
// library registers at its start.
constexpr VQR_CONNECTION_HOOKS_STRUCT MODULE_CONNECTION_HOOKS = {
    hHookIndicationHandler, VQR_bFsmLinkNotice, DATA_hAllocateEvent, GMD_hCreate, GMD_vDestroy, GMD_bDecode,
};

constexpr VQR_FSM_HOOKS_STRUCT MODULE_FSM_HOOKS = {
    MODULE_hEventHandler, bHookFsmReady, MODULE_bPostError,   MODULE_vOptionsSet,
    MODULE_bOptionA,      nullptr,       GMD_bMarketRadioTag,
};

} // namespace

void MODULE_vSetRadioOperations(const MODULE_RADIO_OPERATIONS_STRUCT* psOperations)
{
    // Null goes back to the built-in table. Users load the pointer again at a later call, so a
    // change also reaches modules that already exist.
    gpsRadio.store(psOperations);
}

const MODULE_RADIO_OPERATIONS_STRUCT* MODULE_psRadioOperations(void)
{
    return psRadio();
}

// MODULE_hGet calls this before it creates the object, so the hooks are in place when the new task
// starts. The three tables are constants with static storage: a repeated call hands over the same
// pointers, and they stay valid for the whole run.
void MODULE_vJoinRadioGlue(void)
{
    RADIO_vHooksSet(&MODULE_GLUE_HOOKS);
    VQR_vFsmHooksSet(&MODULE_FSM_HOOKS);
    VQR_vConnectionHooksSet(&MODULE_CONNECTION_HOOKS);
}

// =============================================================================================
// Local helpers
// =============================================================================================

namespace
{

// Tag value type of an integer (TAG_eGetTagValue / TAG_eSetTagValue).
constexpr uint32_t MODULE_TAG_TYPE_INTEGER = 1;
// Memory name of the package data.
constexpr const char* MODULE_PACKAGE_DATA_NAME = "MODULE:PackageData";
constexpr uint32_t MODULE_MS_PER_SECOND = 1000;
// How long a record forwarded to a decoder waits for room in its queue, and how often it looks.
constexpr uint32_t MODULE_FORWARD_WAIT_MS = 2000;
// With the bound of 2000 ms this gives 400 pauses and up to 401 attempts: the first attempt comes
// before any pause and the last one when 2000 ms have been counted. The count adds up the
// requested pauses and does not measure time.
constexpr uint32_t MODULE_FORWARD_RETRY_MS = 5;

// The handle is the address of the structure itself. The cast checks nothing, so it is for handles
// that were validated or have just been created.
MODULE_STRUCT* psBody(MODULE_OBJECT hModule)
{
    return static_cast<MODULE_STRUCT*>(hModule);
}

// The check runs without the lock, so the module can still go away between it and the locking.
// Code that reads changing fields therefore takes a ModuleLock afterwards and tests held() before
// it goes on.
MODULE_STRUCT* psValid(MODULE_OBJECT hModule)
{
    return KRAO_bValid(hModule) == TRUE ? psBody(hModule) : nullptr;
}

// RAII: the module's lock for one scope.
class ModuleLock
{
  public:
    // Despite the endless wait the lock can fail, for instance when the module has been destroyed
    // meanwhile, hence held(). The code relies on a task being able to take it again while holding
    // it: MODULE_bEventHandler holds it when vErrorEntry reaches bPostToDecoders, which locks once
    // more.
    explicit ModuleLock(MODULE_OBJECT hModule)
        : mhModule(hModule), mbHeld(KRAO_bLock(hModule, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~ModuleLock()
    {
        if (mbHeld)
        {
            KRAO_vUnlock(mhModule);
        }
    }
    // A copy would give the lock back a second time when it goes out of scope, so copying is ruled
    // out.
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    bool held() const { return mbHeld; }

  private:
    MODULE_OBJECT mhModule;
    bool mbHeld;
};

// What fnRead takes from the module under its lock; tFallback for an invalid module or a lock
// that fails.
template <typename T, typename F> T tReadLocked(MODULE_OBJECT hModule, T tFallback, F fnRead)
{
    // The type of the result is that of the fallback, which is why callers write uint32_t{0} or
    // STRING_OBJECT{nullptr}. The lock is gone when the value is returned: a handle read this way
    // is not kept alive by the read.
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return tFallback;
    }
    ModuleLock oLock(hModule);
    return oLock.held() ? fnRead(psModule) : tFallback;
}

// Decoder entries: valid decoder handles first, then by handle value.
int16_t n16CompareEntries(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const MODULE_DECODER_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const MODULE_DECODER_ENTRY_STRUCT*>(pvB);
    if (psA == nullptr || psB == nullptr)
    {
        // Null entries sort last, and two of them are equal.
        return psA == psB ? 0 : (psA == nullptr ? 1 : -1);
    }
    const bool bValidA = KRAO_bValid(psA->hDecoder) == TRUE;
    const bool bValidB = KRAO_bValid(psB->hDecoder) == TRUE;
    // Validity counts before the address: a valid decoder at 0x20 comes before an invalid one at
    // 0x10. It can change after the insertion, so the order may be out of date. The lookups here
    // walk from the front and compare handles or names, and do not rely on it.
    if (bValidA != bValidB)
    {
        return bValidA ? -1 : 1;
    }
    // The handles are compared as integers because the language gives no dependable order for
    // pointers to unrelated objects.
    const auto tA = reinterpret_cast<uintptr_t>(psA->hDecoder);
    const auto tB = reinterpret_cast<uintptr_t>(psB->hDecoder);
    return tA < tB ? -1 : (tA > tB ? 1 : 0);
}

// Allocates an event on the module's handler. The handler is read without the module's lock so
// that posters holding the unit's lock cannot deadlock against the MODULE task; an allocation on
// the module's own task never waits (a full queue fails the post instead of blocking the task).
KRAE_EVENT_STRUCT* psAllocate(MODULE_OBJECT hModule, uint32_t un32Type, uint32_t un32Flags, void** ppvPayload)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return nullptr;
    }
    return KRAE_hAllocateEvent(psModule->hEventHandler, un32Type, ppvPayload, un32Flags);
}

bool bPost(MODULE_OBJECT hModule, uint32_t un32Type, const void* pvPayload, size_t tSize)
{
    // A payload must fit the event's own area. Size 0 with a null pointer is the normal form of an
    // event without data; a size without data is refused before an event is allocated.
    if (tSize > KRAE_EVENT_PAYLOAD_SIZE || (tSize != 0 && pvPayload == nullptr))
    {
        return false;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = psAllocate(hModule, un32Type, 0, &pvArea);
    if (psEvent == nullptr)
    {
        return false;
    }
    if (tSize != 0)
    {
        // The bytes are copied, so callers may pass a structure from their stack. A pointer inside
        // it, such as the unit name of an attach, is copied as a pointer, and its text must
        // outlive the event.
        std::memcpy(pvArea, pvPayload, tSize);
    }
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// One payload shape serves several events: a decoder handle or connection goes in the object, an
// error code, mask or mode in the first value, and a mask modifier in the second.
// MODULE_bEventHandler reads the same fields back, so the two sides must change together.
bool bPostValue(MODULE_OBJECT hModule, uint32_t un32Type, KRA_OBJECT hObject, uint32_t un32Value,
                uint32_t un32Second)
{
    const MODULE_VALUE_EVENT_STRUCT sValue = {hObject, un32Value, un32Second};
    return bPost(hModule, un32Type, &sValue, sizeof(sValue));
}

// The caller holds the module's lock, and the function returns false to end the walk. It must not
// remove the current entry, because the step to the next one starts from it; vRemoveDecoder and
// vTearDown walk the list themselves for that reason. A missing list counts as empty.
template <typename F> void vForEachDecoder(MODULE_STRUCT* psModule, F tnFunction)
{
    if (psModule->hDecoders == OSAL_INVALID_OBJECT_HDL)
    {
        return;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psModule->hDecoders, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData != nullptr && !tnFunction(static_cast<MODULE_DECODER_ENTRY_STRUCT*>(pvData)))
        {
            break;
        }
    }
}

// A list that was not created yet is a success with count 0, while FALSE means that the list could
// not be read. vContinueRelease needs the difference, since it must not take an unreadable list
// for an empty one.
bool bDecoderCount(const MODULE_STRUCT* psModule, uint32_t* pun32Count)
{
    *pun32Count = 0;
    return psModule->hDecoders == OSAL_INVALID_OBJECT_HDL ||
           OSAL_eLinkedListItems(psModule->hDecoders, pun32Count) == OSAL_SUCCESS;
}

bool bPostToDecoders(KRA_OBJECT hModule, uint32_t un32Type)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return false;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return false;
    }
    bool bPosted = true;
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                    {
                        // The call stands left of the && so that an earlier failure cannot skip
                        // it. If the first of two decoders refuses, the second still gets the
                        // event, and the result is false.
                        bPosted = DECODER_bModuleEvent(psEntry->hDecoder, un32Type) == TRUE && bPosted;
                        return true;
                    });
    return bPosted;
}

// Every decoder of the module gets the record as its event 56 with a reference of its own. The
// post may wait for room in a decoder's queue: the decoder's task never waits on the MODULE, so
// the wait ends. A decoder whose event cannot be had or posted gives its reference back at once.
void vHookForward(KRA_OBJECT hModule, VQR_INDICATION_RECORD_STRUCT* psRecord, BOOLEAN /*bFlag*/)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr || psRecord == nullptr)
    {
        return;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return;
    }
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                    {
                        // The reference is taken before the post, because the decoder's task may
                        // finish with the record and release it as soon as the event is in its
                        // queue.
                        VQR_vIndicationRetain(psRecord);
                        void* pvPayload = nullptr;
                        // The wait for room is bounded: this runs under the MODULE's lock, and a
                        // decoder whose queue is full may itself be waiting for that lock (its
                        // readiness reads the module's options), so an unbounded wait could
                        // hold both for ever. Past the bound the record is dropped.
                        KRAE_EVENT_STRUCT* psEvent = nullptr;
                        for (uint32_t un32WaitedMs = 0;; un32WaitedMs += MODULE_FORWARD_RETRY_MS)
                        {
                            psEvent = DECODER_hAllocateEvent(psEntry->hDecoder, DECODER_EVENT_TYPE_INDICATION,
                                                             KRAE_ALLOC_FLAG_NO_WAIT, &pvPayload);
                            // The waiting ends with an event, at the time bound, or when the
                            // decoder takes no more events. The bound counts anew for the next
                            // entry: two decoders with full queues can keep the MODULE's lock held
                            // for about 4 seconds.
                            if (psEvent != nullptr || un32WaitedMs >= MODULE_FORWARD_WAIT_MS ||
                                DECODER_bTakesEvents(psEntry->hDecoder) != TRUE)
                            {
                                break;
                            }
                            (void)OSAL_eTaskDelay(MODULE_FORWARD_RETRY_MS);
                        }
                        if (psEvent != nullptr)
                        {
                            static_cast<DECODER_INDICATION_PAYLOAD*>(pvPayload)->tRecord =
                                reinterpret_cast<uintptr_t>(psRecord);
                        }
                        if (psEvent == nullptr || KRAE_bPostEvent(psEvent) != TRUE)
                        {
                            VQR_vIndicationRelease(psRecord);
                        }
                        // The walk goes on after a decoder that could not take the record, so one
                        // full queue does not keep it from the others.
                        return true;
                    });
}

// Declared ahead because the calls form a circle: vSetState enters the ready state through
// vReadyEntry, which on failure calls vEnterError, which calls vSetState again.
void vSetState(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, int32_t n32Requested);

void vEnterError(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, MODULE_ERROR_CODE_ENUM eCode)
{
    // The code is stored before the state changes, because vErrorEntry sends it to the data
    // services and the decoders. In a module already in the error state the code is replaced, but
    // nobody is told again.
    psModule->eErrorCode = eCode;
    vSetState(hModule, psModule, MODULE_STATE_ERROR);
}

// Tells a decoder that the module is ready; one more acknowledgement is then awaited.
bool bTellDecoder(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, KRA_OBJECT hDecoder)
{
    if (DECODER_bModuleReady(hDecoder, hModule, psModule->hRadioContext) != TRUE)
    {
        return false;
    }
    // The count rises only after the decoder was told. Its counterpart is a release event with a
    // value of MODULE_RELEASE_ACK or more, which vRelease passes on to vCountDown. Counting a
    // refused notice would leave a later release waiting for an answer that does not come.
    ++psModule->un16Pending;
    return true;
}

// Answers the unit's attach (its acknowledgement) once per attach.
void vTellUnitDetached(MODULE_STRUCT* psModule)
{
    // The flag is cleared only when the post succeeded, so a failed answer is tried again at the
    // next call, for instance when the link has stopped or the module stops.
    if ((psModule->un8Flags & MODULE_FLAG_ATTACHED) != 0 &&
        SRM_bPostRelease(psModule->hUnit, SRM_RELEASE_ACK) == TRUE)
    {
        psModule->un8Flags &= static_cast<uint8_t>(~MODULE_FLAG_ATTACHED);
    }
}

// The data services come first and account for one awaited acknowledgement, each decoder told for
// one more. A new module has a count of 1, so with two decoders it stands at 4 afterwards.
// hLinkConnection must be set before, as it is passed on here.
void vReadyEntry(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    if (DATA_bAttachModule(SRM_pacDeviceName(psModule->hUnit), hModule, psModule->hLinkConnection) != TRUE)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
        return;
    }
    ++psModule->un16Pending;
    // The state is set before the decoders are told, so a failure in the walk leaves from READY
    // and passes through the normal error entry.
    psModule->eState = MODULE_STATE_READY;
    bool bTold = true;
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                    {
                        bTold = bTellDecoder(hModule, psModule, psEntry->hDecoder);
                        // The first refusal ends the walk. Decoders told before it keep their
                        // place in the count, since their acknowledgements may still come.
                        return bTold;
                    });
    if (!bTold)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
    }
}

// The code goes to the data services packed into a pointer by way of uint32_t. Without that step a
// negative code would be sign-extended on a 64-bit platform: -1 arrives as 0xFFFFFFFF and not as
// 64 set bits.
void vErrorEntry(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    (void)DATA_bPostRequest(
        nullptr, DATA_REQ_ERROR,
        reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(psModule->eErrorCode))));
    psModule->eState = MODULE_STATE_ERROR;
    uint32_t un32Count = 0;
    // An empty or unreadable list needs no forwarding. The list error is not reported from here,
    // because the module is already entering its error state.
    if (bDecoderCount(psModule, &un32Count) && un32Count != 0)
    {
        const int32_t n32Code = psModule->eErrorCode;
        (void)MODULE_bForwardToDecoders(hModule, KRAE_EVENT_TYPE_ERROR, &n32Code);
    }
}

void vSetState(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, int32_t n32Requested)
{
    const int32_t n32Current = psModule->eState;
    // STOPPED is final: a stopped module ignores further requests, including one for the error
    // state. The upper limit relies on MODULE_STATE_ERROR being the highest state value.
    if (n32Current == MODULE_STATE_STOPPED || n32Requested > MODULE_STATE_ERROR || n32Requested < 0)
    {
        return;
    }
    switch (n32Requested)
    {
    case MODULE_STATE_INITIAL:
        // The link is started again once it has stopped (the glue then posts event 1).
        if (psModule->un8LinkRunning != 0 && psRadio()->vModuleStop != nullptr)
        {
            // The 1 sets this apart from vStop, which passes 0 and ends the module once the link
            // has stopped. un8LinkRunning stays set until vStart handles the following event 1, so
            // an attach that comes earlier does not start the link a second time.
            psRadio()->vModuleStop(hModule, 1);
        }
        psModule->eState = MODULE_STATE_INITIAL;
        break;
    case MODULE_STATE_UPDATING:
        // An update can begin only from READY; in other states the request has no effect.
        if (n32Current == MODULE_STATE_READY)
        {
            psModule->eState = MODULE_STATE_UPDATING;
        }
        break;
    case MODULE_STATE_READY:
        // A request in READY is ignored, because a second entry would attach to the data services
        // and count the acknowledgements twice. A module in the error state cannot come here
        // directly; it has to pass through INITIAL first.
        if (n32Current == MODULE_STATE_INITIAL || n32Current == MODULE_STATE_UPDATING)
        {
            vReadyEntry(hModule, psModule);
        }
        break;
    case MODULE_STATE_STOPPED:
        psModule->eState = MODULE_STATE_STOPPED;
        break;
    case MODULE_STATE_ERROR:
        // The guard keeps a second error from sending the notices again; vEnterError has already
        // stored the newer code.
        if (n32Current != MODULE_STATE_ERROR)
        {
            vErrorEntry(hModule, psModule);
        }
        break;
    default:
        break;
    }
    // The state on entry is compared with the one reached, so a request that changed nothing
    // raises no event. A request for READY that ends in ERROR raises it too.
    if (psModule->eState != n32Current)
    {
        (void)KRAU_un32SetEvents(&psModule->sCallbacks, MODULE_EVENT_STATE);
    }
}

// With no acknowledgement pending and no decoder left, a releasing module leaves its unit (or,
// when not registered there, stops itself).
void vContinueRelease(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    // The callers come here whenever something may have completed, so outside a release this is
    // the normal way out.
    if ((psModule->un8Flags & MODULE_FLAG_RELEASING) == 0)
    {
        return;
    }
    uint32_t un32Count = 0;
    if (!bDecoderCount(psModule, &un32Count))
    {
        vEnterError(hModule, psModule, MODULE_ERROR_DECODER_LIST);
        return;
    }
    // Both conditions are needed. Acknowledgements can all be in while a decoder is still listed,
    // and the last decoder can be gone while the data services still owe their answer. Whichever
    // comes last gets past this line.
    if (psModule->un16Pending != 0 || un32Count != 0)
    {
        return;
    }
    bool bPosted = false;
    if ((psModule->un8Flags & MODULE_FLAG_REGISTERED) != 0)
    {
        bPosted = SRM_bRemoveModule(psModule->hUnit, hModule) == TRUE;
        if (bPosted)
        {
            // Cleared once the unit has accepted the removal, so that it is not asked twice. A
            // further call would take the other branch and post the shutdown event.
            psModule->un8Flags &= static_cast<uint8_t>(~MODULE_FLAG_REGISTERED);
        }
    }
    else
    {
        bPosted = bPost(hModule, KRAE_EVENT_TYPE_SHUTDOWN, nullptr, 0);
    }
    if (!bPosted)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
    }
}

void vCountDown(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    // The creation's reference is dropped only by the release itself: an acknowledgement that
    // comes while no release runs can never take it (a stray one would else end a later release
    // early or leave it waiting for ever).
    const uint16_t un16Floor = (psModule->un8Flags & MODULE_FLAG_RELEASING) != 0 ? 0 : 1;
    // With a count of 4 (creation, data services, two decoders) the release request makes it 3 and
    // the three acknowledgements bring it to 0, where vContinueRelease can go on. Outside a
    // release the count stops at 1, and an extra acknowledgement changes nothing.
    if (psModule->un16Pending > un16Floor)
    {
        --psModule->un16Pending;
        vContinueRelease(hModule, psModule);
    }
}

void vFreePackageData(MODULE_STRUCT* psModule)
{
    if (psModule->pvPackageData != nullptr)
    {
        KRAO_vDestroy(psModule->pvPackageData);
        psModule->pvPackageData = nullptr;
    }
    // The length is cleared even when there were no data, because MODULE_ePackage reports it on
    // its own and would otherwise return the length of an earlier package. Callers hold the
    // module's lock.
    psModule->un32PackageLength = 0;
}

// Called by the OSAL with the module's handle as argument. It only posts an event, so the tag is
// written on the MODULE task by vStoreGmtOffset, and a handle that is no longer valid is turned
// away by the post.
void vTimeChanged(uint32_t /*un32Events*/, void* pvArg, uint32_t /*un32Changes*/)
{
    (void)bPost(pvArg, KRAE_EVENT_TYPE_GMT_OFFSET_CHANGED, nullptr, 0);
}

int32_t n32StoredGmtOffset(const MODULE_STRUCT* psModule)
{
    TAG_OBJECT hTag = nullptr;
    int32_t n32Offset = MODULE_GMT_OFFSET_DEFAULT;
    // TAG_eGetTagValue takes the address of a pointer, so this one leads it to the local variable.
    // On failure the default is returned by name and not from the variable, which a failed read
    // may have touched.
    int32_t* pn32Value = &n32Offset;
    if (psModule->hTag == nullptr ||
        TAG_eGet(MODULE_GMT_OFFSET_TAG, psModule->hTag, &hTag, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == nullptr ||
        TAG_eGetTagValue(hTag, MODULE_TAG_TYPE_INTEGER, &pn32Value, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return MODULE_GMT_OFFSET_DEFAULT;
    }
    return n32Offset;
}

// Runs at the first start and again at each restart. What lasts for the module's whole life (time
// notification, semaphore, decoder list) is made only when it is missing; the rest is reset. It
// leaves the state alone unless something could not be made.
void vStart(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    if ((psModule->un8Flags & MODULE_FLAG_RELEASING) != 0)
    {
        return;
    }
    psModule->eErrorCode = MODULE_ERROR_NONE;
    // Event 1 comes at the install and after the link stopped to be started again: the link
    // does not run now, and the unit's next attach starts it.
    psModule->un8LinkRunning = 0;
    // No control connection exists until vLinkReady stores the next one.
    psModule->hLinkConnection = nullptr;
    // Failures are collected here and the remaining steps still run, so the error state is entered
    // once, at the end, with the other members set up as far as possible.
    bool bMade = true;
    if (psModule->hTimeNotification == nullptr)
    {
        bMade = OSAL_eTimeSetRegisterNotification(&psModule->hTimeNotification, MODULE_TIME_NOTIFY_GMT_OFFSET,
                                                  vTimeChanged, hModule) == OSAL_SUCCESS;
    }
    // On a restart the semaphore is kept, and a leftover signal is taken without waiting. It would
    // otherwise end the wait of a later package request before that request's data came.
    if (psModule->hPackageSem == OSAL_INVALID_OBJECT_HDL)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), MODULE_PACKAGE_SEM_FORMAT, psModule->pacName);
        // The creation stands left of the flag, so the semaphore is made even when the time
        // notification failed.
        bMade =
            OSAL_eSemCreate(&psModule->hPackageSem, acName, 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS &&
            bMade;
    }
    else
    {
        (void)OSAL_eSemTake(psModule->hPackageSem, OSAL_OBJ_TIMEOUT_NONE);
    }
    vFreePackageData(psModule);
    (void)KRAU_un32TakeEvents(&psModule->sCallbacks);
    // The handle of the previous start, null at the first one, goes in, and the result replaces
    // it.
    psModule->hVersion = MODULE_VERSION_hCreate(hModule, psModule->hVersion);
    bMade = psModule->hVersion != nullptr && bMade;
    if (psModule->hDecoders == OSAL_INVALID_OBJECT_HDL)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), MODULE_DECODER_LIST_FORMAT, psModule->pacName);
        if (OSAL_eLinkedListCreate(&psModule->hDecoders, acName, n16CompareEntries, OSAL_LL_OPTION_LINEAR) !=
            OSAL_SUCCESS)
        {
            // Put back to the invalid value so that the other methods see that there is no list,
            // and the next start tries to create it again.
            psModule->hDecoders = OSAL_INVALID_OBJECT_HDL;
            bMade = false;
        }
    }
    (void)OSAL_eTimeSetGmtOffset(static_cast<int16_t>(n32StoredGmtOffset(psModule)));
    // The flag was set when all decoders were asked to finish, and the restart that followed has
    // now arrived, so the unit learns that this module is done. If the unit cannot be told, the
    // flag stays for the next start and the error code is set without entering the error state.
    if ((psModule->un8Flags & MODULE_FLAG_TELL_UNIT) != 0)
    {
        if (SRM_bModulesDone(psModule->hUnit, hModule) == TRUE)
        {
            psModule->un8Flags &= static_cast<uint8_t>(~MODULE_FLAG_TELL_UNIT);
        }
        else
        {
            psModule->eErrorCode = MODULE_ERROR_UNIT_NOT_TOLD;
        }
    }
    if (!bMade)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_START);
    }
}

void vLinkReady(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, void* pvConnection)
{
    // A link that becomes ready during a release is not used; the event merely gives the release
    // another chance to go on.
    if ((psModule->un8Flags & MODULE_FLAG_RELEASING) != 0)
    {
        vContinueRelease(hModule, psModule);
        return;
    }
    // Stored before the state change, because vReadyEntry passes it to the data services.
    psModule->hLinkConnection = pvConnection;
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    // The steps depend on each other: the time zone is requested only after the ESN was obtained.
    // A missing table entry counts as a failure, and either one leads to the link configuration
    // error instead of READY.
    const bool bEsn = psOps->bESN != nullptr && psOps->bESN(hModule, &psModule->hESN) == TRUE;
    const bool bZone = bEsn && psOps->bTimeZone != nullptr &&
                       psOps->bTimeZone(hModule, MODULE_READY_ZONE_MINUTES, FALSE) == TRUE;
    if (!bZone)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_LINK_CONFIG);
        return;
    }
    vSetState(hModule, psModule, MODULE_STATE_READY);
}

// Requesting INITIAL first asks a running link to stop and start again; after that the unit gets
// the answer to its attach. MODULE_FLAG_TELL_UNIT stays set until vStart has reported to the unit.
void vDecodersDoneAll(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    vSetState(hModule, psModule, MODULE_STATE_INITIAL);
    vTellUnitDetached(psModule);
}

// The event has two meanings. Without a decoder handle it opens a round in which all decoders are
// to finish; with one it is that decoder's own report. The flag set at the opening tells reports
// within a round from those outside it.
void vDecoderDone(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, KRA_OBJECT hDecoder)
{
    if (hDecoder == KRA_INVALID_OBJECT)
    {
        psModule->un8Flags |= MODULE_FLAG_TELL_UNIT;
        uint32_t un32Count = 0;
        if (!bDecoderCount(psModule, &un32Count))
        {
            vEnterError(hModule, psModule, MODULE_ERROR_DECODER_LIST);
            return;
        }
        // With nobody to wait for, the round is complete at once; no decoder report would come to
        // close it.
        if (un32Count == 0)
        {
            vDecodersDoneAll(hModule, psModule);
            return;
        }
        vForEachDecoder(psModule,
                        [](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                        {
                            // The marks are cleared before the decoders are asked, so a report
                            // from an earlier round does not count for this one.
                            psEntry->un8Told = 0;
                            return true;
                        });
        if (MODULE_bForwardToDecoders(hModule, KRAE_EVENT_TYPE_CHILDREN_DONE, nullptr) != TRUE)
        {
            vEnterError(hModule, psModule, MODULE_ERROR_DECODER_LIST);
        }
        return;
    }
    // Outside a round a report is answered with a fresh readiness notice if the module is READY,
    // which adds one awaited acknowledgement. In the other states nothing is sent, and vReadyEntry
    // tells the decoder later.
    if ((psModule->un8Flags & MODULE_FLAG_TELL_UNIT) == 0)
    {
        if (psModule->eState == MODULE_STATE_READY && !bTellDecoder(hModule, psModule, hDecoder))
        {
            vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
        }
        return;
    }
    // With decoders A and B, the report of A marks A, and the unmarked B keeps this false. The
    // report of B then finds both marked and closes the round. A repeated report of A sets the
    // same mark and does no harm.
    bool bAllDone = true;
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                    {
                        if (psEntry->hDecoder == hDecoder)
                        {
                            psEntry->un8Told = 1;
                        }
                        bAllDone = bAllDone && psEntry->un8Told != 0;
                        return true;
                    });
    if (bAllDone)
    {
        vDecodersDoneAll(hModule, psModule);
    }
}

void vStop(MODULE_OBJECT hModule, MODULE_STRUCT* psModule)
{
    if (psModule->un8LinkRunning != 0 && psRadio()->vModuleStop != nullptr)
    {
        // The link's power-down reaches the wire before the module tears itself down: state 3
        // follows the link-stopped event.
        psRadio()->vModuleStop(hModule, 0);
        return;
    }
    // The unit is answered before the state becomes STOPPED, because MODULE_bEventHandler tears
    // the module down at the end of the same event.
    vTellUnitDetached(psModule);
    vSetState(hModule, psModule, MODULE_STATE_STOPPED);
}

void vRelease(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, uintptr_t tValue)
{
    // Values below MODULE_RELEASE_ACK are requests to release the module; that value and higher
    // ones are acknowledgements and go straight to the count. MODULE_bChildReleased raises its
    // values for this reason.
    if (tValue < MODULE_RELEASE_ACK)
    {
        // Only the first request drops the creation's reference.
        if ((psModule->un8Flags & MODULE_FLAG_RELEASING) != 0)
        {
            return;
        }
        // Set before the count goes down at the end of this method: only with the flag does
        // vCountDown allow the creation's reference to be dropped.
        psModule->un8Flags |= MODULE_FLAG_RELEASING;
        bool bPosted = true;
        vForEachDecoder(psModule,
                        [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                        {
                            // The call comes first in the expression, so that all the decoders are
                            // asked to release even after one refused.
                            bPosted = DECODER_bPostRelease(psEntry->hDecoder, MODULE_RELEASE_UNIT) == TRUE &&
                                      bPosted;
                            return true;
                        });
        if (!bPosted)
        {
            vEnterError(hModule, psModule, MODULE_ERROR_DECODER_LIST);
        }
        // A running update would go on using the link, so it is aborted before the module waits
        // for its acknowledgements.
        if (psModule->eState == MODULE_STATE_UPDATING && psRadio()->bFirmwareAbort != nullptr)
        {
            (void)psRadio()->bFirmwareAbort(hModule);
        }
        (void)DATA_bDetachModule(hModule);
    }
    // A request drops the creation's reference, an acknowledgement one taken in vReadyEntry or
    // bTellDecoder. With no decoders and nothing attached, the request alone brings the count from
    // 1 to 0 and completes the release.
    vCountDown(hModule, psModule);
}

void vRemoveDecoder(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, KRA_OBJECT hDecoder)
{
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    MODULE_DECODER_ENTRY_STRUCT* psFound = nullptr;
    if (psModule->hDecoders != OSAL_INVALID_OBJECT_HDL)
    {
        void* pvData = nullptr;
        // The walk is written out because the removal needs the list's own entry handle, which
        // vForEachDecoder does not pass on.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psModule->hDecoders, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<MODULE_DECODER_ENTRY_STRUCT*>(pvData);
            if (psEntry != nullptr && psEntry->hDecoder == hDecoder)
            {
                hFound = hEntry;
                psFound = psEntry;
                break;
            }
        }
    }
    // A decoder that is not listed is an error, not a repeated request to be ignored.
    if (psFound == nullptr || OSAL_eLinkedListRemove(hFound) != OSAL_SUCCESS)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_DECODER_LIST);
    }
    else
    {
        // The list holds only the pointer, so the entry is destroyed separately, after it was
        // taken out. The decoder is told last, through the handle from the event, which does not
        // depend on the entry.
        KRAO_vDestroy(psFound);
        if (DECODER_bModuleDetached(hDecoder) != TRUE)
        {
            vEnterError(hModule, psModule, MODULE_ERROR_DECODER_REMOVE);
        }
    }
    // The removed decoder may have been the last thing a release was waiting for, so this runs
    // after a failure as well.
    vContinueRelease(hModule, psModule);
}

void vAttach(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, const MODULE_ATTACH_EVENT_STRUCT* psAttach)
{
    // An attach from a unit other than the module's own is acknowledged to its sender, which would
    // otherwise wait for the answer, and changes nothing here.
    if (psAttach->hSrm != psModule->hUnit)
    {
        (void)SRM_bPostRelease(psAttach->hSrm, SRM_RELEASE_ACK);
        return;
    }
    // Set before the release check, so that an attach arriving during a release is still answered
    // by vTellUnitDetached when the module stops.
    psModule->un8Flags |= MODULE_FLAG_ATTACHED;
    if ((psModule->un8Flags & MODULE_FLAG_RELEASING) != 0)
    {
        return;
    }
    // The pointer is stored without a copy, so the unit's name must stay valid while the module
    // may start its link.
    psModule->pacUnitName = psAttach->pacUnitName;
    psModule->tUnitValue = psAttach->tUnitValue;
    if (psModule->un8LinkRunning != 0)
    {
        return;
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    const bool bStarted =
        psOps->bModuleStart != nullptr &&
        psOps->bModuleStart(hModule, psModule->n16Index, psModule->hUnit, psModule->pacUnitName,
                            psModule->tUnitValue, psModule->hEventHandler) == TRUE;
    // The flag follows the result of the start. If it were set after a failure, vStop would ask a
    // link that does not run to stop and wait for its stopped event.
    psModule->un8LinkRunning = bStarted ? 1 : 0;
    if (!bStarted)
    {
        vEnterError(hModule, psModule, MODULE_ERROR_START);
    }
}

void vSetTime(const MODULE_TIME_EVENT_STRUCT* psTime)
{
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    if (OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds) != OSAL_SUCCESS)
    {
        return;
    }
    // Counted in 64 bits, because milliseconds in 32 bits would wrap after about 49.7 days of
    // uptime.
    const uint64_t un64Now = static_cast<uint64_t>(un32Seconds) * MODULE_MS_PER_SECOND + un16Milliseconds;
    const uint64_t un64Then = static_cast<uint64_t>(psTime->un32UptimeSeconds) * MODULE_MS_PER_SECOND +
                              psTime->un16UptimeMilliseconds;
    // The time since the stamp is added to the module's time. With 1000 s from the module, stamped
    // at uptime 50.800 s and handled at 53.300 s, 2500 ms have passed, which count as 2 s, and the
    // clock is set to 1002. A stamp that lies ahead of the uptime adds nothing.
    const uint64_t un64Elapsed = un64Now > un64Then ? (un64Now - un64Then) / MODULE_MS_PER_SECOND : 0;
    (void)OSAL_eTimeSet(psTime->un32ModuleSeconds + static_cast<uint32_t>(un64Elapsed));
}

void vStoreGmtOffset(const MODULE_STRUCT* psModule)
{
    int16_t n16Offset = 0;
    TAG_OBJECT hTag = nullptr;
    if (psModule->hTag == nullptr || OSAL_eTimeGetGmtOffset(&n16Offset) != OSAL_SUCCESS ||
        TAG_eGet(MODULE_GMT_OFFSET_TAG, psModule->hTag, &hTag, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == nullptr)
    {
        return;
    }
    // Widened to 32 bits, because the tag holds an integer of that size and n32StoredGmtOffset
    // reads it back as one at the next start.
    const int32_t n32Offset = n16Offset;
    (void)TAG_eSetTagValue(hTag, MODULE_TAG_TYPE_INTEGER, &n32Offset, sizeof(n32Offset), TRUE);
}

void vStatusMonitor(MODULE_OBJECT hModule, MODULE_STRUCT* psModule, KRA_OBJECT hDecoder, uint32_t un32Mode)
{
    MODULE_DECODER_ENTRY_STRUCT* psFound = nullptr;
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                    {
                        if (psEntry->hDecoder == hDecoder)
                        {
                            psFound = psEntry;
                            return false;
                        }
                        return true;
                    });
    // A decoder that is no longer listed has no mark to change, so its request is dropped without
    // an error.
    if (psFound == nullptr)
    {
        return;
    }
    bool bSwitch = false;
    // The mark on the entry makes a repeated request count once, and the link is switched only at
    // the first and last user. A on gives 1 and switches on, B on gives 2, A off gives 1, B off
    // gives 0 and switches off. The mark also keeps the unsigned counter from going below 0.
    if (un32Mode == MODULE_MONITOR_ON && psFound->un8Monitoring == 0)
    {
        psFound->un8Monitoring = 1;
        bSwitch = ++psModule->un32MonitorRequests == 1;
    }
    else if (un32Mode == MODULE_MONITOR_OFF && psFound->un8Monitoring != 0)
    {
        psFound->un8Monitoring = 0;
        bSwitch = --psModule->un32MonitorRequests == 0;
    }
    // A missing operation is treated like a refused one. The mark and the counter keep their new
    // values.
    if (bSwitch && (psRadio()->eStatusMonitor == nullptr ||
                    psRadio()->eStatusMonitor(hModule, un32Mode) != KRA_RETURN_CODE_SUCCESS))
    {
        vEnterError(hModule, psModule, MODULE_ERROR_LINK_CONFIG);
    }
}

// Releases what the stopped module holds and ends its task (which destroys the module).
void vTearDown(MODULE_STRUCT* psModule)
{
    psModule->hESN = nullptr;
    if (psModule->hPackageSem != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eSemDelete(psModule->hPackageSem);
        psModule->hPackageSem = OSAL_INVALID_OBJECT_HDL;
    }
    vFreePackageData(psModule);
    if (psModule->hVersion != nullptr)
    {
        MODULE_VERSION_vDestroy(psModule->hVersion);
        psModule->hVersion = nullptr;
    }
    if (psModule->hTimeNotification != nullptr)
    {
        (void)OSAL_eTimeSetUnRegisterNotification(psModule->hTimeNotification);
        psModule->hTimeNotification = nullptr;
    }
    if (psModule->hDecoders != OSAL_INVALID_OBJECT_HDL)
    {
        void* pvData = nullptr;
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psModule->hDecoders, &pvData);
        // The first entry is fetched again after each removal, since a removed entry cannot lead
        // to the next. The loop ends when the list is empty, and only then is the list deleted.
        while (hEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            KRAO_vDestroy(pvData);
            pvData = nullptr;
            hEntry = OSAL_hLinkedListFirst(psModule->hDecoders, &pvData);
        }
        (void)OSAL_eLinkedListDelete(psModule->hDecoders);
        psModule->hDecoders = OSAL_INVALID_OBJECT_HDL;
    }
    KRAU_vDestroy(&psModule->sCallbacks);
    // Events still in the queue find this mark in MODULE_bEventHandler and are dropped before they
    // reach the released members.
    psModule->un8TornDown = 1;
    KRAT_vUninstall(psModule->hTask);
}

// The data-service manager acknowledges a detach through its table of neighbours. The library
// installs the rest of that table at start; this entry is added when a MODULE is first asked for,
// with the manager's root held so that "DSM" never reads the table half-written.
void vJoinDataServices()
{
    DATA_ROOT_STRUCT* psRoot = DATA_hRoot();
    if (psRoot == nullptr || KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
    // Filled once: later calls find the entry set and leave the table alone. The whole table is
    // copied, one entry is changed and the copy is set, so the neighbours installed at the start
    // are kept.
    if (psPeers->bModuleChildReleased == nullptr)
    {
        DATA_PEERS_STRUCT sPeers = *psPeers;
        sPeers.bModuleChildReleased = MODULE_bChildReleased;
        DATA_vSetPeers(&sPeers);
    }
    KRAO_vUnlock(psRoot);
}

} // namespace

// =============================================================================================
// Interface table
// =============================================================================================

MODULE_OBJECT MODULE_hGet(KRA_OBJECT hSrm, const char* pacDecoderName, uint32_t un32EventMask,
                          KRAU_CALLBACK tnCallback, void* pvCallbackArg)
{
    if (hSrm == KRA_INVALID_OBJECT || pacDecoderName == nullptr || KRA_bIsInitialized() != TRUE)
    {
        return KRA_INVALID_OBJECT;
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    const int16_t n16Index =
        psOps->n16ModuleIndex == nullptr ? -1 : psOps->n16ModuleIndex(hSrm, pacDecoderName);
    // A negative index means that the glue knows no module for this name or has no such operation,
    // so nothing is created.
    if (n16Index < 0)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_OBJECT hExisting = SRM_hModuleFind(hSrm, n16Index);
    if (hExisting != KRA_INVALID_OBJECT)
    {
        // The unit returns the module it found locked, so the lock is given back here. An index
        // holds one MODULE per unit: a second request gets an invalid handle, not the existing
        // module.
        KRAO_vUnlock(hExisting);
        return KRA_INVALID_OBJECT;
    }
    // vReadyEntry passes this name to the data services, so a unit without one is refused before
    // anything is created.
    if (SRM_pacDeviceName(hSrm) == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    vJoinDataServices();
    MODULE_vJoinRadioGlue();

    char acName[MODULE_NAME_SIZE];
    (void)std::snprintf(acName, sizeof(acName), MODULE_NAME_FORMAT, static_cast<unsigned>(n16Index));
    MODULE_OBJECT hModule = KRAO_hCreate(acName, sizeof(MODULE_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hModule == KRA_INVALID_OBJECT)
    {
        return KRA_INVALID_OBJECT;
    }
    MODULE_STRUCT* psModule = psBody(hModule);
    std::memcpy(psModule->acNameBuffer, acName, sizeof(acName));
    // Points into the object itself, so the name lives as long as the module and can serve the
    // task and the names made in vStart.
    psModule->pacName = psModule->acNameBuffer;
    psModule->hUnit = hSrm;
    psModule->n16Index = -1;
    psModule->n16Index = n16Index;
    psModule->un8Progress = MODULE_PROGRESS_IDLE;
    // The creation's own reference. The first release request drops it, which keeps the count
    // above 0 as long as nobody asked for a release.
    psModule->un16Pending = 1;
    // The empty value of an OSAL handle is set before the task exists, because vStart creates the
    // list and the semaphore only when it finds this value.
    psModule->hDecoders = OSAL_INVALID_OBJECT_HDL;
    psModule->hPackageSem = OSAL_INVALID_OBJECT_HDL;

    const KRA_RETURN_CODE_ENUM eTag =
        TAG_eGet(MODULE_TAG_NAME, SRM_hTag(hSrm), &psModule->hTag, acName, TRUE);
    // A tag that could not be locked does not prevent the creation. The code for the stored GMT
    // offset tests hTag for null and falls back to the default.
    const bool bTagOk = eTag == KRA_RETURN_CODE_SUCCESS || eTag == KRA_RETURN_CODE_LOCK_FAILED;
    // Without a callback the initialization may not report success although the list was made; the
    // module is then accepted as long as the list exists, and simply has nobody to call yet.
    const bool bListOk = bTagOk && (KRAU_bInitialize(&psModule->sCallbacks, hModule, 0, un32EventMask,
                                                     tnCallback, pvCallbackArg) == TRUE ||
                                    (tnCallback == nullptr && psModule->sCallbacks.hEntries != nullptr));
    if (!bListOk)
    {
        if (bTagOk)
        {
            KRAU_vDestroy(&psModule->sCallbacks);
        }
        KRAO_vDestroy(hModule);
        return KRA_INVALID_OBJECT;
    }
    // Set before the task and the unit know the module, so that a release served in between finds
    // it. It is taken back below when the unit refuses the module.
    psModule->un8Flags = MODULE_FLAG_REGISTERED;
    const KRA_TASK_DESCRIPTOR_STRUCT sTask = {psModule->pacName,
                                              MODULE_TASK_STACK,
                                              MODULE_TASK_PRIORITY,
                                              MODULE_TASK_OPTIONS,
                                              MODULE_TASK_REPORT_SECONDS,
                                              MODULE_TASK_QUEUE_DEPTH,
                                              0};
    const KRA_TASK_OBJECT hTask =
        KRAT_hInstall(hModule, &sTask, MODULE_bEventHandler, &psModule->hEventHandler);
    if (hTask == KRA_INVALID_OBJECT)
    {
        // Event 1 never ran: only the list was made.
        KRAU_vDestroy(&psModule->sCallbacks);
        KRAO_vDestroy(hModule);
        return KRA_INVALID_OBJECT;
    }
    {
        // The task is already running and may be using the object, so the handle is stored under
        // the lock. vTearDown needs it to end the task.
        ModuleLock oLock(hModule);
        if (!oLock.held())
        {
            // The task ended on its first events and took the module with it.
            return KRA_INVALID_OBJECT;
        }
        psModule->hTask = hTask;
    }
    // The unit gets the module only when its task can serve events, since an attach may follow at
    // once.
    if (SRM_bAddModule(hSrm, hModule, n16Index) != TRUE)
    {
        ModuleLock oLock(hModule);
        psModule->un8Flags &= static_cast<uint8_t>(~MODULE_FLAG_REGISTERED);
        // From here on the task must own nothing more to do: the state is final, and vTearDown
        // marks the module so that queued events are dropped. The object is not destroyed here,
        // since its task does that when it ends.
        psModule->eState = MODULE_STATE_STOPPED;
        vTearDown(psModule);
        return KRA_INVALID_OBJECT;
    }
    return hModule;
}

// Returns once the request is queued. The module ends later, after its decoders and the data
// services have answered, and a failed post is not reported.
void MODULE_vRelease(MODULE_OBJECT hModule)
{
    (void)MODULE_bPostRelease(hModule, MODULE_RELEASE_APPLICATION);
}

MODULE_STATE_ENUM MODULE_eState(MODULE_OBJECT hModule)
{
    return tReadLocked(hModule, MODULE_STATE_INVALID,
                       [](const MODULE_STRUCT* psModule)
                       { return static_cast<MODULE_STATE_ENUM>(psModule->eState); });
}

MODULE_ERROR_CODE_ENUM MODULE_eErrorCode(MODULE_OBJECT hModule)
{
    return tReadLocked(hModule, MODULE_ERROR_INVALID,
                       [](const MODULE_STRUCT* psModule)
                       { return static_cast<MODULE_ERROR_CODE_ENUM>(psModule->eErrorCode); });
}

uint32_t MODULE_tEventMask(MODULE_OBJECT hModule)
{
    // Unlike the other reads this one takes the pending events away; vStart uses the same call to
    // discard leftovers.
    return tReadLocked(hModule, uint32_t{0},
                       [](MODULE_STRUCT* psModule) { return KRAU_un32TakeEvents(&psModule->sCallbacks); });
}

KRA_RETURN_CODE_ENUM MODULE_eModifyRegisteredEventMask(MODULE_OBJECT hModule, uint32_t un32Mask,
                                                       uint32_t un32Modifier)
{
    if (un32Modifier > KRAU_MASK_REMOVE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Success means that the change was queued. If it cannot be applied later, the module enters
    // its error state with MODULE_ERROR_MASK.
    return bPostValue(hModule, KRAE_EVENT_TYPE_MODIFY_MASK, nullptr, un32Mask, un32Modifier)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

BOOLEAN MODULE_bNotify(MODULE_OBJECT hModule, uint32_t un32Bits)
{
    return bPostValue(hModule, KRAE_EVENT_TYPE_NOTIFY, nullptr, un32Bits, 0) ? TRUE : FALSE;
}

int16_t MODULE_n16GmtOffset(MODULE_OBJECT /*hModule*/)
{
    int16_t n16Offset = 0;
    // The offset belongs to the system and not to one module, so the handle is unused. A failed
    // read also gives 0 and cannot be told from a true offset of 0.
    return OSAL_eTimeGetGmtOffset(&n16Offset) == OSAL_SUCCESS ? n16Offset : 0;
}

KRA_RETURN_CODE_ENUM MODULE_eGmtOffsetSet(MODULE_OBJECT /*hModule*/, int16_t n16Minutes)
{
    // Nothing is stored in the tag here: a started module is notified of the change through
    // vTimeChanged and stores the new offset on its own task.
    return OSAL_eTimeSetGmtOffset(n16Minutes) == OSAL_SUCCESS ? KRA_RETURN_CODE_SUCCESS
                                                              : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM MODULE_eReserved(MODULE_OBJECT /*hModule*/)
{
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM MODULE_eUnsupported(MODULE_OBJECT /*hModule*/)
{
    return KRA_RETURN_CODE_NOT_SUPPORTED;
}

STRING_OBJECT MODULE_hESN(MODULE_OBJECT hModule)
{
    return tReadLocked(hModule, STRING_OBJECT{nullptr},
                       [](const MODULE_STRUCT* psModule) { return psModule->hESN; });
}

KRA_RETURN_CODE_ENUM MODULE_eSubscription(MODULE_OBJECT hModule, uint32_t* pun32Status,
                                          uint8_t* pun8ReasonCode, uint32_t* pun32SuspendDate,
                                          STRING_OBJECT hReasonText, STRING_OBJECT hPhoneText)
{
    if (psValid(hModule) == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    // Each output is optional and is filled only when its pointer is given. Where the table lacks
    // a number's operation a fixed value is returned, but a text without its operation leaves the
    // caller's string unchanged, so it may hold older content.
    if (pun32Status != nullptr)
    {
        *pun32Status = psOps->un32SubscriptionStatus != nullptr ? psOps->un32SubscriptionStatus(hModule) : 4;
    }
    if (pun8ReasonCode != nullptr)
    {
        *pun8ReasonCode =
            psOps->un8SubscriptionReasonCode != nullptr ? psOps->un8SubscriptionReasonCode(hModule) : 255;
    }
    if (pun32SuspendDate != nullptr)
    {
        *pun32SuspendDate =
            psOps->un32SubscriptionSuspendDate != nullptr ? psOps->un32SubscriptionSuspendDate(hModule) : 0;
    }
    if (hReasonText != nullptr && psOps->hSubscriptionLongText != nullptr)
    {
        (void)STRING_tCopy(psOps->hSubscriptionLongText(hModule), hReasonText);
    }
    if (hPhoneText != nullptr && psOps->hSubscriptionShortText != nullptr)
    {
        (void)STRING_tCopy(psOps->hSubscriptionShortText(hModule), hPhoneText);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM MODULE_eFirmwareUpdate(MODULE_OBJECT hModule, const char* pacPath)
{
    if (hModule == KRA_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    {
        // The lock covers only the check and the claim. It is given back before the glue is
        // called, so the MODULE task can serve the update's first events meanwhile.
        ModuleLock oLock(hModule);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        if (psModule->eState == MODULE_STATE_UPDATING || psModule->un8UpdateRequested != 0)
        {
            return KRA_RETURN_CODE_BUSY;
        }
        uint32_t un32Count = 0;
        // An update needs a ready module without any decoder. An unreadable list is refused as
        // well, since it cannot prove that there are none.
        if (psModule->eState != MODULE_STATE_READY || !bDecoderCount(psModule, &un32Count) || un32Count != 0)
        {
            return KRA_RETURN_CODE_NOT_READY;
        }
        // The state is claimed before the glue posts the first step: a step that fails on the
        // MODULE task before the glue returns then moves the module on from "updating" (to its
        // error state) instead of being overwritten here. A second caller gets 40 meanwhile.
        psModule->un8UpdateRequested = 1;
        vSetState(hModule, psModule, MODULE_STATE_UPDATING);
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    const KRA_RETURN_CODE_ENUM eResult = psOps->eFirmwareUpdateStart == nullptr
                                             ? KRA_RETURN_CODE_ERROR
                                             : psOps->eFirmwareUpdateStart(hModule, pacPath);
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psModule->un8UpdateRequested = 0;
    // Goes back only if the state is still UPDATING: the MODULE task may have moved on to an error
    // or a stop while the glue was working, and that state must stand.
    if (eResult != KRA_RETURN_CODE_SUCCESS && psModule->eState == MODULE_STATE_UPDATING)
    {
        // Refused before any step was posted: the module is ready as before (no ready entry,
        // nothing of it was left).
        psModule->eState = MODULE_STATE_READY;
        (void)KRAU_un32SetEvents(&psModule->sCallbacks, MODULE_EVENT_STATE);
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM MODULE_eUpdateProgress(MODULE_OBJECT hModule, uint8_t* pun8Progress)
{
    if (pun8Progress == nullptr || psValid(hModule) == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pun8Progress = psBody(hModule)->un8Progress;
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM MODULE_eStatusReport(MODULE_OBJECT hModule, MODULE_STATUS_REPORT_STRUCT* psReport)
{
    if (psReport == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psValid(hModule) == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    *psReport = psBody(hModule)->sStatus;
    // A report is handed out once. A second read before the next one arrives returns zeros.
    psBody(hModule)->sStatus = MODULE_STATUS_REPORT_STRUCT{};
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM MODULE_ePackage(MODULE_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument,
                                     uint8_t* pun8Buffer, uint32_t un32Size, uint32_t* pun32Length)
{
    // The buffer is optional except for the first kind of the pair; without one, a caller learns
    // just the length.
    if (un32Kind > MODULE_PACKAGE_KIND_LAST ||
        (un32Kind == MODULE_PACKAGE_KIND_FIRST_OF_PAIR && pun8Buffer == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint32_t un32LocalLength = 0;
    uint32_t* pun32Out = pun32Length != nullptr ? pun32Length : &un32LocalLength;
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
    {
        ModuleLock oLock(hModule);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        // Old data and an old signal are cleared before the request goes out. In the other order,
        // a quick answer could be thrown away or a leftover signal taken for the new one.
        vFreePackageData(psModule);
        hSem = psModule->hPackageSem;
        if (hSem != OSAL_INVALID_OBJECT_HDL)
        {
            (void)OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_NONE);
        }
        const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
        if (hSem == OSAL_INVALID_OBJECT_HDL || psOps->ePackage == nullptr ||
            psOps->ePackage(hModule, un32Kind, un32Argument) != KRA_RETURN_CODE_SUCCESS)
        {
            return KRA_RETURN_CODE_ERROR;
        }
    }
    // Waits without the lock, on the handle copied above, because MODULE_bPackageDataSet needs the
    // lock to store the data before it gives the semaphore.
    const bool bArrived = OSAL_eSemTake(hSem, MODULE_PACKAGE_WAIT_MS) == OSAL_SUCCESS;
    {
        ModuleLock oLock(hModule);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        if (bArrived)
        {
            // The full length is reported even when the buffer is smaller: with a package of 100
            // bytes and a buffer of 64, 64 bytes are copied and 100 is returned, so the caller can
            // see the cut. Without a buffer the data stay until the next request or start.
            const uint32_t un32Length = psModule->un32PackageLength;
            if (pun8Buffer != nullptr && psModule->pvPackageData != nullptr)
            {
                std::memcpy(pun8Buffer, psModule->pvPackageData,
                            un32Size < un32Length ? un32Size : un32Length);
                vFreePackageData(psModule);
            }
            *pun32Out = un32Length;
        }
        else
        {
            *pun32Out = 0;
        }
        // The second request of the pair goes out whether or not data arrived, and its result
        // becomes the result of the whole call.
        if (un32Kind == MODULE_PACKAGE_KIND_FIRST_OF_PAIR)
        {
            const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
            return psOps->ePackage != nullptr
                       ? psOps->ePackage(hModule, MODULE_PACKAGE_KIND_SECOND_OF_PAIR, un32Argument)
                       : KRA_RETURN_CODE_ERROR;
        }
    }
    // This is also the answer after a timeout; a caller tells the two apart by the length, which
    // is then 0.
    return KRA_RETURN_CODE_SUCCESS;
}

const MODULE_INTERFACE_STRUCT MODULE = {
    MODULE_hGet,          MODULE_vRelease,        MODULE_eState,
    MODULE_eErrorCode,    MODULE_tEventMask,      MODULE_eModifyRegisteredEventMask,
    MODULE_bNotify,       MODULE_n16GmtOffset,    MODULE_eGmtOffsetSet,
    MODULE_eReserved,     MODULE_eUnsupported,    MODULE_hESN,
    MODULE_eSubscription, MODULE_eFirmwareUpdate, MODULE_eUpdateProgress,
    MODULE_eStatusReport, MODULE_ePackage};

// =============================================================================================
// Operations for the other library modules
// =============================================================================================

BOOLEAN MODULE_bChildReleased(void* pvModule, uint32_t un32Child)
{
    // Values below MODULE_RELEASE_ACK are raised to it, because vRelease would take them for a
    // request to release the module.
    const MODULE_RELEASE_EVENT_STRUCT sRelease = {un32Child < MODULE_RELEASE_ACK ? MODULE_RELEASE_ACK
                                                                                 : un32Child};
    return bPost(pvModule, KRAE_EVENT_TYPE_RELEASE, &sRelease, sizeof(sRelease)) ? TRUE : FALSE;
}

BOOLEAN MODULE_bAttach(MODULE_OBJECT hModule, KRA_OBJECT hSrm, const char* pacUnitName, uintptr_t tUnitValue)
{
    const MODULE_ATTACH_EVENT_STRUCT sAttach = {hSrm, pacUnitName, tUnitValue};
    return bPost(hModule, KRAE_EVENT_TYPE_ATTACH, &sAttach, sizeof(sAttach)) ? TRUE : FALSE;
}

BOOLEAN MODULE_bUnitStops(MODULE_OBJECT hModule)
{
    return bPost(hModule, KRAE_EVENT_TYPE_UNIT_STOPS, nullptr, 0) ? TRUE : FALSE;
}

BOOLEAN MODULE_bDecoderRemove(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    return bPostValue(hModule, KRAE_EVENT_TYPE_REMOVE_DECODER, hDecoder, 0, 0) ? TRUE : FALSE;
}

BOOLEAN MODULE_bPostError(MODULE_OBJECT hModule, int32_t n32Code)
{
    // The code travels in an unsigned field, and the event handler turns it back: -5 goes out as
    // 4294967291 and arrives as -5.
    return bPostValue(hModule, KRAE_EVENT_TYPE_ERROR, nullptr, static_cast<uint32_t>(n32Code), 0) ? TRUE
                                                                                                  : FALSE;
}

BOOLEAN MODULE_bPostReady(MODULE_OBJECT hModule, void* pvControlConnection)
{
    return bPostValue(hModule, KRAE_EVENT_TYPE_LINK_READY, pvControlConnection, 0, 0) ? TRUE : FALSE;
}

BOOLEAN MODULE_bLinkStopped(MODULE_OBJECT hModule)
{
    return bPost(hModule, KRAE_EVENT_TYPE_LINK_STOPPED, nullptr, 0) ? TRUE : FALSE;
}

BOOLEAN MODULE_bDecoderDone(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    return bPostValue(hModule, KRAE_EVENT_TYPE_CHILDREN_DONE, hDecoder, 0, 0) ? TRUE : FALSE;
}

BOOLEAN MODULE_bPostRelease(MODULE_OBJECT hModule, uintptr_t tValue)
{
    const MODULE_RELEASE_EVENT_STRUCT sRelease = {tValue};
    return bPost(hModule, KRAE_EVENT_TYPE_RELEASE, &sRelease, sizeof(sRelease)) ? TRUE : FALSE;
}

BOOLEAN MODULE_bPostTime(MODULE_OBJECT hModule, uint32_t un32ModuleSeconds, uint32_t un32UptimeSeconds,
                         uint16_t un16UptimeMilliseconds)
{
    // The uptime at which the time was taken goes along, so that vSetTime can add what the event
    // spent waiting in the queue.
    const MODULE_TIME_EVENT_STRUCT sTime = {un32ModuleSeconds, un32UptimeSeconds, un16UptimeMilliseconds};
    return bPost(hModule, KRAE_EVENT_TYPE_TIME, &sTime, sizeof(sTime)) ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM MODULE_eRestart(MODULE_OBJECT hModule)
{
    return bPost(hModule, KRAE_EVENT_TYPE_INITIALIZE, nullptr, 0) ? KRA_RETURN_CODE_SUCCESS
                                                                  : KRA_RETURN_CODE_NOTHING_THERE;
}

KRA_RETURN_CODE_ENUM MODULE_eStatusMonitorRequest(MODULE_OBJECT hModule, KRA_OBJECT hDecoder,
                                                  uint32_t un32Mode)
{
    // Checked before the post, so vStatusMonitor sees just the two modes, and a wrong one is
    // reported to the caller directly.
    if (un32Mode != MODULE_MONITOR_ON && un32Mode != MODULE_MONITOR_OFF)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return bPostValue(hModule, KRAE_EVENT_TYPE_STATUS_MONITOR, hDecoder, un32Mode, 0)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

KRAE_EVENT_STRUCT* MODULE_hAllocateEvent(MODULE_OBJECT hModule, uint32_t un32Type, uint32_t un32Flags,
                                         void** ppvPayload)
{
    return psAllocate(hModule, un32Type, un32Flags, ppvPayload);
}

KRAE_OBJECT MODULE_hEventHandler(MODULE_OBJECT hModule)
{
    const MODULE_STRUCT* psModule = psValid(hModule);
    return psModule == nullptr ? nullptr : psModule->hEventHandler;
}

BOOLEAN MODULE_bDecoderAdd(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr || hDecoder == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    ModuleLock oLock(hModule);
    // The list exists only after the first vStart, so a decoder added before the task has served
    // event 1 is refused.
    if (!oLock.held() || psModule->hDecoders == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    // Two tasks may ask for one name at once: the second is refused here, under the lock.
    const char* pacNew = DECODER_pacName(hDecoder);
    bool bDuplicate = false;
    vForEachDecoder(psModule,
                    [&](MODULE_DECODER_ENTRY_STRUCT* psListed)
                    {
                        const char* pacListed = DECODER_pacName(psListed->hDecoder);
                        bDuplicate =
                            psListed->hDecoder == hDecoder || (pacNew != nullptr && pacListed != nullptr &&
                                                               std::strcmp(pacNew, pacListed) == 0);
                        // Stops at the first match; going on would let the next entry overwrite
                        // the result.
                        return !bDuplicate;
                    });
    if (bDuplicate)
    {
        return FALSE;
    }
    auto* psEntry = static_cast<MODULE_DECODER_ENTRY_STRUCT*>(
        KRAO_hCreate(MODULE_DECODER_ENTRY_NAME, sizeof(MODULE_DECODER_ENTRY_STRUCT), hModule, 0));
    if (psEntry == nullptr)
    {
        return FALSE;
    }
    psEntry->hDecoder = hDecoder;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListAdd(psModule->hDecoders, &hEntry, psEntry) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psEntry);
        return FALSE;
    }
    // In READY the new decoder would miss the notices of vReadyEntry, so it is told here; in the
    // other states the next ready entry does it. The decoder is listed either way, so the answer
    // stays TRUE even if the notice failed.
    if (psModule->eState == MODULE_STATE_READY && !bTellDecoder(hModule, psModule, hDecoder))
    {
        vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
    }
    return TRUE;
}

KRA_OBJECT MODULE_hFindDecoder(MODULE_OBJECT hModule, const char* pacName)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr || pacName == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    ModuleLock oLock(hModule);
    KRA_OBJECT hFound = KRA_INVALID_OBJECT;
    if (oLock.held())
    {
        vForEachDecoder(psModule,
                        [&](MODULE_DECODER_ENTRY_STRUCT* psEntry)
                        {
                            const char* pacDecoderName = DECODER_pacName(psEntry->hDecoder);
                            if (pacDecoderName != nullptr && std::strcmp(pacDecoderName, pacName) == 0)
                            {
                                hFound = psEntry->hDecoder;
                                return false;
                            }
                            return true;
                        });
    }
    return hFound;
}

uint32_t MODULE_un32DecoderCount(MODULE_OBJECT hModule)
{
    return tReadLocked(hModule, uint32_t{0},
                       [](MODULE_STRUCT* psModule)
                       {
                           uint32_t un32Count = 0;
                           // An unreadable list also gives 0. Code that must know the difference
                           // calls bDecoderCount itself.
                           return bDecoderCount(psModule, &un32Count) ? un32Count : 0;
                       });
}

void MODULE_vProgressSet(MODULE_OBJECT hModule, uint8_t un8Percent, uint32_t un32Detail)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return;
    }
    ModuleLock oLock(hModule);
    // A repeated report with the same values raises no event, so callbacks are not called for
    // unchanged progress.
    if (oLock.held() && (psModule->un8Progress != un8Percent || psModule->un32ProgressDetail != un32Detail))
    {
        psModule->un8Progress = un8Percent;
        psModule->un32ProgressDetail = un32Detail;
        (void)KRAU_un32SetEvents(&psModule->sCallbacks, MODULE_EVENT_PROGRESS);
    }
}

void MODULE_vStatusReportSet(MODULE_OBJECT hModule, const MODULE_STATUS_REPORT_STRUCT* psReport)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr || psReport == nullptr)
    {
        return;
    }
    ModuleLock oLock(hModule);
    if (oLock.held())
    {
        psModule->sStatus = *psReport;
    }
}

BOOLEAN MODULE_bPackageDataSet(MODULE_OBJECT hModule, uint32_t un32Length, const void* pvData)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    // Length 0 without data is a valid empty package: it stores nothing, but still signals the
    // waiting request, which then returns length 0.
    if (psModule == nullptr || (un32Length != 0 && pvData == nullptr))
    {
        return FALSE;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return FALSE;
    }
    vFreePackageData(psModule);
    if (un32Length != 0)
    {
        psModule->pvPackageData = KRAO_hCreate(MODULE_PACKAGE_DATA_NAME, un32Length, KRA_INVALID_OBJECT, 0);
        if (psModule->pvPackageData == nullptr)
        {
            // The earlier data are already gone, the length is 0 and no signal is given, so a
            // waiting request runs into its timeout.
            return FALSE;
        }
        std::memcpy(psModule->pvPackageData, pvData, un32Length);
    }
    // Data and length are in place before the semaphore is given, since the waiting task reads
    // both as soon as it wakes and gets the lock.
    psModule->un32PackageLength = un32Length;
    if (psModule->hPackageSem != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eSemGive(psModule->hPackageSem);
    }
    return TRUE;
}

BOOLEAN MODULE_bRadioContextSet(MODULE_OBJECT hModule, KRA_OBJECT hContext)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return FALSE;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return FALSE;
    }
    psModule->hRadioContext = hContext;
    return TRUE;
}

KRA_OBJECT MODULE_hRadioContext(MODULE_OBJECT hModule)
{
    return tReadLocked(hModule, KRA_INVALID_OBJECT,
                       [](const MODULE_STRUCT* psModule) { return psModule->hRadioContext; });
}

MODULE_VERSION_OBJECT MODULE_hVersion(KRA_OBJECT hModule)
{
    return tReadLocked(hModule, MODULE_VERSION_OBJECT{nullptr},
                       [](const MODULE_STRUCT* psModule) { return psModule->hVersion; });
}

TAG_OBJECT MODULE_hTag(MODULE_OBJECT hModule)
{
    const MODULE_STRUCT* psModule = psValid(hModule);
    // Read without the lock: the tag is set in MODULE_hGet before the task starts and is not
    // changed afterwards. The same holds for the unit below.
    return psModule == nullptr ? nullptr : psModule->hTag;
}

KRA_OBJECT MODULE_hUnit(MODULE_OBJECT hModule)
{
    const MODULE_STRUCT* psModule = psValid(hModule);
    return psModule == nullptr ? KRA_INVALID_OBJECT : psModule->hUnit;
}

void MODULE_vOptionsSet(KRA_OBJECT hModule, BOOLEAN bOptionA, BOOLEAN bOptionB)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return;
    }
    ModuleLock oLock(hModule);
    if (oLock.held())
    {
        // Only the value TRUE switches an option on; any other non-zero value counts as off.
        psModule->un8OptionA = bOptionA == TRUE ? 1 : 0;
        psModule->un8OptionB = bOptionB == TRUE ? 1 : 0;
    }
}

BOOLEAN MODULE_bOptionA(KRA_OBJECT hModule)
{
    return tReadLocked(hModule, BOOLEAN{FALSE},
                       [](const MODULE_STRUCT* psModule) -> BOOLEAN
                       { return psModule->un8OptionA != 0 ? TRUE : FALSE; });
}

namespace
{

// An option gated by a capability bit: the option, but FALSE when the version data are valid and
// the bit is clear.
BOOLEAN bGatedOption(MODULE_OBJECT hModule, bool bOptionB, uint32_t un32Bit)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return FALSE;
    }
    ModuleLock oLock(hModule);
    if (!oLock.held())
    {
        return FALSE;
    }
    const uint8_t un8Option = bOptionB ? psModule->un8OptionB : psModule->un8OptionA;
    uint32_t un32Bits = 0;
    // A clear bit can switch an option off, but a set bit cannot switch one on. With the option at
    // 1, valid data and a clear bit give FALSE; without valid version data the option alone
    // decides and gives TRUE.
    if (MODULE_VERSION_bCapabilityBits(hModule, &un32Bits) == TRUE && (un32Bits & un32Bit) == 0)
    {
        return FALSE;
    }
    return un8Option != 0 ? TRUE : FALSE;
}

} // namespace

BOOLEAN MODULE_bDecoderServicesEnabled(MODULE_OBJECT hModule)
{
    return bGatedOption(hModule, false, MODULE_CAPABILITY_DECODER_SERVICES);
}

BOOLEAN MODULE_bBufferedFavoritesEnabled(MODULE_OBJECT hModule)
{
    return bGatedOption(hModule, true, MODULE_CAPABILITY_BUFFERED_FAVORITES);
}

BOOLEAN MODULE_bEngineeringDataEnabled(MODULE_OBJECT hModule)
{
    uint32_t un32Bits = 0;
    // No option is involved here, so the rule is stricter than in bGatedOption: without valid
    // version data the answer is FALSE.
    return MODULE_VERSION_bCapabilityBits(hModule, &un32Bits) == TRUE &&
                   (un32Bits & MODULE_CAPABILITY_ENGINEERING) != 0
               ? TRUE
               : FALSE;
}

BOOLEAN MODULE_bForwardToDecoders(MODULE_OBJECT hModule, uint32_t un32Type, const void* pvPayload)
{
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = psRadio();
    // The built-in operation ignores the payload, but a registered table may use it, so it is
    // passed on. A table without this operation gives FALSE.
    return psOps->bForwardToDecoders != nullptr ? psOps->bForwardToDecoders(hModule, un32Type, pvPayload)
                                                : FALSE;
}

// =============================================================================================
// The MODULE task
// =============================================================================================

void MODULE_bEventHandler(KRA_OBJECT hModule, KRAE_EVENT_STRUCT* psEvent)
{
    MODULE_STRUCT* psModule = psValid(hModule);
    if (psModule == nullptr)
    {
        return;
    }
    // Held for the whole event, so the methods called below change the module's fields without
    // locking again. Setting state from another task needs the same lock.
    ModuleLock oLock(hModule);
    if (!oLock.held() || psModule->un8TornDown != 0)
    {
        return;
    }
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    // This view fits only the events sent through bPostValue. It is just a cast, and the cases
    // with another payload, or none, do not read through it.
    const auto* psValue = static_cast<const MODULE_VALUE_EVENT_STRUCT*>(pvPayload);
    switch (un32Type)
    {
    case KRAE_EVENT_TYPE_INITIALIZE:
        vStart(hModule, psModule);
        break;
    case KRAE_EVENT_TYPE_LINK_READY:
        vLinkReady(hModule, psModule, psValue->hObject);
        break;
    case KRAE_EVENT_TYPE_LINK_STOPPED:
        // Cleared before the state changes, so nothing later in the shutdown asks the link to stop
        // again.
        psModule->un8LinkRunning = 0;
        vTellUnitDetached(psModule);
        vSetState(hModule, psModule, MODULE_STATE_STOPPED);
        break;
    case KRAE_EVENT_TYPE_CHILDREN_DONE:
        // During a release the decoders are leaving anyway, and a round would bring the link back
        // up through INITIAL.
        if ((psModule->un8Flags & MODULE_FLAG_RELEASING) == 0)
        {
            vDecoderDone(hModule, psModule, psValue->hObject);
        }
        break;
    case KRAE_EVENT_TYPE_SHUTDOWN:
        vStop(hModule, psModule);
        break;
    case KRAE_EVENT_TYPE_RELEASE:
        vRelease(hModule, psModule, static_cast<const MODULE_RELEASE_EVENT_STRUCT*>(pvPayload)->tValue);
        break;
    case KRAE_EVENT_TYPE_NOTIFY:
        (void)KRAU_un32SetEvents(&psModule->sCallbacks, psValue->un32Value);
        break;
    case KRAE_EVENT_TYPE_REMOVE_DECODER:
        vRemoveDecoder(hModule, psModule, psValue->hObject);
        break;
    case KRAE_EVENT_TYPE_ERROR:
        psModule->eErrorCode = static_cast<int32_t>(psValue->un32Value);
        vSetState(hModule, psModule, MODULE_STATE_ERROR);
        break;
    case KRAE_EVENT_TYPE_ATTACH:
        vAttach(hModule, psModule, static_cast<const MODULE_ATTACH_EVENT_STRUCT*>(pvPayload));
        break;
    case KRAE_EVENT_TYPE_UNIT_STOPS:
        // Posted as a separate event instead of stopping at once, so the events already in the
        // queue are served first.
        if (!bPost(hModule, KRAE_EVENT_TYPE_SHUTDOWN, nullptr, 0))
        {
            vEnterError(hModule, psModule, MODULE_ERROR_NOTICE);
        }
        break;
    case KRAE_EVENT_TYPE_TIME:
        vSetTime(static_cast<const MODULE_TIME_EVENT_STRUCT*>(pvPayload));
        break;
    case KRAE_EVENT_TYPE_MODIFY_MASK:
        if (KRAU_bModifyMask(&psModule->sCallbacks, nullptr, nullptr, psValue->un32Value,
                             psValue->un32Second) != TRUE)
        {
            vEnterError(hModule, psModule, MODULE_ERROR_MASK);
        }
        break;
    case KRAE_EVENT_TYPE_GMT_OFFSET_CHANGED:
        vStoreGmtOffset(psModule);
        break;
    case KRAE_EVENT_TYPE_STATUS_MONITOR:
        vStatusMonitor(hModule, psModule, psValue->hObject, psValue->un32Value);
        break;
    default:
        // Types not handled above belong to the radio glue, which gets the whole event and reads
        // the payload itself.
        if (psRadio()->bModuleEventHandler != nullptr)
        {
            (void)psRadio()->bModuleEventHandler(hModule, un32Type, psEvent);
        }
        break;
    }
    (void)KRAU_bNotify(&psModule->sCallbacks);
    // Comes after the callbacks were notified, because vTearDown destroys their list: this way the
    // change to STOPPED can still be reported.
    if (psModule->eState == MODULE_STATE_STOPPED)
    {
        vTearDown(psModule);
    }
}
