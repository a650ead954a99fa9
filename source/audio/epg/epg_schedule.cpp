// The programme guide's schedule data and its walk (see epg_schedule.h).
#include "audio/epg/epg_schedule.h"

#include <atomic>

#include "audio/epg/epg_text_cache.h"
#include "core/kra_object.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

// Holds the guide in memory and walks it for its readers. A schedule owns its channels and its
// topics; a channel owns its events, sorted by start, and keeps a second list with one event for
// each unique programme. That second list and the topic lists of events only borrow their entries,
// which fixes the order in which things are destroyed. Events carry text numbers and slots rather
// than texts, so names and descriptions are fetched when asked for. Nothing here takes a lock, so
// callers have to keep a schedule from changing while they use it.
constexpr const char* kacScheduleName = "EPG:MGR:ScheduleRoot";
constexpr const char* kacChannelsName = "EPG:MGR:ScheduleRoot:ChannelsLL";
constexpr const char* kacTopicsName = "EPG:MGR:ScheduleRoot:TopicsLL";
constexpr const char* kacStatesName = "EPG:MGR:ScheduleRoot:SegStates";
constexpr const char* kacChannelName = "EPG:Channel";
constexpr const char* kacEventsName = "EPG:Channel:ChannelEventsLL";
constexpr const char* kacUniqueName = "EPG:Channel:UniqueProgramsLL";
constexpr const char* kacEventName = "EPG:ProgramEvent";
constexpr const char* kacTopicName = "EPG:Topic";
constexpr const char* kacTopicsListName = "EPG:TopicsList";
constexpr const char* kacTopicsListLLName = "EPG:TopicsList:TopicsLL";

// Sorted lists that refuse an entry comparing equal to one already there. Event starts, unique
// programmes, channels and topics all rely on that refusal.
constexpr uint32_t kun32SortedUnique = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE;
constexpr uint16_t kun16NoTopic = 0xFFFF;
// The standard ctime text needs 26 bytes with its terminator.
constexpr size_t kCtimeBytes = 32;

// Compares instead of subtracting, because a difference cut to 16 bits can lie: 70000 - 4464 is
// 65536, which would become 0 and make the two look equal.
int16_t n16Order(int64_t n64A, int64_t n64B)
{
    return n64A < n64B ? -1 : (n64A > n64B ? 1 : 0);
}

// Looks at the service id alone, which lets EPG_psFindChannel search with an otherwise empty
// channel as its key.
int16_t n16CompareChannels(void* pvA, void* pvB)
{
    return n16Order(static_cast<EPG_CHANNEL_STRUCT*>(pvA)->n16ServiceId,
                    static_cast<EPG_CHANNEL_STRUCT*>(pvB)->n16ServiceId);
}

// Looks at the id alone, so EPG_bAddTopic can search with an otherwise empty topic.
int16_t n16CompareTopics(void* pvA, void* pvB)
{
    return n16Order(static_cast<EPG_TOPIC_OBJECT>(pvA)->un16Id, static_cast<EPG_TOPIC_OBJECT>(pvB)->un16Id);
}

// Two events with the same start count as duplicates, so a channel holds at most one event for
// each start time.
int16_t n16CompareStarts(void* pvA, void* pvB)
{
    return n16Order(static_cast<EPG_EVENT_OBJECT>(pvA)->sForm.un32Start,
                    static_cast<EPG_EVENT_OBJECT>(pvB)->sForm.un32Start);
}

// The unique-programme key: (has a series id, that id) so a series id never meets a programme id
// of the same value.
int64_t n64UniqueKey(const EPG_EVENT_STRUCT* psEvent)
{
    // A series id stays below 2^32 and a programme id is lifted above it: series 7 gives 7, while
    // programme 7 without a series gives 4294967303.
    if (psEvent->sForm.un32SeriesId != EPG_UNIQUE_SERIES_NONE)
    {
        return static_cast<int64_t>(psEvent->sForm.un32SeriesId);
    }
    return (int64_t{1} << 32) + static_cast<int64_t>(psEvent->sForm.un32ProgrammeId);
}

// All airings of one series compare equal here, whatever their programme ids, and so share one
// entry in the unique list.
int16_t n16CompareUnique(void* pvA, void* pvB)
{
    return n16Order(n64UniqueKey(static_cast<EPG_EVENT_OBJECT>(pvA)),
                    n64UniqueKey(static_cast<EPG_EVENT_OBJECT>(pvB)));
}

// Serves both as the list's removal callback and for a topic that could not be listed. The name
// may be null, since EPG_bAddTopic creates topics without one.
void vDestroyTopic(void* pvTopic)
{
    auto* psTopic = static_cast<EPG_TOPIC_OBJECT>(pvTopic);
    if (psTopic->hName != nullptr)
    {
        STRING_vDestroy(psTopic->hName);
    }
    KRAO_vDestroy(psTopic);
}

// Accepts null, as an event without topics has no list.
void vDestroyTopicsList(EPG_TOPICS_LIST_STRUCT* psList)
{
    if (psList == nullptr)
    {
        return;
    }
    // No destroy callback is given: the topics belong to the schedule and other events may list
    // them too.
    OSAL_eLinkedListRemoveAll(psList->hTopics, nullptr);
    OSAL_eLinkedListDelete(psList->hTopics);
    KRAO_vDestroy(psList);
}

// Makes an empty list of borrowed topics, sorted by id and refusing the same topic twice. On
// failure nothing is left behind.
EPG_TOPICS_LIST_STRUCT* psCreateTopicsList(EPG_EVENT_OBJECT hEvent)
{
    auto* psList = static_cast<EPG_TOPICS_LIST_STRUCT*>(
        KRAO_hCreate(kacTopicsListName, sizeof(EPG_TOPICS_LIST_STRUCT), hEvent, 0));
    if (psList == nullptr)
    {
        return nullptr;
    }
    if (OSAL_eLinkedListCreate(&psList->hTopics, kacTopicsListLLName, n16CompareTopics, kun32SortedUnique) !=
        OSAL_SUCCESS)
    {
        KRAO_vDestroy(psList);
        return nullptr;
    }
    return psList;
}

// Gives EPG_EVENT_vDestroy the signature that the list's removal callback needs.
void vDestroyEventData(void* pvEvent)
{
    EPG_EVENT_vDestroy(static_cast<EPG_EVENT_OBJECT>(pvEvent));
}

// Needs both lists to exist, so EPG_psGetChannel calls it only after creating the two.
void vDestroyChannel(void* pvChannel)
{
    auto* psChannel = static_cast<EPG_CHANNEL_STRUCT*>(pvChannel);
    // The unique list goes first and without a callback, because it points at events that the
    // other list owns. Destroying them through both would free them twice.
    OSAL_eLinkedListRemoveAll(psChannel->hUniquePrograms, nullptr);
    OSAL_eLinkedListDelete(psChannel->hUniquePrograms);
    OSAL_eLinkedListRemoveAll(psChannel->hEvents, vDestroyEventData);
    OSAL_eLinkedListDelete(psChannel->hEvents);
    KRAO_vDestroy(psChannel);
}

// Zeroes the form, then marks as absent the fields where 0 could be a real value, such as a text
// number or a slot. Start and end stay 0 until they are set.
void vFillDefaults(EPG_EVENT_FORM_STRUCT* psForm)
{
    *psForm = {};
    psForm->un32Segment = EPG_NO_SLOT;
    psForm->un32DescriptionSegment = EPG_NO_SLOT;
    psForm->n16ServiceId = EPG_NO_SERVICE_ID;
    psForm->un32SeriesId = EPG_NO_TEXT;
    psForm->un32ProgrammeId = EPG_NO_TEXT;
    psForm->un16Flags = EPG1_FLAGS_NOT_GIVEN;
    psForm->un32ShortName = EPG_NO_TEXT;
    psForm->un32LongName = EPG_NO_TEXT;
    psForm->un32SeriesDescription = EPG_NO_TEXT;
    psForm->un32ProgrammeDescription = EPG_NO_TEXT;
    psForm->un16Attributes = 0xFFFF;
}

// A count of 0 finds nothing, so callers test the count first when an empty list means that no
// such filter was given.
template <typename T> bool bListed(uint32_t un32Count, const T* ptValues, T tValue)
{
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        if (ptValues[un32I] == tValue)
        {
            return true;
        }
    }
    return false;
}

// TRUE when one of the event's four texts holds the filter's text, ignoring ASCII case.
bool bTextMatches(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hText)
{
    const char* pacWanted = STRING_pacCStr(hText);
    STRING_OBJECT hScratch = STRING_hCreate("", 0);
    // Without memory for the scratch string the event counts as not matching and is left out of
    // the walk.
    if (hScratch == nullptr)
    {
        return false;
    }
    BOOLEAN(*const abGetters[])
    (EPG_EVENT_OBJECT, STRING_OBJECT) = {EPG_EVENT_bShortName, EPG_EVENT_bLongName,
                                         EPG_EVENT_bSeriesDescription, EPG_EVENT_bProgramDescription};
    bool bFound = false;
    for (auto bGet : abGetters)
    {
        // A getter that returns FALSE is skipped, so text left in the scratch string by an earlier
        // getter is not searched again.
        if (bGet(hEvent, hScratch) == TRUE &&
            STRING_n16Find(hScratch, pacWanted, TRUE) != STRING_FIND_NOT_FOUND)
        {
            bFound = true;
            break;
        }
    }
    STRING_vDestroy(hScratch);
    return bFound;
}

// The completed-segment test counts an event carried from the previous day (slots 8..15) as
// segment 0, so carried programmes show once the first segment is complete.
uint32_t un32GateSegment(const EPG_EVENT_STRUCT* psEvent)
{
    // Slot 9 gives 0 and slot 3 stays 3: with one segment complete the carried event shows and the
    // one in slot 3 does not.
    const uint32_t un32Slot = psEvent->sForm.un32Segment;
    if (un32Slot >= EPG_YESTERDAY_SLOT_BASE && un32Slot < EPG_TEXT_SLOTS)
    {
        return 0;
    }
    return un32Slot;
}

// Every criterion that is given has to hold; a zero, a null or an empty list switches its
// criterion off.
bool bEventPasses(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule, const EPG_FILTER_STRUCT* psFilter,
                  EPG_EVENT_OBJECT hEvent)
{
    const EPG_EVENT_FORM_STRUCT& rForm = hEvent->sForm;
    // Applies without a filter as well, so events of segments still being received stay hidden.
    if (un32GateSegment(hEvent) >= psSchedule->un8Completed)
    {
        return false;
    }
    if (psFilter == nullptr)
    {
        return true;
    }
    // The window takes any overlap, ends included: for 1000 to 2000, an event from 900 to 1000
    // passes here, and one from 2000 to 2600 passes the next test.
    if (psFilter->un32WindowStart != 0 && rForm.un32End < psFilter->un32WindowStart)
    {
        return false;
    }
    if (psFilter->un32WindowEnd != 0 && rForm.un32Start > psFilter->un32WindowEnd)
    {
        return false;
    }
    // The flags count only when at least one filter bit is among them, and then all of the
    // required ones must be set: required 0x5 accepts flags 0x7 and refuses 0x4.
    if ((psFilter->un32RequiredFlags & EPG_FLAGS_FILTER_BITS) != 0 &&
        (rForm.un16Flags & psFilter->un32RequiredFlags) != psFilter->un32RequiredFlags)
    {
        return false;
    }
    if (psFilter->un32RecordingOption != 0 && rForm.un32RecordingOption != psFilter->un32RecordingOption)
    {
        return false;
    }
    // Costs up to four text fetches for an event, unlike the plain comparisons around it.
    if (psFilter->hText != nullptr && !bTextMatches(hEvent, psFilter->hText))
    {
        return false;
    }
    if (psFilter->un16SeriesIdCount != 0 &&
        !bListed(psFilter->un16SeriesIdCount, psFilter->pun32SeriesIds, rForm.un32SeriesId))
    {
        return false;
    }
    if (psFilter->un16ProgrammeIdCount != 0 &&
        !bListed(psFilter->un16ProgrammeIdCount, psFilter->pun32ProgrammeIds, rForm.un32ProgrammeId))
    {
        return false;
    }
    return true;
}

// Goes through the events in start order and returns the first match, which is therefore the
// earliest one. The event still belongs to the channel, and a null channel gives null.
EPG_EVENT_OBJECT hFindEvent(EPG_CHANNEL_STRUCT* psChannel, bool (*bMatch)(const EPG_EVENT_STRUCT*, uint32_t),
                            uint32_t un32Value)
{
    if (psChannel == nullptr)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psChannel->hEvents, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psEvent = static_cast<EPG_EVENT_OBJECT>(pvData);
        if (bMatch(psEvent, un32Value))
        {
            return psEvent;
        }
    }
    return nullptr;
}

// The common gate of the four text getters: FALSE for a text number that means no text, so nothing
// is looked up for it.
BOOLEAN bText(EPG_EVENT_OBJECT hEvent, uint32_t un32Slot, uint32_t un32Text, STRING_OBJECT hString)
{
    if (hEvent == nullptr || un32Text == EPG_NO_TEXT || hEvent->psChannel == nullptr)
    {
        return FALSE;
    }
    return EPG_bGetText(hEvent, un32Slot, un32Text, hString);
}

// Where a topic walk prints and what it has printed.
typedef struct
{
    OSAL_FILE_OBJECT hFile; // the output
    int32_t n32Total;       // characters so far
} EPG_PRINT_STRUCT;

// Adds only positive counts, so a print error does not lower the total, and returns TRUE so that
// the walk goes on to the next topic.
BOOLEAN bPrintTopic(EPG_TOPIC_OBJECT hTopic, void* pvArg)
{
    auto* psPrint = static_cast<EPG_PRINT_STRUCT*>(pvArg);
    const int32_t n32Printed = EPG_TOPIC_n32Print(hTopic, psPrint->hFile);
    if (n32Printed > 0)
    {
        psPrint->n32Total += n32Printed;
    }
    return TRUE;
}

} // namespace

BOOLEAN EPG_bDuration(uint32_t un32Code, uint32_t un32Explicit, uint32_t un32Clock, uint32_t* pun32Seconds)
{
    constexpr uint32_t kun32FixedCodes =
        sizeof(EPG_aun32DurationSeconds) / sizeof(EPG_aun32DurationSeconds[0]);
    // Codes inside the table are settled first, so the two special codes are looked at only beyond
    // it.
    if (un32Code < kun32FixedCodes)
    {
        *pun32Seconds = EPG_aun32DurationSeconds[un32Code];
        return TRUE;
    }
    // The time left in the clock's day: 3600 seconds after midnight leaves a day less 3600, and a
    // start exactly at midnight gives a whole day, not 0.
    if (un32Code == EPG_DURATION_TO_MIDNIGHT)
    {
        *pun32Seconds = EPG_SECONDS_PER_DAY - un32Clock % EPG_SECONDS_PER_DAY;
        return TRUE;
    }
    // An explicit length of 0 is refused, so this code can't produce an event that ends where it
    // starts.
    if (un32Code == EPG_DURATION_EXPLICIT && un32Explicit != 0)
    {
        *pun32Seconds = un32Explicit;
        return TRUE;
    }
    // The caller's value is left untouched on failure.
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Schedules and channels
// ---------------------------------------------------------------------------------------------

EPG_SCHEDULE_ROOT_STRUCT* EPG_psCreateSchedule(KRA_OBJECT hGrid, uint8_t un8SegmentCount)
{
    // The slot scheme allows no more than EPG_MAX_SEGMENTS, and a schedule without segments is
    // refused.
    if (un8SegmentCount == 0 || un8SegmentCount > EPG_MAX_SEGMENTS)
    {
        return nullptr;
    }
    auto* psSchedule = static_cast<EPG_SCHEDULE_ROOT_STRUCT*>(
        KRAO_hCreate(kacScheduleName, sizeof(EPG_SCHEDULE_ROOT_STRUCT), hGrid, 0));
    if (psSchedule == nullptr)
    {
        return nullptr;
    }
    psSchedule->un8SegmentCount = un8SegmentCount;
    // Decoders tell schedules apart by it: an address may come back for a later schedule.
    static std::atomic<uint32_t> s_un32Generations{0};
    // The counter is raised before it is read, so the first schedule gets 1. It is atomic because
    // schedules may be created by different tasks.
    psSchedule->un32Generation = ++s_un32Generations;
    psSchedule->pun32SegmentStates =
        static_cast<uint32_t*>(OSAL_pvMemoryAllocate(kacStatesName, sizeof(uint32_t) * un8SegmentCount, 1));
    psSchedule->hTexts =
        EPG_TEXT_hCreateCache(psSchedule, EPG_TEXT_SLOTS, static_cast<uint8_t>(un8SegmentCount + 1));
    // The test stops at the first step that fails, so later lists may not exist when the cleanup
    // runs; EPG_vDestroySchedule checks each list for that.
    if (psSchedule->pun32SegmentStates == nullptr || psSchedule->hTexts == nullptr ||
        OSAL_eLinkedListCreate(&psSchedule->hChannels, kacChannelsName, n16CompareChannels,
                               kun32SortedUnique) != OSAL_SUCCESS ||
        OSAL_eLinkedListCreate(&psSchedule->hTopics, kacTopicsName, n16CompareTopics, kun32SortedUnique) !=
            OSAL_SUCCESS)
    {
        EPG_vDestroySchedule(psSchedule);
        return nullptr;
    }
    for (uint8_t un8S = 0; un8S < un8SegmentCount; ++un8S)
    {
        psSchedule->pun32SegmentStates[un8S] = EPG_SEGMENT_WAITING;
    }
    return psSchedule;
}

// Removes the contents but keeps the root, its lists and its text cache, so the schedule can be
// filled again. The version word and the generation are not changed.
void EPG_vEmptySchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule)
{
    if (psSchedule == nullptr)
    {
        return;
    }
    if (psSchedule->hChannels != nullptr)
    {
        // Channels go before topics, because the topic lists of their events still point at the
        // topics.
        OSAL_eLinkedListRemoveAll(psSchedule->hChannels, vDestroyChannel);
    }
    if (psSchedule->hTopics != nullptr)
    {
        OSAL_eLinkedListRemoveAll(psSchedule->hTopics, vDestroyTopic);
    }
    if (psSchedule->hTexts != nullptr)
    {
        EPG_TEXT_vUnloadAll(psSchedule->hTexts);
    }
    // The states can be missing when a failed creation comes through here.
    for (uint8_t un8S = 0; psSchedule->pun32SegmentStates != nullptr && un8S < psSchedule->un8SegmentCount;
         ++un8S)
    {
        psSchedule->pun32SegmentStates[un8S] = EPG_SEGMENT_WAITING;
    }
    // With nothing complete, EPG_eWalkSchedule reports that nothing is there.
    psSchedule->un8Completed = 0;
    psSchedule->un32State = EPG_SCHEDULE_NEW;
}

void EPG_vDestroySchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule)
{
    if (psSchedule == nullptr)
    {
        return;
    }
    // Destroys the entries through their callbacks first; the list deletions below then find the
    // lists empty.
    EPG_vEmptySchedule(psSchedule);
    if (psSchedule->hChannels != nullptr)
    {
        OSAL_eLinkedListDelete(psSchedule->hChannels);
    }
    if (psSchedule->hTopics != nullptr)
    {
        OSAL_eLinkedListDelete(psSchedule->hTopics);
    }
    EPG_TEXT_vDestroyCache(psSchedule->hTexts);
    OSAL_vMemoryFree(psSchedule->pun32SegmentStates);
    KRAO_vDestroy(psSchedule);
}

uint16_t EPG_un16Day(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule)
{
    // The day sits in the upper 16 bits: a version word of 0x4E200005 is day 20000, version 5.
    return static_cast<uint16_t>(psSchedule->un32VersionWord >> 16);
}

uint8_t EPG_un8Version(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule)
{
    // The lowest byte; bits 8 to 15 belong to neither the day nor the version.
    return static_cast<uint8_t>(psSchedule->un32VersionWord & 0xFF);
}

EPG_CHANNEL_STRUCT* EPG_psFindChannel(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, int16_t n16ServiceId)
{
    if (psSchedule == nullptr)
    {
        return nullptr;
    }
    // A key on the stack is enough, as the comparison reads nothing but the service id.
    EPG_CHANNEL_STRUCT sKey = {};
    sKey.n16ServiceId = n16ServiceId;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psSchedule->hChannels, &hEntry, &sKey) != OSAL_SUCCESS || hEntry == nullptr)
    {
        return nullptr;
    }
    return static_cast<EPG_CHANNEL_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Finds the channel or makes it. hService is stored only for a new channel; one that exists keeps
// the service it was made with.
EPG_CHANNEL_STRUCT* EPG_psGetChannel(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, int16_t n16ServiceId,
                                     KRA_OBJECT hService)
{
    EPG_CHANNEL_STRUCT* psChannel = EPG_psFindChannel(psSchedule, n16ServiceId);
    if (psChannel != nullptr || psSchedule == nullptr)
    {
        return psChannel;
    }
    psChannel = static_cast<EPG_CHANNEL_STRUCT*>(
        KRAO_hCreate(kacChannelName, sizeof(EPG_CHANNEL_STRUCT), psSchedule, 0));
    if (psChannel == nullptr)
    {
        return nullptr;
    }
    psChannel->n16ServiceId = n16ServiceId;
    psChannel->hService = hService;
    // Both lists are made before the channel is listed, so the schedule never holds a channel
    // without them.
    if (OSAL_eLinkedListCreate(&psChannel->hEvents, kacEventsName, n16CompareStarts, kun32SortedUnique) !=
        OSAL_SUCCESS)
    {
        KRAO_vDestroy(psChannel);
        return nullptr;
    }
    if (OSAL_eLinkedListCreate(&psChannel->hUniquePrograms, kacUniqueName, n16CompareUnique,
                               kun32SortedUnique) != OSAL_SUCCESS)
    {
        OSAL_eLinkedListDelete(psChannel->hEvents);
        KRAO_vDestroy(psChannel);
        return nullptr;
    }
    if (OSAL_eLinkedListAdd(psSchedule->hChannels, nullptr, psChannel) != OSAL_SUCCESS)
    {
        // The add failed, so the schedule does not own the channel and it has to be destroyed
        // here.
        vDestroyChannel(psChannel);
        return nullptr;
    }
    return psChannel;
}

// A null channel and a failed count both give 0, the same as a channel without events.
uint32_t EPG_CHANNEL_un32Events(EPG_CHANNEL_STRUCT* psChannel)
{
    uint32_t un32Items = 0;
    if (psChannel == nullptr || OSAL_eLinkedListItems(psChannel->hEvents, &un32Items) != OSAL_SUCCESS)
    {
        return 0;
    }
    return un32Items;
}

// ---------------------------------------------------------------------------------------------
// Events and topics
// ---------------------------------------------------------------------------------------------

EPG_EVENT_OBJECT EPG_EVENT_hCreate(EPG_CHANNEL_STRUCT* psChannel)
{
    // The new event knows its channel but is not in the channel's lists. The caller has to add it
    // with EPG_CHANNEL_bAddEvent or destroy it.
    auto* psEvent =
        static_cast<EPG_EVENT_OBJECT>(KRAO_hCreate(kacEventName, sizeof(EPG_EVENT_STRUCT), psChannel, 0));
    if (psEvent == nullptr)
    {
        return nullptr;
    }
    // The service id is among these defaults; it is not taken from the channel.
    vFillDefaults(&psEvent->sForm);
    psEvent->psChannel = psChannel;
    return psEvent;
}

// Copies the form, including text numbers and slots, and gives the copy its own list of the same
// topic objects. As the topics are borrowed, the copy must not outlive the schedule that owns
// them. Like a new event, the copy is not listed yet.
EPG_EVENT_OBJECT EPG_EVENT_hCopy(EPG_EVENT_OBJECT hEvent, EPG_CHANNEL_STRUCT* psChannel, uint32_t un32Start)
{
    if (hEvent == nullptr)
    {
        return nullptr;
    }
    EPG_EVENT_OBJECT hCopy = EPG_EVENT_hCreate(psChannel);
    if (hCopy == nullptr)
    {
        return nullptr;
    }
    hCopy->sForm = hEvent->sForm;
    hCopy->sForm.un32Start = un32Start;
    // Keeps the duration: an event from 1000 to 4600 copied to a start of 10000 ends at 13600.
    hCopy->sForm.un32End = un32Start + (hEvent->sForm.un32End - hEvent->sForm.un32Start);
    if (hEvent->psTopics != nullptr)
    {
        hCopy->psTopics = psCreateTopicsList(hCopy);
        if (hCopy->psTopics == nullptr)
        {
            // Takes the copy and the topics listed so far with it; the topics themselves stay.
            EPG_EVENT_vDestroy(hCopy);
            return nullptr;
        }
        void* pvTopic = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hEvent->psTopics->hTopics, &pvTopic);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvTopic))
        {
            if (OSAL_eLinkedListAdd(hCopy->psTopics->hTopics, nullptr, pvTopic) != OSAL_SUCCESS)
            {
                EPG_EVENT_vDestroy(hCopy);
                return nullptr;
            }
            ++hCopy->psTopics->un8Count;
        }
    }
    return hCopy;
}

// For events that are in no channel list, or that a list is just removing; a listed event
// destroyed this way would leave dangling entries.
void EPG_EVENT_vDestroy(EPG_EVENT_OBJECT hEvent)
{
    if (hEvent == nullptr)
    {
        return;
    }
    vDestroyTopicsList(hEvent->psTopics);
    KRAO_vDestroy(hEvent);
}

// TRUE means the channel now owns the event. On FALSE, which includes a start that is already
// taken, the caller still owns it.
BOOLEAN EPG_CHANNEL_bAddEvent(EPG_CHANNEL_STRUCT* psChannel, EPG_EVENT_OBJECT hEvent)
{
    if (psChannel == nullptr || hEvent == nullptr ||
        OSAL_eLinkedListAdd(psChannel->hEvents, nullptr, hEvent) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    const OSAL_RETURN_CODE_ENUM eAdded = OSAL_eLinkedListAdd(psChannel->hUniquePrograms, &hEntry, hEvent);
    // The list hands back the entry that is already there for this programme, so it can be
    // compared with the new one.
    if (eAdded == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE && hEntry != nullptr)
    {
        auto* psListed = static_cast<EPG_EVENT_OBJECT>(OSAL_pvLinkedListThis(hEntry));
        // The unique list keeps the latest airing: after starts 1000 and 5000 it points at 5000,
        // and adding 3000 changes nothing. The key is equal, so the entry keeps its place in the
        // order.
        if (psListed->sForm.un32Start < hEvent->sForm.un32Start)
        {
            OSAL_eLinkedListReplaceEntry(hEntry, hEvent);
        }
    }
    return TRUE;
}

// Adds another airing of a programme by copying hEvent to the new start; hEvent itself is not
// changed and stays with its owner.
BOOLEAN EPG_CHANNEL_bAddAiring(EPG_CHANNEL_STRUCT* psChannel, EPG_EVENT_OBJECT hEvent, uint32_t un32Start)
{
    EPG_EVENT_OBJECT hCopy = EPG_EVENT_hCopy(hEvent, psChannel, un32Start);
    if (hCopy == nullptr)
    {
        return FALSE;
    }
    if (EPG_CHANNEL_bAddEvent(psChannel, hCopy) != TRUE)
    {
        // The broadcast lists an airing that the same programme already fills: nothing is lost.
        EPG_EVENT_OBJECT hThere = EPG_CHANNEL_hEventAt(psChannel, un32Start);
        // Both ids have to agree. Another programme at that start, or no event there because the
        // add failed for another reason, gives FALSE.
        const bool bSame = hThere != nullptr && hThere->sForm.un32SeriesId == hEvent->sForm.un32SeriesId &&
                           hThere->sForm.un32ProgrammeId == hEvent->sForm.un32ProgrammeId;
        // The copy was not listed in either case, so it is destroyed whatever the result.
        EPG_EVENT_vDestroy(hCopy);
        return bSame ? TRUE : FALSE;
    }
    return TRUE;
}

// Can match one event at most, since the list refuses a second event with the same start.
EPG_EVENT_OBJECT EPG_CHANNEL_hEventAt(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32Start)
{
    return hFindEvent(
        psChannel,
        [](const EPG_EVENT_STRUCT* psEvent, uint32_t un32V) { return psEvent->sForm.un32Start == un32V; },
        un32Start);
}

// Returns the series' earliest airing on the channel, while the unique list points at the latest.
EPG_EVENT_OBJECT EPG_CHANNEL_hFirstOfSeries(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32SeriesId)
{
    return hFindEvent(
        psChannel,
        [](const EPG_EVENT_STRUCT* psEvent, uint32_t un32V) { return psEvent->sForm.un32SeriesId == un32V; },
        un32SeriesId);
}

// Ends are not unique, so of several events ending at this time the one that starts first is
// returned.
EPG_EVENT_OBJECT EPG_CHANNEL_hEventEndingAt(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32End)
{
    return hFindEvent(
        psChannel,
        [](const EPG_EVENT_STRUCT* psEvent, uint32_t un32V) { return psEvent->sForm.un32End == un32V; },
        un32End);
}

// Links an event to a topic, which is created in the schedule the first time its id is seen.
// Events with the same topic therefore share one object.
BOOLEAN EPG_bAddTopic(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, EPG_EVENT_OBJECT hEvent, uint16_t un16TopicId)
{
    if (psSchedule == nullptr || hEvent == nullptr)
    {
        return FALSE;
    }
    EPG_TOPIC_STRUCT sKey = {};
    sKey.un16Id = un16TopicId;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    EPG_TOPIC_OBJECT hTopic = nullptr;
    if (OSAL_eLinkedListSearch(psSchedule->hTopics, &hEntry, &sKey) == OSAL_SUCCESS && hEntry != nullptr)
    {
        hTopic = static_cast<EPG_TOPIC_OBJECT>(OSAL_pvLinkedListThis(hEntry));
    }
    else
    {
        hTopic = static_cast<EPG_TOPIC_OBJECT>(
            KRAO_hCreate(kacTopicName, sizeof(EPG_TOPIC_STRUCT), psSchedule, 0));
        if (hTopic == nullptr)
        {
            return FALSE;
        }
        hTopic->un16Id = un16TopicId;
        // From here the schedule owns the topic; it stays listed even if linking it to the event
        // fails below.
        if (OSAL_eLinkedListAdd(psSchedule->hTopics, nullptr, hTopic) != OSAL_SUCCESS)
        {
            vDestroyTopic(hTopic);
            return FALSE;
        }
    }
    // Made on first use, so an event without topics keeps a null list.
    if (hEvent->psTopics == nullptr)
    {
        hEvent->psTopics = psCreateTopicsList(hEvent);
        if (hEvent->psTopics == nullptr)
        {
            return FALSE;
        }
    }
    // A topic the event already has is refused as a duplicate, which gives FALSE and leaves the
    // count as it was.
    if (OSAL_eLinkedListAdd(hEvent->psTopics->hTopics, nullptr, hTopic) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    ++hEvent->psTopics->un8Count;
    return TRUE;
}

// The old topics are gone before the first new one is added, so a failure part way leaves the
// event with those added so far. A repeated id in the array is such a failure; a count of 0 just
// clears the topics.
BOOLEAN EPG_bReplaceTopics(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, EPG_EVENT_OBJECT hEvent, uint8_t un8Count,
                           const uint16_t* pun16Topics)
{
    if (hEvent == nullptr)
    {
        return FALSE;
    }
    vDestroyTopicsList(hEvent->psTopics);
    // EPG_bAddTopic would otherwise add to the list that has just been destroyed.
    hEvent->psTopics = nullptr;
    for (uint8_t un8T = 0; un8T < un8Count; ++un8T)
    {
        if (EPG_bAddTopic(psSchedule, hEvent, pun16Topics[un8T]) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM EPG_eWalkSchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule,
                                       const EPG_FILTER_STRUCT* psFilter, EPG_EVENT_FUNCTION bFunction,
                                       void* pvArgument)
{
    // Until the first segment is complete there is nothing to show, even if events are already
    // stored.
    if (psSchedule == nullptr || psSchedule->un8Completed == 0 || psSchedule->hChannels == nullptr)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    void* pvChannel = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hChannel = OSAL_hLinkedListFirst(psSchedule->hChannels, &pvChannel);
         hChannel != nullptr; hChannel = OSAL_hLinkedListNext(hChannel, &pvChannel))
    {
        auto* psChannel = static_cast<EPG_CHANNEL_STRUCT*>(pvChannel);
        // A service list with a count of 0 lets every channel through.
        if (psFilter != nullptr && psFilter->un8ServiceIdCount != 0 &&
            !bListed(psFilter->un8ServiceIdCount, psFilter->pn16ServiceIds, psChannel->n16ServiceId))
        {
            continue;
        }
        // The unique list offers one event for each programme, and the filter is applied to that
        // airing alone.
        OSAL_LL_OBJECT hList = (psFilter != nullptr && psFilter->un8UniquePrograms == 1)
                                   ? psChannel->hUniquePrograms
                                   : psChannel->hEvents;
        if (hList == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        void* pvEvent = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvEvent); hEntry != nullptr;
             hEntry = OSAL_hLinkedListNext(hEntry, &pvEvent))
        {
            auto* psEvent = static_cast<EPG_EVENT_OBJECT>(pvEvent);
            // Anything but TRUE from the function ends the walk over all channels, and the result
            // is still success. The walk steps on from hEntry afterwards, so the function must not
            // remove the event it is given.
            if (bEventPasses(psSchedule, psFilter, psEvent) && bFunction(psEvent, pvArgument) != TRUE)
            {
                return KRA_RETURN_CODE_SUCCESS;
            }
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Topic and event interfaces
// ---------------------------------------------------------------------------------------------

uint16_t EPG_TOPIC_n16Id(EPG_TOPIC_OBJECT hTopic)
{
    // A null topic gives 0xFFFF instead of failing.
    return hTopic == nullptr ? kun16NoTopic : hTopic->un16Id;
}

STRING_OBJECT EPG_TOPIC_hName(EPG_TOPIC_OBJECT hTopic)
{
    // The string still belongs to the topic, so the caller must not destroy it. It is null for a
    // topic without a name.
    return hTopic == nullptr ? nullptr : hTopic->hName;
}

// Returns the number of characters printed, or -1 for a null topic; bPrintTopic leaves that -1 out
// of its sum.
int32_t EPG_TOPIC_n32Print(EPG_TOPIC_OBJECT hTopic, OSAL_FILE_OBJECT hFile)
{
    if (hTopic == nullptr)
    {
        return -1;
    }
    int32_t n32Total =
        OSAL_iPrintf(hFile, "\n\t\tEPG topic:\n\t\t\thEpgTopic = %p\n", static_cast<void*>(hTopic));
    n32Total += OSAL_iPrintf(hFile, "\t\t\tTopicId = %d", hTopic->un16Id);
    if (hTopic->hName != nullptr)
    {
        n32Total += OSAL_iPrintf(hFile, "\t\t\tTopic name: %s\n", STRING_pacCStr(hTopic->hName));
    }
    return n32Total;
}

int16_t EPG_EVENT_n16ServiceId(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? EPG_NO_SERVICE_ID : hEvent->sForm.n16ServiceId;
}

uint32_t EPG_EVENT_un32SeriesId(EPG_EVENT_OBJECT hEvent)
{
    // The null answer is the same mark that a new event carries before its series id is set.
    return hEvent == nullptr ? EPG_NO_TEXT : hEvent->sForm.un32SeriesId;
}

uint32_t EPG_EVENT_un32ProgramId(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? EPG_NO_TEXT : hEvent->sForm.un32ProgrammeId;
}

uint32_t EPG_EVENT_tStartTime(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? 0 : hEvent->sForm.un32Start;
}

uint32_t EPG_EVENT_tEndTime(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? 0 : hEvent->sForm.un32End;
}

uint8_t EPG_EVENT_un8Segment(EPG_EVENT_OBJECT hEvent)
{
    if (hEvent == nullptr)
    {
        return 0;
    }
    // Slot 3 gives 3. A carried event in slot 9 belongs to no segment of this schedule and gives
    // EPG_NO_SLOT, although the walk counts it with segment 0.
    return hEvent->sForm.un32Segment < EPG_MAX_SEGMENTS ? static_cast<uint8_t>(hEvent->sForm.un32Segment)
                                                        : EPG_NO_SLOT;
}

uint16_t EPG_EVENT_un16Flags(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? 0 : hEvent->sForm.un16Flags;
}

BOOLEAN EPG_EVENT_bShortName(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString)
{
    // The names and the series description share the event's main slot. FALSE means no such text,
    // or one that could not be fetched.
    return hEvent == nullptr ? FALSE
                             : bText(hEvent, hEvent->sForm.un32Segment, hEvent->sForm.un32ShortName, hString);
}

BOOLEAN EPG_EVENT_bLongName(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString)
{
    return hEvent == nullptr ? FALSE
                             : bText(hEvent, hEvent->sForm.un32Segment, hEvent->sForm.un32LongName, hString);
}

BOOLEAN EPG_EVENT_bSeriesDescription(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString)
{
    return hEvent == nullptr
               ? FALSE
               : bText(hEvent, hEvent->sForm.un32Segment, hEvent->sForm.un32SeriesDescription, hString);
}

// The programme description has a slot of its own, because it can come from another segment's text
// than the names.
BOOLEAN EPG_EVENT_bProgramDescription(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString)
{
    return hEvent == nullptr ? FALSE
                             : bText(hEvent, hEvent->sForm.un32DescriptionSegment,
                                     hEvent->sForm.un32ProgrammeDescription, hString);
}

uint16_t EPG_EVENT_un16Attribute(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? 0 : hEvent->sForm.un16Attributes;
}

// Lends the event's own list, which may be null. It becomes invalid when the event is destroyed or
// EPG_bReplaceTopics runs.
EPG_TOPICS_LIST_STRUCT* EPG_EVENT_hTopics(EPG_EVENT_OBJECT hEvent)
{
    return hEvent == nullptr ? nullptr : hEvent->psTopics;
}

uint32_t EPG_EVENT_eRecordingOption(EPG_EVENT_OBJECT hEvent)
{
    // 0 lies outside the options 1 to 4 that EPG_EVENT_n32Print can name, so it can't be taken for
    // a real one.
    return hEvent == nullptr ? 0 : hEvent->sForm.un32RecordingOption;
}

KRA_RETURN_CODE_ENUM EPG_EVENT_eIterateTopics(EPG_TOPICS_LIST_STRUCT* psTopics, EPG_TOPIC_FUNCTION bFunction,
                                              void* pvArgument)
{
    // The handle comes from outside through EPG_EVENT_hTopics, so it is checked as an object
    // before its list is read.
    if (psTopics == nullptr || bFunction == nullptr || KRAO_bValid(psTopics) != TRUE)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvTopic = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psTopics->hTopics, &pvTopic); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvTopic))
    {
        // A function that stops early gives an error here, whereas EPG_eWalkSchedule reports
        // success for the same thing.
        if (bFunction(static_cast<EPG_TOPIC_OBJECT>(pvTopic), pvArgument) != TRUE)
        {
            return KRA_RETURN_CODE_ERROR;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Returns the sum of all characters printed, or -1 for a null event. The texts are fetched through
// the usual getters, so printing may read the text files.
int32_t EPG_EVENT_n32Print(EPG_EVENT_OBJECT hEvent, OSAL_FILE_OBJECT hFile)
{
    if (hEvent == nullptr)
    {
        return -1;
    }
    const EPG_EVENT_FORM_STRUCT& rForm = hEvent->sForm;
    int32_t n32Total = OSAL_iPrintf(hFile, "\nEPG Event:\n\thEpgEvent = %p\n", static_cast<void*>(hEvent));
    n32Total += OSAL_iPrintf(hFile, "\tServiceId = %d\n", rForm.n16ServiceId);
    // The casts print an id of all ones as -1.
    n32Total += OSAL_iPrintf(hFile, "\tSeries ID = %d, Program ID = %d\n",
                             static_cast<int>(rForm.un32SeriesId), static_cast<int>(rForm.un32ProgrammeId));
    n32Total += OSAL_iPrintf(hFile, "\tSegment number = %d\n", static_cast<int>(rForm.un32Segment));
    n32Total += OSAL_iPrintf(hFile, "\tProgram Description segment number = %d\n",
                             static_cast<int>(rForm.un32DescriptionSegment));
    char acTime[kCtimeBytes] = {};
    // The two times need separate print calls, because both are formatted into the same buffer and
    // a single call would show one time twice.
    n32Total += OSAL_iPrintf(hFile, "\tShow time [%s]", OSAL_pacCtime(&rForm.un32Start, acTime));
    n32Total += OSAL_iPrintf(hFile, " - [%s]\n", OSAL_pacCtime(&rForm.un32End, acTime));
    n32Total += OSAL_iPrintf(hFile, "\tFlags: ");
    constexpr const char* kapacFlags[] = {" 'FEATURED' ", " 'HIGHLITED' ", " 'LIVE' ", " 'NEW' "};
    // Flags of 0x5 print the first and third names; bits above the fourth are not shown.
    for (uint32_t un32Bit = 0; un32Bit < 4; ++un32Bit)
    {
        if ((rForm.un16Flags & (1u << un32Bit)) != 0)
        {
            n32Total += OSAL_iPrintf(hFile, "%s", kapacFlags[un32Bit]);
        }
    }
    n32Total += OSAL_iPrintf(hFile, "\n\tRecording Option: ");
    constexpr const char* kapacOptions[] = {" 'NO RECORDING' ", " 'RESTRICTED RECORDING' ",
                                            " 'APPROVED RECORDING' ", " 'ALWAYS RECORDABLE' "};
    // Options count from 1 and the names from 0: option 3 prints the approved one, while 0 or 5 is
    // reported as invalid.
    if (rForm.un32RecordingOption >= 1 && rForm.un32RecordingOption <= 4)
    {
        n32Total += OSAL_iPrintf(hFile, "%s", kapacOptions[rForm.un32RecordingOption - 1]);
    }
    else
    {
        n32Total += OSAL_iPrintf(hFile, " !  I N V A L I D  ! ");
    }
    n32Total += OSAL_iPrintf(hFile, "\n");
    STRING_OBJECT hText = STRING_hCreate("", 0);
    // Without memory for the string the four texts are left out and the rest is still printed.
    if (hText != nullptr)
    {
        struct
        {
            BOOLEAN (*bGet)(EPG_EVENT_OBJECT, STRING_OBJECT); // the getter
            const char* pacFormat;                            // its line
        } const asTexts[] = {{EPG_EVENT_bShortName, "\tShort name: %s\n"},
                             {EPG_EVENT_bLongName, "\tLong name: %s\n"},
                             {EPG_EVENT_bSeriesDescription, "\tSeries description: %s\n"},
                             {EPG_EVENT_bProgramDescription, "\tProgram description: %s\n"}};
        for (const auto& rText : asTexts)
        {
            // A text the event doesn't have gets no line at all.
            if (rText.bGet(hEvent, hText) == TRUE)
            {
                n32Total += OSAL_iPrintf(hFile, rText.pacFormat, STRING_pacCStr(hText));
            }
        }
        STRING_vDestroy(hText);
    }
    if (hEvent->psTopics == nullptr || hEvent->psTopics->un8Count == 0)
    {
        n32Total += OSAL_iPrintf(hFile, "\tNo topics.\n");
        return n32Total;
    }
    n32Total += OSAL_iPrintf(hFile, "\tAssigned topics:\n");
    // The topic walk passes one argument to its function, so the file and the running count travel
    // together in this struct.
    EPG_PRINT_STRUCT sPrint = {hFile, 0};
    const KRA_RETURN_CODE_ENUM eWalk = EPG_EVENT_eIterateTopics(hEvent->psTopics, bPrintTopic, &sPrint);
    n32Total += sPrint.n32Total;
    if (eWalk != KRA_RETURN_CODE_SUCCESS)
    {
        n32Total += OSAL_iPrintf(hFile, "Topic list iterator error %d.\n", static_cast<int>(eWalk));
    }
    return n32Total;
}

const EPG_TOPIC_INTERFACE_STRUCT EPG_TOPIC_INTERFACE = {EPG_TOPIC_n16Id, EPG_TOPIC_hName, EPG_TOPIC_n32Print};

// The entries are matched by position, so their order has to follow the fields of the interface
// struct. Several share a signature, and swapping those would still compile.
const EPG_EVENT_INTERFACE_STRUCT EPG_EVENT_INTERFACE = {EPG_EVENT_n16ServiceId,
                                                        EPG_EVENT_un32SeriesId,
                                                        EPG_EVENT_un32ProgramId,
                                                        EPG_EVENT_tStartTime,
                                                        EPG_EVENT_tEndTime,
                                                        EPG_EVENT_un8Segment,
                                                        EPG_EVENT_un16Flags,
                                                        EPG_EVENT_bShortName,
                                                        EPG_EVENT_bLongName,
                                                        EPG_EVENT_bSeriesDescription,
                                                        EPG_EVENT_bProgramDescription,
                                                        EPG_EVENT_un16Attribute,
                                                        EPG_EVENT_hTopics,
                                                        EPG_EVENT_n32Print,
                                                        EPG_EVENT_eIterateTopics,
                                                        EPG_EVENT_eRecordingOption};
