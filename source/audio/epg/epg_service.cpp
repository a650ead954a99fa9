// The programme guide service (see epg_service.h).
#include "audio/epg/epg_service.h"

#include <atomic>
#include <cstring>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_files.h"
#include "core/kra.h"
#include "core/kra_object.h"

namespace
{

// The one guide service of the process (the parser's callbacks record is process-wide).
std::atomic<EPG_SERVICE_STRUCT*> g_psGuide{nullptr};

// The private event's argument area.
typedef struct
{
    uint32_t un32Code;  // EPG_PRIVATE_...
    uint32_t un32Value; // EPG_REPLAY_... for EPG_PRIVATE_REPLAY_DONE
} EPG_PRIVATE_EVENT_STRUCT;

// What EPG_bNotifyDecoder is handed by the decoder walk.
typedef struct
{
    EPG_SERVICE_STRUCT* psService; // the guide
    uint32_t un32Code;             // EPG_DECODER_...
    BOOLEAN bPosted;               // cleared when an event could not be posted
} EPG_NOTIFY_STRUCT;

EPG_SERVICE_STRUCT* psOf(void* pvService)
{
    return static_cast<EPG_SERVICE_STRUCT*>(pvService);
}

// The pointer is compared with g_psGuide before the manager is asked, so a null, stale or foreign
// handle is turned away without being passed on. The match lasts until vStateChange clears
// g_psGuide at the stopped state.
bool bValid(EPG_SERVICE_OBJECT hService)
{
    return hService != nullptr && hService == g_psGuide.load() && DATA_bIsValidService(hService) == TRUE;
}

BOOLEAN bManagerTrue(void* /*pvArg*/)
{
    return DATA_bTrue();
}

// Only the first handler does work for the guide; the other two slots just answer with the
// manager's own DATA_bTrue.
constexpr DATA_STATE_HANDLERS_STRUCT ksHandlers = {EPG_bReady, bManagerTrue, bManagerTrue};

// The payload carries the service's address as a plain integer and holds no reference to it, so
// the receiver has to check it against the live guide before using it. False means that nothing
// reached the decoder.
bool bPostToDecoder(void* pvDecoder, uint32_t un32Code, EPG_SERVICE_STRUCT* psService)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(static_cast<DECODER_OBJECT>(pvDecoder),
                                                        DECODER_EVENT_TYPE_GUIDE, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    auto* psPayload = static_cast<DECODER_GUIDE_PAYLOAD*>(pvPayload);
    psPayload->un32Code = un32Code;
    psPayload->tGuide = reinterpret_cast<uintptr_t>(psService);
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// The decoder walk's visit: codes 0..2 go on (the flag tells whether every post succeeded).
BOOLEAN EPG_bNotifyDecoder(void* pvDecoder, void* pvArg)
{
    auto* psNotify = static_cast<EPG_NOTIFY_STRUCT*>(pvArg);
    if (psNotify->un32Code > EPG_DECODER_REFRESH)
    {
        psNotify->bPosted = FALSE;
        return FALSE;
    }
    // A failed post only clears the flag. The walk still goes on, so one decoder without a free
    // event does not keep the others from being told.
    if (!bPostToDecoder(pvDecoder, psNotify->un32Code, psNotify->psService))
    {
        psNotify->bPosted = FALSE;
    }
    return TRUE;
}

// Gate for live data and for new decoders. Being ready is not enough: the replay of the stored
// files must have ended too, otherwise live access units would be parsed while the loader is still
// replaying, and no stop may be pending.
bool bOpen(const EPG_SERVICE_STRUCT* psService)
{
    return DATA_eServiceState(const_cast<EPG_SERVICE_STRUCT*>(psService)) == DATA_STATE_READY &&
           psService->un8HistoryLoaded == 1 && psService->un8StopRequested == 0;
}

// Everything the ready handler made, in reverse.
void vTearDown(EPG_SERVICE_STRUCT* psService)
{
    // The loader goes first because its task replays into the parser and the grid, and destroying
    // it waits for that task to end. The parser goes before the grid because its callbacks build
    // schedules in the grid. Pointers and state are reset, so a second call or a later EPG_bReady
    // finds a clean start.
    EPG_vDestroyLoader(psService);
    psService->un32LoaderState = EPG_LOADER_NONE;
    if (psService->hParser != nullptr)
    {
        EPG1_vDestroy(psService->hParser);
        psService->hParser = nullptr;
    }
    EPG_vDestroyGrid(psService->psGrid);
    psService->psGrid = nullptr;
}

void vPrivateEvent(EPG_SERVICE_STRUCT* psService, const EPG_PRIVATE_EVENT_STRUCT* psEvent)
{
    if (psEvent->un32Code == EPG_PRIVATE_STOP)
    {
        psService->un8StopRequested = 1;
        // While a replay runs the restart has to wait. The abort is only requested here, and the
        // loader's EPG_PRIVATE_REPLAY_DONE then comes back to this function, whose last step does
        // the restart because un8StopRequested is set. With no replay running there is nothing to
        // wait for.
        if (psService->un32LoaderState == EPG_LOADER_RUNNING)
        {
            EPG_vAbortLoader(psService);
            return;
        }
        DATA_bRestartService(psService);
        return;
    }
    // A replay result counts only while the state is EPG_LOADER_RUNNING, so a late or repeated one
    // changes nothing.
    if (psEvent->un32Code != EPG_PRIVATE_REPLAY_DONE || psService->un32LoaderState != EPG_LOADER_RUNNING)
    {
        return;
    }
    // A failed replay has removed the stored files, so the guide starts receiving afresh.
    const bool bEnded = psEvent->un32Value == EPG_REPLAY_SUCCESS || psEvent->un32Value == EPG_REPLAY_FAILED;
    // The value alone does not decide. If a stop was requested just as the replay finished, the
    // value may say success while the abort request is already set; the guide then stays closed
    // and no decoder is attached.
    if (bEnded && EPG_bLoaderAbort(psService) != TRUE)
    {
        // From here on bOpen lets access units through. Decoders added during the replay got no
        // attach event at that time, so all of them are told now.
        psService->un8HistoryLoaded = 1;
        EPG_vNotifyDecoders(psService, EPG_DECODER_ATTACH);
    }
    // The abort request may be cleared only after the test above has read it.
    EPG_vClearLoaderAbort(psService);
    psService->un32LoaderState = EPG_LOADER_IDLE;
    if (psService->un8StopRequested == 1)
    {
        DATA_bRestartService(psService);
    }
}

void vStateChange(EPG_SERVICE_STRUCT* psService, const DATA_STATE_CHANGE_STRUCT* psChange)
{
    // The manager runs the handlers in ksHandlers through this call, EPG_bReady among them. The
    // application's list is notified only when the call reports TRUE.
    if (DATA_bHandleStateChange(psService, psChange, &ksHandlers, psService) == TRUE)
    {
        KRAU_un32SetEvents(&psService->sChanges, EPG_CHANGE_STATE);
        KRAU_bNotify(&psService->sChanges);
    }
    if (psChange->un32New != DATA_STATE_STOPPED)
    {
        return;
    }
    // The order matters at the stopped state: events are suppressed first, then the parts are
    // destroyed, then the list itself. g_psGuide is released last, so EPG_hStart cannot begin a
    // new guide while the old parser still exists.
    KRAU_un32SuppressEvents(&psService->sChanges, 0x7);
    vTearDown(psService);
    KRAU_vDestroy(&psService->sChanges);
    // A copy is needed because a failed compare-exchange overwrites its expected value. The
    // exchange clears the pointer only if it still names this service.
    EPG_SERVICE_STRUCT* psExpected = psService;
    g_psGuide.compare_exchange_strong(psExpected, nullptr);
}

} // namespace

BOOLEAN EPG_bIsLiveGuide(EPG_SERVICE_OBJECT hService)
{
    return bValid(hService) ? TRUE : FALSE;
}

void EPG_vNotifyDecoders(EPG_SERVICE_STRUCT* psService, uint32_t un32Code)
{
    EPG_NOTIFY_STRUCT sNotify = {psService, un32Code, TRUE};
    DATA_bIterateDecoders(psService, nullptr, EPG_bNotifyDecoder, &sNotify);
}

// ---------------------------------------------------------------------------------------------
// The data service
// ---------------------------------------------------------------------------------------------

void EPG_vServiceCallback(DATA_MANAGER_STRUCT* /*psManager*/, uint32_t un32Event, void* pvData,
                          void* pvService)
{
    EPG_SERVICE_STRUCT* psService = psOf(pvService);
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
        vStateChange(psService, static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData));
        break;
    case DATA_EVENT_PAYLOAD:
        // An access unit that arrives before the replay has ended, or after a stop request, is
        // dropped unparsed. The payload is freed in either case, as this callback owns it.
        if (bOpen(psService) && psService->hParser != nullptr)
        {
            EPG1_eProcessAu(psService->hParser, static_cast<OSAL_BUFFER_OBJECT>(pvData), nullptr, nullptr);
        }
        DATA_vFreePayload(static_cast<OSAL_BUFFER_OBJECT>(pvData));
        break;
    case DATA_EVENT_DECODER_ADDED:
        // A decoder that comes too early is still subscribed below, so the notification at the end
        // of the replay reaches it.
        if (bOpen(psService))
        {
            bPostToDecoder(pvData, EPG_DECODER_ATTACH, psService);
        }
        DATA_bSubscribeDecoder(psService, pvData);
        break;
    case DATA_EVENT_DECODER_REMOVED:
        // A null decoder stands for all of them, hence the walk. The detach is sent whether or not
        // the guide is open.
        if (pvData != nullptr)
        {
            bPostToDecoder(pvData, EPG_DECODER_DETACH, psService);
        }
        else
        {
            EPG_vNotifyDecoders(psService, EPG_DECODER_DETACH);
        }
        break;
    case DATA_EVENT_PRIVATE:
        vPrivateEvent(psService, static_cast<const EPG_PRIVATE_EVENT_STRUCT*>(pvData));
        break;
    default: // the timer, though registered, and anything else
        break;
    }
}

// Builds grid, parser and loader in the order of their dependence, then starts the replay. A grid
// or parser that exists already is kept, so the handler can run again after a partial failure.
// TRUE means that the replay was posted, not that the guide is open; that follows with
// EPG_PRIVATE_REPLAY_DONE.
BOOLEAN EPG_bReady(void* pvService)
{
    EPG_SERVICE_STRUCT* psService = psOf(pvService);
    // With a stop pending nothing is built, and TRUE lets the state change go on.
    if (psService->un8StopRequested == 1)
    {
        return TRUE;
    }
    if (psService->psGrid == nullptr)
    {
        psService->psGrid = EPG_psCreateGrid(KRA_pacDataPath(), psService->un8SegmentCount);
        if (psService->psGrid == nullptr)
        {
            return FALSE;
        }
    }
    if (psService->hParser == nullptr)
    {
        psService->hParser =
            EPG1_hCreate(EPG_psCallbacks(psService), psService->un8SegmentCount, EPG_PARSER_START_OPTIONS);
        if (psService->hParser == nullptr)
        {
            vTearDown(psService);
            return FALSE;
        }
    }
    if (EPG_bCreateLoader(psService) != TRUE)
    {
        // Grid and parser stay in place here and after a failed post below; a later call reuses
        // them, or vTearDown frees them at the stopped state.
        psService->un32LoaderState = EPG_LOADER_NONE;
        return FALSE;
    }
    psService->un32LoaderState = EPG_LOADER_IDLE;
    if (EPG_bPostReplay(psService) != TRUE)
    {
        EPG_vDestroyLoader(psService);
        psService->un32LoaderState = EPG_LOADER_NONE;
        return FALSE;
    }
    // vPrivateEvent ignores the loader's result unless this state is set, and EPG_PRIVATE_STOP
    // uses it to choose between aborting and restarting at once.
    psService->un32LoaderState = EPG_LOADER_RUNNING;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The interface
// ---------------------------------------------------------------------------------------------

EPG_SERVICE_OBJECT EPG_hStart(const char* pacDevice, uint16_t un16Segments, uint32_t un32Mask,
                              KRAU_CALLBACK tnCallback, void* pvUser,
                              const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_SERVICE_SETTINGS_STRUCT sSettings = {};
    // The options are read only to check them: a set that the manager refuses ends the start, and
    // the settings are freed at once without being used further on.
    if (DATA_bReadServiceOptions(0, psOptions, &sSettings) != TRUE)
    {
        return nullptr;
    }
    DATA_vFreeServiceOptions(&sSettings);
    // An early way out that avoids creating a service for nothing. It does not settle a race
    // between two callers; the compare-exchange below does.
    if (g_psGuide.load() != nullptr)
    {
        return nullptr;
    }
    DATA_REGISTRATION_STRUCT sRecord;
    DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = pacDevice;
    sRecord.pacServiceName = EPG_SERVICE_NAME;
    sRecord.un32PrivateSize = sizeof(EPG_SERVICE_STRUCT);
    sRecord.tDsi = EPG_DSI;
    sRecord.bAllDmis = 1;
    sRecord.bNeedsTime = 0;
    sRecord.un32AuBufferSize = EPG_AU_BUFFER_BYTES;
    sRecord.un32EventMask = EPG_EVENT_MASK;
    sRecord.vEventCallback = EPG_vServiceCallback;
    EPG_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    if (hService == nullptr)
    {
        return nullptr;
    }
    EPG_SERVICE_STRUCT* psService = psOf(hService);
    if (un16Segments == 0)
    {
        DATA_vDestroyService(hService);
        return nullptr;
    }
    EPG_SERVICE_STRUCT* psNone = nullptr;
    // Claims the single guide slot in one atomic step. Of two callers that both passed the earlier
    // test, one wins and the other destroys the service it has just made.
    if (!g_psGuide.compare_exchange_strong(psNone, psService))
    {
        DATA_vDestroyService(hService);
        return nullptr;
    }
    // The limit is tested on the 16-bit value before narrowing: 7 stays 7 and 8 or 300 gives
    // EPG_MAX_SEGMENTS, while a bare cast would turn 256 into 0. These fields must be set before
    // DATA_bStart, because the service callback and EPG_bReady read them.
    psService->un8SegmentCount = un16Segments > 7 ? EPG_MAX_SEGMENTS : static_cast<uint8_t>(un16Segments);
    psService->un8StopRequested = 0;
    psService->un8HistoryLoaded = 0;
    psService->un32LoaderState = EPG_LOADER_NONE;
    // Without an application callback the list is still made (and the init reports FALSE).
    const BOOLEAN bListed = KRAU_bInitialize(&psService->sChanges, hService, 0, un32Mask, tnCallback, pvUser);
    // A FALSE from the list counts as a failure only when a callback was given. In that case the
    // service is not started at all, as the second operand is skipped.
    if ((bListed != TRUE && tnCallback != nullptr) || DATA_bStart(hService) != TRUE)
    {
        KRAU_vDestroy(&psService->sChanges);
        // The slot is released before the service is destroyed, so bValid cannot match a handle
        // whose service is gone.
        g_psGuide.store(nullptr);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

// Only posts a request and returns; the guide goes down later, by way of vPrivateEvent and the
// state changes. If no event can be allocated, the guide keeps running.
void EPG_vStop(EPG_SERVICE_OBJECT hService)
{
    if (!bValid(hService))
    {
        return;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateServiceEvent(hService, &pvArea);
    if (psEvent == nullptr)
    {
        return;
    }
    auto* psPrivate = static_cast<EPG_PRIVATE_EVENT_STRUCT*>(pvArea);
    psPrivate->un32Code = EPG_PRIVATE_STOP;
    psPrivate->un32Value = 0;
    KRAE_bPostEvent(psEvent);
}

KRA_RETURN_CODE_ENUM EPG_eIterateEvents(EPG_SERVICE_OBJECT hService, EPG_WALK_FUNCTION bFunction,
                                        void* pvArgument, const EPG_FILTER_STRUCT* psFilter)
{
    if (!bValid(hService) || bFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psOf(hService)->psGrid;
    // The grid is null until EPG_bReady has made it, and the guard then reports that it holds
    // nothing. The lock is kept for the whole walk, so bFunction runs under it and should be
    // brief, since schedule building waits meanwhile.
    EpgGridLock sLock(psGrid);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    return EPG_eWalkSchedule(psGrid->psCurrent, psFilter, bFunction, pvArgument);
}

namespace
{

void vStatusOf(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule, uint8_t un8Segments,
               EPG_SCHEDULE_STATUS_STRUCT* psStatus)
{
    *psStatus = {};
    psStatus->un8SegmentCount = un8Segments;
    // Every entry starts as waiting, so entries beyond the schedule's own count keep a defined
    // value. With 3 segments, entries 0 to 2 are copied below and the rest stay waiting. Without a
    // schedule the service's segment count is reported and version, day and state are 0.
    for (uint32_t& rState : psStatus->aun32SegmentStates)
    {
        rState = EPG_SEGMENT_WAITING;
    }
    if (psSchedule == nullptr)
    {
        return;
    }
    psStatus->un8Version = EPG_un8Version(psSchedule);
    psStatus->un16Day = EPG_un16Day(psSchedule);
    psStatus->un32State = psSchedule->un32State;
    psStatus->un8SegmentCount = psSchedule->un8SegmentCount;
    for (uint8_t un8S = 0; un8S < psSchedule->un8SegmentCount; ++un8S)
    {
        psStatus->aun32SegmentStates[un8S] = psSchedule->pun32SegmentStates[un8S];
    }
}

} // namespace

KRA_RETURN_CODE_ENUM EPG_eScheduleStatus(EPG_SERVICE_OBJECT hService, EPG_SCHEDULE_STATUS_STRUCT* psCurrent,
                                         EPG_SCHEDULE_STATUS_STRUCT* psReceiving)
{
    if ((psCurrent == nullptr && psReceiving == nullptr) || !bValid(hService))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    EPG_SERVICE_STRUCT* psService = psOf(hService);
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psService->psGrid;
    EpgGridLock sLock(psGrid);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    const EPG_SCHEDULE_ROOT_STRUCT* psBeingReceived =
        psGrid->psReceiving != nullptr ? psGrid->psReceiving->psSchedule : nullptr;
    if (psCurrent != nullptr)
    {
        // The schedule being received can also be the current one, as happens when there was no
        // other to show. It is then reported only as the one being received, and psCurrent gets
        // the empty status.
        vStatusOf(psGrid->psCurrent == psBeingReceived ? nullptr : psGrid->psCurrent,
                  psService->un8SegmentCount, psCurrent);
    }
    if (psReceiving != nullptr)
    {
        vStatusOf(psBeingReceived, psService->un8SegmentCount, psReceiving);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Reads the parser's options, changes the one incremental bit and writes them back, so other bits
// survive: switching off from EPG_PARSER_DONE_OPTIONS keeps the mark for a complete schedule.
KRA_RETURN_CODE_ENUM EPG_eSetIncrementalUpdates(EPG_SERVICE_OBJECT hService, BOOLEAN bOn)
{
    if (!bValid(hService))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    EPG_SERVICE_STRUCT* psService = psOf(hService);
    EPG1_PARSER_OBJECT hParser = nullptr;
    uint32_t un32Options = 0;
    {
        EpgGridLock sLock(psService->psGrid);
        if (!sLock.bHeld())
        {
            return KRA_RETURN_CODE_INVALID_OBJECT;
        }
        hParser = psService->hParser;
        if (EPG1_eGetOptions(hParser, &un32Options) != EPG1_RESULT_OK)
        {
            return KRA_RETURN_CODE_NOT_READY;
        }
    }
    // The parser is set outside the grid lock: the parser's lock comes first wherever both are held.
    un32Options =
        bOn == TRUE ? (un32Options | EPG1_OPTION_INCREMENTAL) : (un32Options & ~EPG1_OPTION_INCREMENTAL);
    return EPG1_eSetOptions(hParser, un32Options) == EPG1_RESULT_OK ? KRA_RETURN_CODE_SUCCESS
                                                                    : KRA_RETURN_CODE_NOT_READY;
}

// The service is reached through the event's channel, so no handle is needed. Slot and text number
// are looked up in the current schedule's texts, so they must come from an event of that schedule.
BOOLEAN EPG_bGetText(EPG_EVENT_OBJECT hEvent, uint32_t un32Slot, uint32_t un32Text, STRING_OBJECT hString)
{
    if (hEvent == nullptr || hEvent->psChannel == nullptr || un32Text == EPG_NO_TEXT)
    {
        return FALSE;
    }
    auto* psService = static_cast<EPG_SERVICE_STRUCT*>(hEvent->psChannel->hService);
    if (psService == nullptr)
    {
        return FALSE;
    }
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld() || psService->psGrid->psCurrent == nullptr)
    {
        return FALSE;
    }
    return EPG_FILES_bGetText(psService->psGrid->psFiles, psService->psGrid->psCurrent->hTexts, un32Slot,
                              un32Text, hString);
}

// The entries are positional and must follow the order of EPG_INTERFACE_STRUCT. State and error
// code go straight to the manager, without the bValid check.
const EPG_INTERFACE_STRUCT EPG_INTERFACE = {
    EPG_hStart,         EPG_vStop,           DATA_eServiceState,        DATA_eServiceErrorCode,
    EPG_eIterateEvents, EPG_eScheduleStatus, EPG_eSetIncrementalUpdates};
