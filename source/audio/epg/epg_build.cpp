// The programme guide's schedule grid, its processing descriptor and the parser's callbacks that
// build the schedule being received and store it in files (see epg_service.h).
#include <cstring>

#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_files.h"
#include "audio/epg/epg_service.h"
#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

constexpr const char* kacGridName = "EPG:MGR:ScheduleGrid";
constexpr const char* kacDirPathName = "EPG:MGR:ScheduleGrid:DirPath";
constexpr const char* kacDescriptorName = "EPG:MGR:ProcDescriptor";
// Held in un8CurrentSegment while no record has been taken. It differs from the segments the guide
// uses, so the first record counts as a segment change and EPG_bAddEvent sets the clock.
constexpr uint8_t kun8NoSegment = 255;

EPG_SERVICE_STRUCT* psOf(void* pvUser)
{
    return static_cast<EPG_SERVICE_STRUCT*>(pvUser);
}

// Midnight of a segment's day in OSAL seconds; days are counted in 64 bits so a late day cannot
// wrap before the value is cut to the clock's width.
uint32_t un32DayStart(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule, uint32_t un32Segment)
{
    // With day 19000 and segment 2 this gives 19002 * 86400 = 1641772800, the midnight that starts
    // the third day of the schedule.
    const uint64_t un64Day = static_cast<uint64_t>(EPG_un16Day(psSchedule)) + un32Segment;
    return static_cast<uint32_t>(un64Day * EPG_SECONDS_PER_DAY);
}

// The file callbacks act only for a ready service with its history loaded and no stop asked for.
bool bFilesGate(EPG_SERVICE_STRUCT* psService)
{
    // The three conditions are read together under the service's lock, but the answer is only a
    // snapshot, as the lock is released before the caller acts on it.
    if (DATA_bLock(psService) != TRUE)
    {
        return false;
    }
    const bool bOpen = DATA_eServiceState(psService) == DATA_STATE_READY &&
                       psService->un8HistoryLoaded == 1 && psService->un8StopRequested == 0;
    DATA_vUnlock(psService);
    return bOpen;
}

// Runs a file step under the grid lock with the descriptor made when missing.
template <typename F> auto tWithDescriptor(EPG_SERVICE_STRUCT* psService, bool bGated, F tStep)
{
    using Result = decltype(tStep(static_cast<EPG_PROC_DESCRIPTOR_STRUCT*>(nullptr)));
    // The gate is tested before the grid lock is taken, so the service's lock and the grid's are
    // not nested here. A refusal gives the step's zero value, the same as a lock or descriptor
    // that cannot be had.
    if (psService == nullptr || (bGated && !bFilesGate(psService)))
    {
        return Result{};
    }
    // Held until the function returns, so the step and the making of its result both run under the
    // lock.
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld())
    {
        return Result{};
    }
    EPG_PROC_DESCRIPTOR_STRUCT* psDescriptor = EPG_psDescriptor(psService);
    if (psDescriptor == nullptr)
    {
        return Result{};
    }
    // The step may destroy the descriptor, as vSegmentComplete does through EPG_vScheduleChange,
    // so psDescriptor must not be used after this call.
    return tStep(psDescriptor);
}

// Airings of a new or repeated programme (step 4 of the building).
bool bAddAirings(EPG_PROC_DESCRIPTOR_STRUCT* psDescriptor, const EPG1_EVENT_RECORD_STRUCT* psRecord,
                 EPG_EVENT_OBJECT hEvent)
{
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psDescriptor->psSchedule;
    EPG_CHANNEL_STRUCT* psChannel = psDescriptor->psCurrentChannel;
    const uint32_t un32DayStart0 = un32DayStart(psSchedule, psRecord->un8Segment);
    uint32_t un32T = hEvent->sForm.un32Start;
    // Runs once more than there are airings. Pass 0 handles the repeats of the programme's own
    // start, and each later pass those of the airing that the pass before it added. With two
    // airings, passes 0 and 1 each end by adding one and pass 2 adds repeats only.
    for (uint32_t un32I = 0; un32I <= psRecord->un8AiringCount; ++un32I)
    {
        if (psRecord->un8RepeatMask != 0 && psRecord->un8Segment < psSchedule->un8SegmentCount)
        {
            const uint32_t un32Days = psSchedule->un8SegmentCount - psRecord->un8Segment;
            // Bit K - 1 of the mask stands for K days later. In segment 2 of 8, un32Days is 6, so
            // bits 0 to 5 count; a mask of 5 (bits 0 and 2) adds airings one and three days after
            // un32T. The limit of 8 is the width of the mask.
            for (uint32_t un32K = 1; un32K <= un32Days && un32K <= 8; ++un32K)
            {
                if ((psRecord->un8RepeatMask & (1u << (un32K - 1))) != 0 &&
                    EPG_CHANNEL_bAddAiring(psChannel, hEvent, un32T + un32K * EPG_SECONDS_PER_DAY) != TRUE)
                {
                    return false;
                }
            }
        }
        if (un32I < psRecord->un8AiringCount)
        {
            // The record gives airings as seconds from midnight of its segment's day, not from the
            // programme's start: 3600 is 01:00 whatever un32Start is. The new un32T is then the
            // base for the repeats of the next pass.
            un32T = un32DayStart0 + psRecord->pun32Airings[un32I];
            if (EPG_CHANNEL_bAddAiring(psChannel, hEvent, un32T) != TRUE)
            {
                return false;
            }
        }
    }
    return true;
}

// The fields kinds 1 and 2 take from the record when given.
void vUpdateFields(EPG_EVENT_OBJECT hEvent, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    EPG_EVENT_FORM_STRUCT& rForm = hEvent->sForm;
    // The programme id is taken whatever its value. Each field below has its own "not given"
    // value, and finding it leaves what the event already holds.
    rForm.un32ProgrammeId = psRecord->un32ProgrammeId;
    if (psRecord->un16Flags != EPG1_FLAGS_NOT_GIVEN)
    {
        rForm.un16Flags = psRecord->un16Flags;
    }
    if (psRecord->un32RecordingOption != 0)
    {
        rForm.un32RecordingOption = psRecord->un32RecordingOption;
    }
    if (psRecord->un32ProgrammeDescription != EPG_NO_TEXT)
    {
        rForm.un32ProgrammeDescription = psRecord->un32ProgrammeDescription;
        // Changes only along with the description. bRepeat gives a copy the new un32Segment but
        // leaves this one alone, so the description's segment has to be kept apart from the
        // event's.
        rForm.un32DescriptionSegment = psRecord->un8Segment;
    }
    if (psRecord->un16Attributes != 0xFFFF)
    {
        rForm.un16Attributes = psRecord->un16Attributes;
    }
}

// Builds the event completely before the channel gets it: fields, then times from the clock, then
// topics. Up to EPG_CHANNEL_bAddEvent a failure destroys the event here; afterwards it is the
// channel's. The clock moves only when the whole record has been taken.
bool bNewProgramme(EPG_PROC_DESCRIPTOR_STRUCT* psD, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    EPG_EVENT_OBJECT hEvent = EPG_EVENT_hCreate(psD->psCurrentChannel);
    if (hEvent == nullptr)
    {
        return false;
    }
    EPG_EVENT_FORM_STRUCT& rForm = hEvent->sForm;
    rForm.un32Segment = psRecord->un8Segment;
    rForm.un32DescriptionSegment = psRecord->un8Segment;
    rForm.n16ServiceId = psRecord->n16ServiceId;
    rForm.un32SeriesId = psRecord->un32SeriesId;
    rForm.un32ProgrammeId = psRecord->un32ProgrammeId;
    rForm.un16Flags = psRecord->un16Flags;
    rForm.un32RecordingOption = psRecord->un32RecordingOption;
    rForm.un32ShortName = psRecord->un32ShortName;
    rForm.un32LongName = psRecord->un32LongName;
    rForm.un32SeriesDescription = psRecord->un32SeriesDescription;
    rForm.un32ProgrammeDescription = psRecord->un32ProgrammeDescription;
    rForm.un16Attributes = psRecord->un16Attributes;
    uint32_t un32Duration = 0;
    // The duration is worked out against the clock, so the clock must already stand at this
    // programme's start, where the previous record of the channel left it.
    if (EPG_bDuration(psRecord->un32DurationCode, psRecord->un32Duration, psD->un32Clock, &un32Duration) !=
        TRUE)
    {
        EPG_EVENT_vDestroy(hEvent);
        return false;
    }
    rForm.un32Start = psD->un32Clock;
    // With the clock at 01:00 and a duration of 1800 the programme runs from 01:00 to 01:30, and
    // the clock is moved to 01:30 below for the next record.
    rForm.un32End = psD->un32Clock + un32Duration;
    for (uint8_t un8T = 0; un8T < psRecord->un8TopicCount; ++un8T)
    {
        if (EPG_bAddTopic(psD->psSchedule, hEvent, psRecord->pun16Topics[un8T]) != TRUE)
        {
            EPG_EVENT_vDestroy(hEvent);
            return false;
        }
    }
    if (EPG_CHANNEL_bAddEvent(psD->psCurrentChannel, hEvent) != TRUE)
    {
        EPG_EVENT_vDestroy(hEvent);
        return false;
    }
    // The channel's list now refers to the event, so a failure here must not destroy it. Airings
    // added before the failure stay too.
    if (!bAddAirings(psD, psRecord, hEvent))
    {
        return false;
    }
    psD->un32Clock += un32Duration;
    return true;
}

// Changes the event found at the clock in place. Nothing is created, so there is nothing to undo
// on failure; with no event at that time the record is refused and the clock stays.
bool bUpdateOnAir(EPG_PROC_DESCRIPTOR_STRUCT* psD, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    EPG_EVENT_OBJECT hEvent = EPG_CHANNEL_hEventAt(psD->psCurrentChannel, psD->un32Clock);
    if (hEvent == nullptr)
    {
        return false;
    }
    vUpdateFields(hEvent, psRecord);
    // A count of 0 means that the record gives no topics, and the event keeps those it has.
    if (psRecord->un8TopicCount != 0 &&
        EPG_bReplaceTopics(psD->psSchedule, hEvent, psRecord->un8TopicCount, psRecord->pun16Topics) != TRUE)
    {
        return false;
    }
    if (psRecord->un32DurationCode == EPG1_DURATION_NOT_GIVEN)
    {
        // Without a duration the event keeps its times, and the clock steps over its present
        // length. For an event from 01:00 to 01:30 that is 1800 seconds, which brings a clock at
        // its start to its end.
        psD->un32Clock += hEvent->sForm.un32End - hEvent->sForm.un32Start;
        return true;
    }
    uint32_t un32Duration = 0;
    if (EPG_bDuration(psRecord->un32DurationCode, psRecord->un32Duration, psD->un32Clock, &un32Duration) !=
        TRUE)
    {
        return psRecord->un8TopicCount != 0;
    }
    psD->un32Clock += un32Duration;
    // The new end is counted from the clock and the start is kept, so the event ends exactly where
    // the next record of the channel begins.
    hEvent->sForm.un32End = psD->un32Clock;
    return true;
}

// Makes a further event of a series already in this channel: the series' first event is copied to
// the clock, then the fields, topics and duration that the record gives replace the copied ones.
// Until the channel takes the copy, each failure destroys it here.
bool bRepeat(EPG_PROC_DESCRIPTOR_STRUCT* psD, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    EPG_EVENT_OBJECT hCopy =
        EPG_EVENT_hCopy(EPG_CHANNEL_hFirstOfSeries(psD->psCurrentChannel, psRecord->un32SeriesId),
                        psD->psCurrentChannel, psD->un32Clock);
    if (hCopy == nullptr)
    {
        return false;
    }
    // The copy belongs to the segment of the record that asked for it, not to the one its original
    // came in.
    hCopy->sForm.un32Segment = psRecord->un8Segment;
    vUpdateFields(hCopy, psRecord);
    if (psRecord->un8TopicCount != 0 &&
        EPG_bReplaceTopics(psD->psSchedule, hCopy, psRecord->un8TopicCount, psRecord->pun16Topics) != TRUE)
    {
        EPG_EVENT_vDestroy(hCopy);
        return false;
    }
    if (psRecord->un32DurationCode != EPG1_DURATION_NOT_GIVEN)
    {
        uint32_t un32Duration = 0;
        if (EPG_bDuration(psRecord->un32DurationCode, psRecord->un32Duration, psD->un32Clock,
                          &un32Duration) != TRUE)
        {
            EPG_EVENT_vDestroy(hCopy);
            return false;
        }
        // Only a given duration changes the end; otherwise the length that came with the copy
        // stands and un32Length picks it up below.
        hCopy->sForm.un32End = hCopy->sForm.un32Start + un32Duration;
    }
    const uint32_t un32Length = hCopy->sForm.un32End - hCopy->sForm.un32Start;
    if (EPG_CHANNEL_bAddEvent(psD->psCurrentChannel, hCopy) != TRUE)
    {
        EPG_EVENT_vDestroy(hCopy);
        return false;
    }
    // The clock may move before the airings are added, because bAddAirings starts from the copy's
    // own un32Start and never reads the clock.
    psD->un32Clock += un32Length;
    return bAddAirings(psD, psRecord, hCopy);
}

// The previous day's programme of the service that runs past midnight into the new day, copied
// for the current channel; null when there is none or the current schedule is not another day's.
EPG_EVENT_OBJECT hMidnightEvent(EPG_SCHEDULE_GRID_STRUCT* psGrid, int16_t n16ServiceId, uint32_t un32Time)
{
    EPG_PROC_DESCRIPTOR_STRUCT* psD = psGrid->psReceiving;
    EPG_SCHEDULE_ROOT_STRUCT* psCurrent = psGrid->psCurrent;
    // Both tests are needed. The two pointers are equal when EPG_psDescriptor made the received
    // schedule current for want of another, and two separate schedules can still be of the same
    // day, as one made on demand starts with the current one's version word.
    if (psCurrent == nullptr || psD == nullptr || psCurrent == psD->psSchedule ||
        EPG_un16Day(psCurrent) == EPG_un16Day(psD->psSchedule))
    {
        return nullptr;
    }
    // un32Time is the end of the gap, which is where the old programme stops. If the new day opens
    // with a gap of 5400 seconds, the event looked for ends at 01:30.
    EPG_EVENT_OBJECT hOld = EPG_CHANNEL_hEventEndingAt(EPG_psFindChannel(psCurrent, n16ServiceId), un32Time);
    if (hOld == nullptr)
    {
        return nullptr;
    }
    // The copy keeps its old start, which may lie before midnight, so that the programme retains
    // its full length.
    return EPG_EVENT_hCopy(hOld, psD->psCurrentChannel, hOld->sForm.un32Start);
}

// Carries the previous day's programme into the midnight file (step 5 of the building).
void vCarryOverMidnight(EPG_SCHEDULE_GRID_STRUCT* psGrid, int16_t n16ServiceId, uint32_t un32Time)
{
    // The copy is only a carrier: it is written to the midnight file and destroyed at the end. The
    // event reaches the new schedule later, when bMidnightRecord reads it back.
    EPG_EVENT_OBJECT hCopy = hMidnightEvent(psGrid, n16ServiceId, un32Time);
    if (hCopy == nullptr)
    {
        return;
    }
    // Works on the form before it is written, so the file gets the form as this call leaves it.
    EPG_vCarryTexts(psGrid->psFiles, &hCopy->sForm);
    // Topics go to the file as ids, since the topic objects belong to the old schedule;
    // bMidnightRecord adds them to the new one by id. The array has room for as many as un8Topics
    // can count, and topics beyond 255 are left out.
    uint16_t aun16Topics[UINT8_MAX] = {};
    uint8_t un8Topics = 0;
    if (hCopy->psTopics != nullptr)
    {
        void* pvTopic = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hCopy->psTopics->hTopics, &pvTopic);
             hEntry != nullptr && un8Topics < UINT8_MAX; hEntry = OSAL_hLinkedListNext(hEntry, &pvTopic))
        {
            aun16Topics[un8Topics++] = static_cast<EPG_TOPIC_OBJECT>(pvTopic)->un16Id;
        }
    }
    EPG_bAppendMidnight(psGrid->psFiles, &hCopy->sForm, un8Topics, aun16Topics);
    EPG_EVENT_vDestroy(hCopy);
}

// One carried-over event read back from the midnight file.
BOOLEAN bMidnightRecord(void* pvArg, const EPG_EVENT_FORM_STRUCT* psForm, uint8_t un8Topics,
                        const uint16_t* pun16Topics)
{
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = static_cast<EPG_SCHEDULE_ROOT_STRUCT*>(pvArg);
    // The channel is looked up and not made: a carried-over event whose service the new schedule
    // does not have is refused.
    EPG_CHANNEL_STRUCT* psChannel = EPG_psFindChannel(psSchedule, psForm->n16ServiceId);
    EPG_EVENT_OBJECT hEvent = EPG_EVENT_hCreate(psChannel);
    if (psChannel == nullptr || hEvent == nullptr)
    {
        EPG_EVENT_vDestroy(hEvent);
        return FALSE;
    }
    // Takes the whole form, including the start and end of the day before. Topics are not part of
    // it and are added one by one below.
    hEvent->sForm = *psForm;
    for (uint8_t un8T = 0; un8T < un8Topics; ++un8T)
    {
        if (EPG_bAddTopic(psSchedule, hEvent, pun16Topics[un8T]) != TRUE)
        {
            EPG_EVENT_vDestroy(hEvent);
            return FALSE;
        }
    }
    if (EPG_CHANNEL_bAddEvent(psChannel, hEvent) != TRUE)
    {
        EPG_EVENT_vDestroy(hEvent);
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The parser's callbacks (user value: the service)
// ---------------------------------------------------------------------------------------------

BOOLEAN bAddEventCallback(void* pvUser, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    // Not gated: programmes are built into the schedule even when nothing may be written to files.
    // EPG_bAddEvent takes the grid lock and makes the descriptor itself.
    return EPG_bAddEvent(psOf(pvUser), psRecord);
}

BOOLEAN bSaveTextAu(void* pvUser, const EPG1_AU_RECORD_STRUCT* psAu)
{
    return tWithDescriptor(psOf(pvUser), true,
                           [psAu](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                           { return EPG_bSaveTextAu(psD->psFiles, psAu); });
}

BOOLEAN bSaveGridAu(void* pvUser, const EPG1_AU_RECORD_STRUCT* psAu)
{
    return tWithDescriptor(psOf(pvUser), true,
                           [psAu](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                           { return EPG_bSaveGridAu(psD->psFiles, psAu); });
}

void vGridComplete(void* pvUser, uint8_t un8Segment)
{
    tWithDescriptor(psOf(pvUser), true,
                    [un8Segment](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                    {
                        EPG_vGridComplete(psD->psFiles, un8Segment);
                        // The value has no meaning; it gives tWithDescriptor a result type it can
                        // also return when the step does not run.
                        return 0;
                    });
}

void vTextComplete(void* pvUser, uint8_t un8Segment, uint16_t un16Value, uint32_t un32Size)
{
    tWithDescriptor(psOf(pvUser), true,
                    [=](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                    {
                        EPG_vTextComplete(psD->psFiles, un8Segment, un16Value, un32Size);
                        return 0;
                    });
}

void vSegmentComplete(void* pvUser, uint8_t un8Segment)
{
    EPG_SERVICE_STRUCT* psService = psOf(pvUser);
    // Asked here and not through tWithDescriptor, because the segment must be counted even when
    // its files may not be handled. It also keeps the service's lock outside the grid lock.
    const bool bFiles = bFilesGate(psService);
    tWithDescriptor(psService, false,
                    [=](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                    {
                        EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psD->psSchedule;
                        // The segment indexes pun32SegmentStates below, so a number outside the
                        // schedule is dropped before it can count as completed.
                        if (un8Segment >= psSchedule->un8SegmentCount)
                        {
                            return 0;
                        }
                        psSchedule->pun32SegmentStates[un8Segment] = EPG_SEGMENT_RECEIVED;
                        // Goes up with each call whatever the segment's earlier state, so the test
                        // for the last segment below relies on a segment being reported once.
                        ++psSchedule->un8Completed;
                        if (bFiles)
                        {
                            // TRUE while the schedule being received is also the current one,
                            // which is the case when there was none before it.
                            const BOOLEAN bFirst = psService->psGrid->psCurrent == psSchedule ? TRUE : FALSE;
                            // Replaces the plain received state set above with the one the file
                            // step reports. The cast through uint8_t keeps it within 0 to 255 when
                            // it is widened.
                            psSchedule->pun32SegmentStates[un8Segment] = static_cast<uint8_t>(
                                EPG_cSegmentFilesComplete(psD->psFiles, un8Segment, bFirst));
                        }
                        // With 8 segments, seven calls leave the schedule partly received and the
                        // eighth finishes it.
                        if (psSchedule->un8Completed >= psSchedule->un8SegmentCount)
                        {
                            EPG_vPromoteTexts(psD->psFiles);
                            // Must come before EPG_vScheduleChange, which destroys the descriptor
                            // that this call finds the files and schedule through. It also puts
                            // the carried-over events in place before the decoders are told.
                            EPG_bLoadMidnightEvents(psService);
                            EPG_vScheduleChange(psService);
                        }
                        else
                        {
                            psSchedule->un32State = EPG_SCHEDULE_PARTLY;
                        }
                        return 0;
                    });
}

// Only asks, so it does not go through tWithDescriptor, which would make a descriptor and reset
// the files' headers. The answer is 0 when the grid cannot be locked or has no schedule.
void vGetVersion(void* pvUser, uint32_t* pun32Word)
{
    *pun32Word = 0;
    EPG_SERVICE_STRUCT* psService = psOf(pvUser);
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld())
    {
        return;
    }
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psService->psGrid;
    // The schedule being received comes first: after vSetVersion the new word is there, while the
    // current schedule may still hold the old one.
    if (psGrid->psReceiving != nullptr && psGrid->psReceiving->psSchedule != nullptr)
    {
        *pun32Word = psGrid->psReceiving->psSchedule->un32VersionWord;
    }
    else if (psGrid->psCurrent != nullptr)
    {
        *pun32Word = psGrid->psCurrent->un32VersionWord;
    }
}

void vSetVersion(void* pvUser, uint32_t un32Word)
{
    tWithDescriptor(psOf(pvUser), false,
                    [un32Word](EPG_PROC_DESCRIPTOR_STRUCT* psD)
                    {
                        // Set before the files are reset, because the day and version passed to
                        // them are read back from the schedule.
                        psD->psSchedule->un32VersionWord = un32Word;
                        EPG_FILES_vResetSchedule(psD->psFiles, EPG_un16Day(psD->psSchedule),
                                                 EPG_un8Version(psD->psSchedule));
                        return 0;
                    });
}

void vResetSchedule(void* pvUser)
{
    EPG_SERVICE_STRUCT* psService = psOf(pvUser);
    EpgGridLock sLock(psService->psGrid);
    // Uses a descriptor only if there is one. Making one just to empty it would be pointless.
    EPG_PROC_DESCRIPTOR_STRUCT* psD = sLock.bHeld() ? psService->psGrid->psReceiving : nullptr;
    if (psD == nullptr)
    {
        return;
    }
    EPG_vEmptySchedule(psD->psSchedule);
    // Puts the descriptor back to how EPG_psDescriptor made it. The channel pointer leads into the
    // schedule just emptied and must not be used again, and with no segment set the next record
    // restarts the clock.
    psD->un8CurrentSegment = kun8NoSegment;
    psD->psCurrentChannel = nullptr;
    psD->un32Clock = 0;
    // The headers restart with the schedule's day and version, so the next files are dated right.
    EPG_FILES_vResetSchedule(psD->psFiles, EPG_un16Day(psD->psSchedule), EPG_un8Version(psD->psSchedule));
}

void vClearTextHeaders(void* pvUser)
{
    EPG_SERVICE_STRUCT* psService = psOf(pvUser);
    EpgGridLock sLock(psService->psGrid);
    if (sLock.bHeld() && psService->psGrid->psReceiving != nullptr)
    {
        EPG_FILES_vClearTextHeaders(psService->psGrid->psReceiving->psFiles);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid and descriptor
// ---------------------------------------------------------------------------------------------

EpgGridLock::EpgGridLock(EPG_SCHEDULE_GRID_STRUCT* psGrid)
    : m_psGrid(psGrid), m_bHeld(psGrid != nullptr && KRAO_bValid(psGrid) == TRUE &&
                                KRAO_bLock(psGrid, KRAO_LOCK_WAIT_FOREVER) == TRUE)
{
}

// Unlocks only what the constructor locked, so callers can return early at any point, also when
// bHeld() is false.
EpgGridLock::~EpgGridLock()
{
    if (m_bHeld)
    {
        KRAO_vUnlock(m_psGrid);
    }
}

EPG_SCHEDULE_GRID_STRUCT* EPG_psCreateGrid(const char* pacDataPath, uint8_t un8SegmentCount)
{
    if (pacDataPath == nullptr)
    {
        return nullptr;
    }
    auto* psGrid = static_cast<EPG_SCHEDULE_GRID_STRUCT*>(
        KRAO_hCreate(kacGridName, sizeof(EPG_SCHEDULE_GRID_STRUCT), nullptr, KRAO_OWN_LOCK));
    if (psGrid == nullptr)
    {
        return nullptr;
    }
    // Both lengths plus the slash and the terminating zero: "/data" and a name of three letters
    // need 5 + 1 + 3 + 1 = 10 bytes.
    const size_t tPath = strlen(pacDataPath) + 1 + strlen(EPG_DIRECTORY_NAME) + 1;
    psGrid->pacDirectory = static_cast<char*>(OSAL_pvMemoryAllocate(kacDirPathName, tPath, 1));
    psGrid->psFiles = EPG_FILES_hCreate(pacDataPath, un8SegmentCount);
    if (psGrid->pacDirectory == nullptr || psGrid->psFiles == nullptr)
    {
        // KRAO_hCreate returned the grid locked. The lock is given back first because
        // EPG_vDestroyGrid takes it for itself and then destroys the object.
        KRAO_vUnlock(psGrid);
        EPG_vDestroyGrid(psGrid);
        return nullptr;
    }
    snprintf(psGrid->pacDirectory, tPath, "%s/%s", pacDataPath, EPG_DIRECTORY_NAME);
    KRAO_vUnlock(psGrid);
    return psGrid;
}

void EPG_vDestroyGrid(EPG_SCHEDULE_GRID_STRUCT* psGrid)
{
    if (psGrid == nullptr || KRAO_bValid(psGrid) != TRUE)
    {
        return;
    }
    {
        EpgGridLock sLock(psGrid);
        // Goes first because the received schedule may also be the current one.
        // EPG_vDestroyDescriptor then clears psCurrent, so the next line does not destroy the same
        // schedule twice. The files go later, as the descriptor borrows them.
        EPG_vDestroyDescriptor(psGrid, TRUE);
        EPG_vDestroySchedule(psGrid->psCurrent);
        psGrid->psCurrent = nullptr;
        EPG_FILES_vDestroy(psGrid->psFiles);
        psGrid->psFiles = nullptr;
        OSAL_vMemoryFree(psGrid->pacDirectory);
        psGrid->pacDirectory = nullptr;
    }
    // Outside the block above, so that the lock is released before the object that carries it is
    // destroyed.
    KRAO_vDestroy(psGrid);
}

// Returns the descriptor of the schedule being received, or makes one. The caller holds the grid
// lock. A new one is linked to the grid only when complete, so a failure leaves the grid as it
// was.
EPG_PROC_DESCRIPTOR_STRUCT* EPG_psDescriptor(EPG_SERVICE_STRUCT* psService)
{
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psService->psGrid;
    if (psGrid->psReceiving != nullptr)
    {
        return psGrid->psReceiving;
    }
    auto* psD = static_cast<EPG_PROC_DESCRIPTOR_STRUCT*>(
        KRAO_hCreate(kacDescriptorName, sizeof(EPG_PROC_DESCRIPTOR_STRUCT), psGrid, 0));
    if (psD == nullptr)
    {
        return nullptr;
    }
    psD->psSchedule = EPG_psCreateSchedule(psGrid, psService->un8SegmentCount);
    if (psD->psSchedule == nullptr)
    {
        KRAO_vDestroy(psD);
        return nullptr;
    }
    psD->un8CurrentSegment = kun8NoSegment;
    psD->un8ArraySize = EPG_MAX_SEGMENTS;
    psD->psFiles = psGrid->psFiles;
    // A schedule made on demand carries the word callback 7 reported, so the parser's idea of the
    // schedule and the files' dates stay the current schedule's until callback 8 sets a new one.
    psD->psSchedule->un32VersionWord = psGrid->psCurrent != nullptr ? psGrid->psCurrent->un32VersionWord : 0;
    EPG_FILES_vResetSchedule(psD->psFiles, EPG_un16Day(psD->psSchedule), EPG_un8Version(psD->psSchedule));
    psGrid->psReceiving = psD;
    // A first schedule becomes current at once, so walks can show its programmes while it is still
    // arriving. From then on psCurrent and the descriptor share one object.
    if (psGrid->psCurrent == nullptr)
    {
        psGrid->psCurrent = psD->psSchedule;
    }
    return psD;
}

void EPG_vDestroyDescriptor(EPG_SCHEDULE_GRID_STRUCT* psGrid, BOOLEAN bWithSchedule)
{
    EPG_PROC_DESCRIPTOR_STRUCT* psD = psGrid->psReceiving;
    if (psD == nullptr)
    {
        return;
    }
    // bWithSchedule FALSE is for a schedule that psCurrent has taken over: only the descriptor
    // goes. With TRUE the schedule goes too, and psCurrent is cleared if it pointed to it.
    psGrid->psReceiving = nullptr;
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psD->psSchedule;
    psD->psSchedule = nullptr;
    if (bWithSchedule == TRUE && psSchedule != nullptr)
    {
        if (psGrid->psCurrent == psSchedule)
        {
            psGrid->psCurrent = nullptr;
        }
        EPG_vDestroySchedule(psSchedule);
    }
    KRAO_vDestroy(psD);
}

void EPG_vMakeCurrent(EPG_SCHEDULE_GRID_STRUCT* psGrid)
{
    EPG_PROC_DESCRIPTOR_STRUCT* psD = psGrid->psReceiving;
    // The last test keeps a schedule that is already current from being destroyed and then stored
    // again as a dangling pointer.
    if (psD == nullptr || psD->psSchedule == nullptr || psGrid->psCurrent == psD->psSchedule)
    {
        return;
    }
    EPG_vDestroySchedule(psGrid->psCurrent);
    psGrid->psCurrent = psD->psSchedule;
}

BOOLEAN EPG_bLoadMidnightEvents(EPG_SERVICE_STRUCT* psService)
{
    EPG_PROC_DESCRIPTOR_STRUCT* psD = psService->psGrid->psReceiving;
    if (psD == nullptr)
    {
        return FALSE;
    }
    // The schedule is handed through as the argument that bMidnightRecord gets for each event;
    // only the file of the schedule's own day is asked for.
    return EPG_bLoadMidnight(psD->psFiles, EPG_un16Day(psD->psSchedule), bMidnightRecord, psD->psSchedule);
}

void EPG_vScheduleChange(EPG_SERVICE_STRUCT* psService)
{
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psService->psGrid;
    EPG_PROC_DESCRIPTOR_STRUCT* psD = psGrid->psReceiving;
    if (psD == nullptr)
    {
        return;
    }
    // Runs under the grid lock. EPG_vMakeCurrent must come before the descriptor is dropped
    // without its schedule, or nothing would refer to the new schedule any more. The next record
    // then starts a fresh descriptor.
    psD->psSchedule->un32State = EPG_SCHEDULE_COMPLETE;
    EPG_vMakeCurrent(psGrid);
    EPG_vDestroyDescriptor(psGrid, FALSE);
    // The parser calls this with its own lock held, which it takes again for the options.
    EPG1_eSetOptions(psService->hParser, EPG_PARSER_DONE_OPTIONS);
    // Last, so that a decoder acting on the refresh finds the new schedule as psCurrent with its
    // own generation.
    EPG_vNotifyDecoders(psService, EPG_DECODER_REFRESH);
}

// ---------------------------------------------------------------------------------------------
// Schedule building
// ---------------------------------------------------------------------------------------------

BOOLEAN EPG_bAddEvent(EPG_SERVICE_STRUCT* psService, const EPG1_EVENT_RECORD_STRUCT* psRecord)
{
    if (psService == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    EPG_PROC_DESCRIPTOR_STRUCT* psD = EPG_psDescriptor(psService);
    if (psD == nullptr)
    {
        return FALSE;
    }
    if (psRecord->un8Segment != psD->un8CurrentSegment)
    {
        psD->un8CurrentSegment = psRecord->un8Segment;
        // Records carry no start time: each follows the one before it, so a new segment must start
        // again at its own midnight.
        psD->un32Clock = un32DayStart(psD->psSchedule, psRecord->un8Segment);
    }
    if (psD->psCurrentChannel == nullptr || psD->psCurrentChannel->n16ServiceId != psRecord->n16ServiceId)
    {
        EPG_CHANNEL_STRUCT* psChannel = EPG_psGetChannel(psD->psSchedule, psRecord->n16ServiceId, psService);
        if (psChannel == nullptr)
        {
            return FALSE;
        }
        psChannel->hService = psService;
        psD->psCurrentChannel = psChannel;
        // A segment lists its services one after another. When records for service 5 are followed
        // by some for service 7, the clock has run through the day and must return to midnight for
        // the new channel.
        psD->un32Clock = un32DayStart(psD->psSchedule, psRecord->un8Segment);
    }
    switch (psRecord->un32Kind)
    {
    case EPG1_EVENT_NEW:
        return bNewProgramme(psD, psRecord) ? TRUE : FALSE;
    case EPG1_EVENT_UPDATE:
        return bUpdateOnAir(psD, psRecord) ? TRUE : FALSE;
    case EPG1_EVENT_REPEAT:
        return bRepeat(psD, psRecord) ? TRUE : FALSE;
    case EPG1_EVENT_GAP:
    {
        uint32_t un32Duration = 0;
        if (EPG_bDuration(psRecord->un32DurationCode, psRecord->un32Duration, psD->un32Clock,
                          &un32Duration) != TRUE)
        {
            return FALSE;
        }
        // A gap makes no event; it only moves the start of the channel's next programme.
        psD->un32Clock += un32Duration;
        // Only segment 0 borders on the previous schedule's last day, so only there can a gap
        // stand for a programme that began before midnight. A carry-over that finds nothing does
        // not fail the record.
        if (psRecord->un8Segment == 0)
        {
            vCarryOverMidnight(psService->psGrid, psRecord->n16ServiceId, psD->un32Clock);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

const EPG1_CALLBACKS_STRUCT* EPG_psCallbacks(EPG_SERVICE_STRUCT* psService)
{
    // One guide service exists per process, so one record serves it.
    static EPG1_CALLBACKS_STRUCT sCallbacks;
    // The order must be that of the structure's members. bSaveTextAu and bSaveGridAu have the same
    // signature, as do vGridComplete and vSegmentComplete, so swapping either pair would still
    // compile. Each call refills the one record, and the pointer stays valid for the life of the
    // process.
    sCallbacks = {psService,     bAddEventCallback, bSaveTextAu,      bSaveGridAu,
                  vGridComplete, vTextComplete,     vSegmentComplete, vGetVersion,
                  vSetVersion,   vResetSchedule,    vClearTextHeaders};
    return &sCallbacks;
}
