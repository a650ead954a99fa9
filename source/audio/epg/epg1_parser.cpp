// The programme guide's over-the-air parser (see epg1_parser.h).
#include "audio/epg/epg1_parser.h"

#include <cstring>

#include "core/kra_object.h"
#include "data/au.h"
#include "osal/osal_crc.h"
#include "osal/osal_mem.h"

namespace
{

// These names tag the parser's object, memory arrays and block pool. They are passed to the
// allocators and are not read back by the code here.
constexpr const char* kacParserName = "EPG1:Parser";
constexpr const char* kacSegmentsName = "EPG1:SegmentsArray";
constexpr const char* kacGridSlotsName = "EPG1:GridAUsArray";
constexpr const char* kacTextSlotsName = "EPG1:TextAUsArray";
constexpr const char* kacTimesName = "EPG1:TimesArray";
constexpr const char* kacTopicsName = "EPG1:TopicIdArray";
constexpr const char* kacPoolName = "EPG1:TempBlockPool";

constexpr uint32_t kun32ProtocolVersion = 1;
constexpr uint32_t kun32TypeAnnouncement = 5;
constexpr uint32_t kun32TypeLastData = 1;
constexpr uint32_t kun32AirStep = 300; // seconds per unit of airing offsets and explicit durations
// A 3-bit duration code of 7 says that a 9-bit count of 300-second units follows. Codes 0 to 6 are
// passed on as they are and leave the duration in seconds at 0.
constexpr uint32_t kun32ExplicitDurationCode = 7;
constexpr uint32_t kun32ExtensionUnit = 8; // bytes per unit of an extension's length
constexpr uint32_t kun32ByteBits = 8;

// Service codes of a grid body.
constexpr uint32_t kun32ServiceEnd = 0;
// Codes 1 and 2 have no constant because the body loop adds them straight to the previous service
// id.
constexpr uint32_t kun32ServiceExplicit = 3;

// One stored access unit.
typedef struct
{
    // The copy belongs to the slot. Whoever clears it must also take un32Length off the parser's
    // un32StoredBytes, as vEmptySlot and vFreeSlots do.
    KRA_OBJECT hCopy;    // "PayloadData" copy (null: slot empty)
    uint32_t un32Length; // its bytes
} EPG1_SLOT_STRUCT;

// What the parser keeps of one segment.
typedef struct
{
    uint16_t un16Day;              // day of this segment
    uint8_t un8Version;            // version of the schedule
    uint8_t un8Index;              // segment index
    // Zero while psGridSlots is null. The two change together, because the total is the array's
    // bound when it is walked and freed.
    uint32_t un32GridTotal;        // grid access units (fixed by the first one)
    // Also the index of the next slot to parse, so a gap in the slots stops the count there. It
    // goes back to 0 when the schedule is rebuilt from the stored copies, although the copies
    // stay.
    uint32_t un32GridProcessed;    // grid access units parsed in order
    EPG1_SLOT_STRUCT* psGridSlots; // "EPG1:GridAUsArray" of un32GridTotal
    uint16_t un16TextValue;        // value of the text header
    uint32_t un32TextSize;         // uncompressed size of the texts
    uint32_t un32TextTotal;        // text access units (fixed by the first one)
    // Also the index of the next text slot to deliver. Delivered copies stay stored, so a repeat
    // of the same access unit finds its slot taken and is ignored.
    uint32_t un32TextDelivered;    // text access units handed to callback 2
    EPG1_SLOT_STRUCT* psTextSlots; // "EPG1:TextAUsArray" of un32TextTotal
} EPG1_SEGMENT_STRUCT;

// The parser object.
typedef struct
{
    uint8_t un8SegmentCount;          // 1..8
    // Segments are parsed strictly in order: a later segment's access units are stored but wait
    // until this one is complete. Equal to un8SegmentCount once the last grid is done.
    uint8_t un8NextGrid;              // next segment whose grid is parsed
    // Moves independently of un8NextGrid, so a segment's texts may complete before or after its
    // grid. Whichever finishes second reports the segment complete.
    uint8_t un8NextText;              // next segment whose texts are delivered
    EPG1_SEGMENT_STRUCT* psSegments;  // "EPG1:SegmentsArray"
    uint32_t un32Options;             // EPG1_OPTION_...
    // Set from EPG1_OPTION_COMPLETE and cleared by a new schedule or an accepted announcement.
    // Taking the option away later does not clear it.
    uint8_t un8Complete;              // same day and older or equal version ignored while set
    EPG1_ABORT_TEST bAbort;           // abort test of the running call (may be null)
    void* pvAbortArg;                 // its argument
    EPG1_CALLBACKS_STRUCT sCallbacks; // the manager's callbacks
    OSAL_CRC_OBJECT hCrc;             // ISO3309_CRC32 calculator
    OSAL_BLOCK_POOL_OBJECT hPool;     // "EPG1:TempBlockPool" (made on first use)
    OSAL_BUFFER_OBJECT hTemp;         // the buffer stored access units are parsed from
    // Covers grid and text slots of all segments together. eStoreCopy keeps it at or below
    // EPG1_STORED_BYTES_MAX, and its cap test relies on that.
    uint32_t un32StoredBytes;         // bytes of every stored copy
    // Loops that call the manager remember this value and compare it after each callback. A
    // difference means their slot pointers and counters are stale and must not be touched.
    uint32_t un32Generation;          // grows whenever every stored copy is freed
} EPG1_PARSER_STRUCT;

// Takes the parser's lock for the guard's life.
class ParserLock
{
  public:
    // Callbacks run while this lock is held, and one that changes the options comes back through
    // EPG1_eSetOptions. The lock therefore has to be re-enterable by the thread that holds it.
    // Callers must test bHeld before using the object.
    explicit ParserLock(EPG1_PARSER_OBJECT hParser)
        : m_hParser(hParser), m_bHeld(KRAO_bLock(hParser, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~ParserLock()
    {
        // A failed lock attempt must not be matched by an unlock.
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hParser);
        }
    }
    ParserLock(const ParserLock&) = delete;
    ParserLock& operator=(const ParserLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    EPG1_PARSER_OBJECT m_hParser;
    bool m_bHeld;
};

EPG1_PARSER_STRUCT* psParser(EPG1_PARSER_OBJECT hParser)
{
    return static_cast<EPG1_PARSER_STRUCT*>(hParser);
}

size_t tBitsLeft(OSAL_BUFFER_OBJECT hBuffer)
{
    return OSAL_tBufferGetSizeInBits(hBuffer);
}

// Puts the arguments in reading order: buffer, width, destination. FALSE means the field could not
// be read, and the parsing code then rejects the whole access unit.
BOOLEAN bRead(OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits, uint32_t* pun32Value)
{
    return DSUTIL_bReadField(pun32Value, hAu, un32Bits);
}

// The default has to be a value the field itself cannot take when the caller needs to tell absent
// from present.
BOOLEAN bReadOpt(OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits, uint32_t un32Default, uint32_t* pun32Value)
{
    return DSUTIL_bReadOptionalField(pun32Value, hAu, un32Bits, un32Default);
}

// Reads the optional field k that tells an access-unit count and index (absent: 1 and 0).
BOOLEAN bReadAuPosition(OSAL_BUFFER_OBJECT hAu, uint32_t* pun32Count, uint32_t* pun32Index)
{
    // Layout after the presence bit: a 4-bit k, then count minus one and index, both k + 1 bits
    // wide. With k = 2 both take 3 bits, so a stored 5 means 6 access units. The index may still
    // come out as 7; bSlotsFor is what checks it against the count.
    uint32_t un32Present = 0;
    if (!bRead(hAu, 1, &un32Present))
    {
        return FALSE;
    }
    if (un32Present == 0)
    {
        *pun32Count = 1;
        *pun32Index = 0;
        return TRUE;
    }
    uint32_t un32K = 0;
    uint32_t un32CountMinusOne = 0;
    if (!bRead(hAu, 4, &un32K) || !bRead(hAu, un32K + 1, &un32CountMinusOne) ||
        !bRead(hAu, un32K + 1, pun32Index))
    {
        return FALSE;
    }
    // A 16-bit k would wrap the count; k has 4 bits, so count - 1 < 65536 and + 1 cannot wrap.
    *pun32Count = un32CountMinusOne + 1;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Stored access units
// ---------------------------------------------------------------------------------------------

void vFreeSlots(EPG1_PARSER_STRUCT* psP, EPG1_SLOT_STRUCT** ppsSlots, uint32_t un32Total)
{
    // un32Total must be the size the array was made with. The caller's pointer is nulled at the
    // end, which lets the next access unit make a fresh array with another total.
    if (*ppsSlots == nullptr)
    {
        return;
    }
    for (uint32_t un32I = 0; un32I < un32Total; ++un32I)
    {
        EPG1_SLOT_STRUCT* psSlot = &(*ppsSlots)[un32I];
        if (psSlot->hCopy != nullptr)
        {
            KRAO_vDestroy(psSlot->hCopy);
            psP->un32StoredBytes -= psSlot->un32Length;
        }
    }
    OSAL_vMemoryFree(*ppsSlots);
    *ppsSlots = nullptr;
}

void vEmptySlot(EPG1_PARSER_STRUCT* psP, EPG1_SLOT_STRUCT* psSlot)
{
    // Empties one slot but keeps the array and its total, so a retransmission of the same access
    // unit can fill the slot again.
    if (psSlot->hCopy != nullptr)
    {
        KRAO_vDestroy(psSlot->hCopy);
        psP->un32StoredBytes -= psSlot->un32Length;
    }
    psSlot->hCopy = nullptr;
    psSlot->un32Length = 0;
}

void vFreeSegmentGrid(EPG1_PARSER_STRUCT* psP, EPG1_SEGMENT_STRUCT* psSeg)
{
    // The slots go first, since freeing them needs the total that the next line clears.
    vFreeSlots(psP, &psSeg->psGridSlots, psSeg->un32GridTotal);
    psSeg->un32GridTotal = 0;
    psSeg->un32GridProcessed = 0;
}

void vFreeSegmentText(EPG1_PARSER_STRUCT* psP, EPG1_SEGMENT_STRUCT* psSeg)
{
    // The header value and size are cleared with the slots because they came from the access unit
    // that made the array. The next first access unit sets them again.
    vFreeSlots(psP, &psSeg->psTextSlots, psSeg->un32TextTotal);
    psSeg->un32TextTotal = 0;
    psSeg->un32TextDelivered = 0;
    psSeg->un16TextValue = 0;
    psSeg->un32TextSize = 0;
}

// Frees every stored access unit and restarts the segment order.
void vFreeAll(EPG1_PARSER_STRUCT* psP)
{
    // The segment array itself stays, so a pointer to a segment remains valid across this call
    // while pointers to its slots do not.
    for (uint8_t un8S = 0; un8S < psP->un8SegmentCount; ++un8S)
    {
        vFreeSegmentGrid(psP, &psP->psSegments[un8S]);
        vFreeSegmentText(psP, &psP->psSegments[un8S]);
    }
    psP->un8NextGrid = 0;
    psP->un8NextText = 0;
    // Tells a grid or text loop further up the call stack that its slots are gone. Without it the
    // loop would go on reading freed memory after a callback that changed the options.
    ++psP->un32Generation;
}

// Makes a segment's slot array on its first access unit; later ones must agree with its total.
// TRUE: *pppsSlots holds un32Total slots and un32Index has one.
BOOLEAN bSlotsFor(EPG1_SLOT_STRUCT** ppsSlots, uint32_t* pun32Total, const char* pacName, uint32_t un32Count,
                  uint32_t un32Index)
{
    // The first access unit fixes the total for the segment. If it announced 6, a later one that
    // announces 5, or index 6, gets FALSE and the array stays as it was. New slots must start
    // zeroed, since a null hCopy is what marks a slot empty.
    if (*ppsSlots == nullptr)
    {
        if (un32Count == 0)
        {
            return FALSE;
        }
        *ppsSlots = static_cast<EPG1_SLOT_STRUCT*>(
            OSAL_pvMemoryAllocate(pacName, sizeof(EPG1_SLOT_STRUCT) * un32Count, 1));
        if (*ppsSlots == nullptr)
        {
            return FALSE;
        }
        *pun32Total = un32Count;
    }
    // On FALSE the caller looks at the array pointer: null means it could not be made, which is a
    // bad access unit, and non-null means a mismatch, which is ignored.
    return (un32Count == *pun32Total && un32Index < *pun32Total) ? TRUE : FALSE;
}

// Copies what remains of the access unit into an empty slot. EPG1_RESULT_OK, BAD_AU (empty, no
// memory or the stored bytes above their cap) or IGNORED (slot taken).
EPG1_RESULT_ENUM eStoreCopy(EPG1_PARSER_STRUCT* psP, EPG1_SLOT_STRUCT* psSlot, KRA_OBJECT hCopy,
                            size_t tLength)
{
    // Ownership of hCopy passes to this function. It ends up in the slot or is destroyed here, so
    // callers must not free it whatever the result. A duplicate never replaces the copy already
    // held, which may have been parsed.
    if (psSlot->hCopy != nullptr)
    {
        KRAO_vDestroy(hCopy);
        return EPG1_RESULT_IGNORED;
    }
    // Comparing with the room left avoids the overflow that adding tLength to the stored bytes
    // could cause. The subtraction cannot wrap because this same test keeps the stored bytes at or
    // below the cap.
    if (tLength > EPG1_STORED_BYTES_MAX - psP->un32StoredBytes)
    {
        KRAO_vDestroy(hCopy);
        return EPG1_RESULT_BAD_AU;
    }
    psSlot->hCopy = hCopy;
    psSlot->un32Length = static_cast<uint32_t>(tLength);
    psP->un32StoredBytes += static_cast<uint32_t>(tLength);
    return EPG1_RESULT_OK;
}

BOOLEAN bAborted(const EPG1_PARSER_STRUCT* psP)
{
    // Polled before each stored access unit is parsed or delivered, so an abort falls between two
    // units. The counters then still name the next one, and a later call resumes there.
    return (psP->bAbort != nullptr && psP->bAbort(psP->pvAbortArg) == TRUE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Grid body
// ---------------------------------------------------------------------------------------------

BOOLEAN bReadDuration(OSAL_BUFFER_OBJECT hAu, BOOLEAN bOptional, EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // New events and the default kind carry a mandatory duration and start directly at the code.
    // Updates and repeats have a presence bit in front of it.
    if (bOptional)
    {
        uint32_t un32Present = 0;
        if (!bRead(hAu, 1, &un32Present))
        {
            return FALSE;
        }
        if (un32Present == 0)
        {
            psEvent->un32DurationCode = EPG1_DURATION_NOT_GIVEN;
            psEvent->un32Duration = 0;
            return TRUE;
        }
    }
    // For a code below 7 the seconds keep the 0 set by vResetEvent, so the receiver has to look at
    // the code. For code 7, a stored 12 gives 12 * 300 = 3600 seconds; the largest 9-bit value,
    // 511, gives 153300.
    if (!bRead(hAu, 3, &psEvent->un32DurationCode))
    {
        return FALSE;
    }
    if (psEvent->un32DurationCode == kun32ExplicitDurationCode)
    {
        uint32_t un32Units = 0;
        if (!bRead(hAu, 9, &un32Units))
        {
            return FALSE;
        }
        psEvent->un32Duration = un32Units * kun32AirStep;
    }
    return TRUE;
}

BOOLEAN bReadText(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH, BOOLEAN bOptional,
                  uint32_t* pun32Text)
{
    // Text references are indexes whose width is set by the grid header. A mandatory one has no
    // presence bit, so bOptional must match the field's place in the event layout or all later
    // fields shift.
    return bOptional ? bReadOpt(hAu, psH->un8TextBits, EPG_NO_TEXT, pun32Text)
                     : bRead(hAu, psH->un8TextBits, pun32Text);
}

BOOLEAN bReadAttributes(OSAL_BUFFER_OBJECT hAu, EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // 0xFFFF stands for absent, the same value vResetEvent sets. A transmitted 0xFFFF cannot be
    // told from it.
    uint32_t un32Value = 0;
    if (!bReadOpt(hAu, 16, 0xFFFF, &un32Value))
    {
        return FALSE;
    }
    psEvent->un16Attributes = static_cast<uint16_t>(un32Value);
    return TRUE;
}

BOOLEAN bReadAirings(OSAL_BUFFER_OBJECT hAu, EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Without the presence bit set, the record keeps its null list and zero count from
    // vResetEvent.
    uint32_t un32Present = 0;
    if (!bRead(hAu, 1, &un32Present))
    {
        return FALSE;
    }
    if (un32Present == 0)
    {
        return TRUE;
    }
    uint32_t un32CountMinusOne = 0;
    if (!bRead(hAu, 5, &un32CountMinusOne))
    {
        return FALSE;
    }
    // The 5-bit field holds the count minus one, so a present list has 1 to 32 entries and cannot
    // be empty.
    const uint32_t un32Count = un32CountMinusOne + 1;
    psEvent->pun32Airings =
        static_cast<uint32_t*>(OSAL_pvMemoryAllocate(kacTimesName, sizeof(uint32_t) * un32Count, 1));
    if (psEvent->pun32Airings == nullptr)
    {
        return FALSE;
    }
    // Set before the entries are read. If a read then fails the record is incomplete, but it never
    // reaches the callback, and its array is freed by the EventRecord that owns it.
    psEvent->un8AiringCount = static_cast<uint8_t>(un32Count);
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        uint32_t un32Units = 0;
        if (!bRead(hAu, 9, &un32Units))
        {
            return FALSE;
        }
        // Airing offsets use the same 300-second unit as explicit durations: a stored 6 becomes
        // 1800.
        psEvent->pun32Airings[un32I] = un32Units * kun32AirStep;
    }
    return TRUE;
}

BOOLEAN bReadRepeatMask(OSAL_BUFFER_OBJECT hAu, EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Seven mask bits; an absent mask reads as 0, the same as a mask with no bit set.
    uint32_t un32Mask = 0;
    if (!bReadOpt(hAu, 7, 0, &un32Mask))
    {
        return FALSE;
    }
    psEvent->un8RepeatMask = static_cast<uint8_t>(un32Mask);
    return TRUE;
}

BOOLEAN bReadTail(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH,
                  EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Topics and the extension close new, update and repeat events alike. The extension has to be
    // skipped even though its content is unused, because the next event starts right after it.
    return (EPG1_bReadTopics(hAu, psH, psEvent) && EPG1_bSkipExtension(hAu)) ? TRUE : FALSE;
}

BOOLEAN EPG1_bReadNewEvent(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH,
                           EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // The fields have no tags, so the order of the reads is the format. The && chains stop at the
    // first failure and must not be reordered.
    if (!bReadOpt(hAu, psH->un8SeriesBits, EPG_NO_TEXT, &psEvent->un32SeriesId) ||
        !bRead(hAu, psH->un8ProgrammeBits, &psEvent->un32ProgrammeId) || !EPG1_bReadFlags(hAu, psEvent))
    {
        return FALSE;
    }
    // A new event has no earlier state to inherit from, so missing flags become plain 0. Update
    // and repeat events keep the not-given mark, which lets the receiver tell unchanged from
    // cleared.
    if (psEvent->un16Flags == EPG1_FLAGS_NOT_GIVEN)
    {
        psEvent->un16Flags = 0;
    }
    // The duration and short name are mandatory here, while the long name and both descriptions
    // are optional and stay EPG_NO_TEXT when absent.
    return (bReadDuration(hAu, FALSE, psEvent) && bReadText(hAu, psH, FALSE, &psEvent->un32ShortName) &&
            bReadText(hAu, psH, TRUE, &psEvent->un32LongName) &&
            bReadText(hAu, psH, TRUE, &psEvent->un32SeriesDescription) &&
            bReadText(hAu, psH, TRUE, &psEvent->un32ProgrammeDescription) && bReadAttributes(hAu, psEvent) &&
            bReadAirings(hAu, psEvent) && bReadRepeatMask(hAu, psEvent) && bReadTail(hAu, psH, psEvent))
               ? TRUE
               : FALSE;
}

BOOLEAN EPG1_bReadUpdateEvent(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH,
                              EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // An update carries no series id, names, airings or repeat mask. Those keep their absent
    // values, so the receiver can see that they were not sent.
    psEvent->un32SeriesId = EPG_NO_TEXT;
    return (bRead(hAu, psH->un8ProgrammeBits, &psEvent->un32ProgrammeId) && EPG1_bReadFlags(hAu, psEvent) &&
            bReadDuration(hAu, TRUE, psEvent) &&
            bReadText(hAu, psH, TRUE, &psEvent->un32ProgrammeDescription) && bReadAttributes(hAu, psEvent) &&
            bReadTail(hAu, psH, psEvent))
               ? TRUE
               : FALSE;
}

BOOLEAN EPG1_bReadRepeatEvent(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH,
                              EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Unlike in a new event, the series id is mandatory here and has no presence bit. No names or
    // series description are sent, but airings and a repeat mask can be.
    return (bRead(hAu, psH->un8SeriesBits, &psEvent->un32SeriesId) &&
            bRead(hAu, psH->un8ProgrammeBits, &psEvent->un32ProgrammeId) && EPG1_bReadFlags(hAu, psEvent) &&
            bReadDuration(hAu, TRUE, psEvent) &&
            bReadText(hAu, psH, TRUE, &psEvent->un32ProgrammeDescription) && bReadAttributes(hAu, psEvent) &&
            bReadAirings(hAu, psEvent) && bReadRepeatMask(hAu, psEvent) && bReadTail(hAu, psH, psEvent))
               ? TRUE
               : FALSE;
}

// An event's defaults: every optional field absent.
void vResetEvent(EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Frees the previous event's arrays before the record is cleared, as clearing would lose the
    // pointers. The record must therefore hold valid or null pointers on entry.
    OSAL_vMemoryFree(psEvent->pun32Airings);
    OSAL_vMemoryFree(psEvent->pun16Topics);
    *psEvent = {};
    psEvent->un32SeriesId = EPG_NO_TEXT;
    psEvent->un16Flags = EPG1_FLAGS_NOT_GIVEN;
    psEvent->un32DurationCode = EPG1_DURATION_NOT_GIVEN;
    psEvent->un32ShortName = EPG_NO_TEXT;
    psEvent->un32LongName = EPG_NO_TEXT;
    psEvent->un32SeriesDescription = EPG_NO_TEXT;
    psEvent->un32ProgrammeDescription = EPG_NO_TEXT;
    psEvent->un16Attributes = 0xFFFF;
}

// Owns the event record of one access unit, so its arrays go on every path out.
class EventRecord
{
  public:
    // The braces zero the record before vResetEvent runs, since that function frees both array
    // pointers and would otherwise get garbage.
    EventRecord() : m_sEvent{} { vResetEvent(&m_sEvent); }
    ~EventRecord()
    {
        OSAL_vMemoryFree(m_sEvent.pun32Airings);
        OSAL_vMemoryFree(m_sEvent.pun16Topics);
    }
    EventRecord(const EventRecord&) = delete;
    EventRecord& operator=(const EventRecord&) = delete;
    EPG1_EVENT_RECORD_STRUCT* psGet() { return &m_sEvent; }

  private:
    EPG1_EVENT_RECORD_STRUCT m_sEvent; // the record reused for every event
};

// Parses the grid body after its header. bLive: a FALSE from callback 1 fails the access unit.
EPG1_RESULT_ENUM EPG1_eParseGridBody(EPG1_PARSER_STRUCT* psP, OSAL_BUFFER_OBJECT hAu,
                                     const EPG1_GRID_HEADER_STRUCT* psH, uint8_t un8Segment, BOOLEAN bLive)
{
    // One record serves all events of the body. Its arrays are freed at the next reset or when
    // this function returns, so pointers taken from the record do not outlast that.
    EventRecord sRecord;
    // Carried from one service to the next as the base for relative codes. With an explicit id of
    // 40, a following code 2 gives 42 and a code 1 after that gives 43.
    uint32_t un32ServiceId = 0;
    for (;;)
    {
        uint32_t un32Code = 0;
        // The body has no service count: it ends at code 0. Every round reads at least these two
        // bits, so an access unit without an end code runs out of data and is rejected instead of
        // looping.
        if (!bRead(hAu, 2, &un32Code))
        {
            return EPG1_RESULT_BAD_AU;
        }
        if (un32Code == kun32ServiceEnd)
        {
            return EPG1_RESULT_OK;
        }
        if (un32Code == kun32ServiceExplicit)
        {
            if (!bRead(hAu, 10, &un32ServiceId))
            {
                return EPG1_RESULT_BAD_AU;
            }
        }
        else
        {
            un32ServiceId += un32Code;
        }
        // Six bits hold the event count minus one, so a listed service has 1 to 64 events; the
        // loop below runs with <= for that reason.
        uint32_t un32EventsMinusOne = 0;
        if (!bRead(hAu, 6, &un32EventsMinusOne))
        {
            return EPG1_RESULT_BAD_AU;
        }
        for (uint32_t un32E = 0; un32E <= un32EventsMinusOne; ++un32E)
        {
            EPG1_EVENT_RECORD_STRUCT* psEvent = sRecord.psGet();
            // Needed before every event: the readers leave absent fields alone, so values of the
            // previous event would otherwise leak into this one.
            vResetEvent(psEvent);
            if (!bRead(hAu, 2, &psEvent->un32Kind))
            {
                return EPG1_RESULT_BAD_AU;
            }
            // From here to the end of the loop body bRead is this flag and hides the bit reader of
            // the same name. A direct field read added below this line would not compile.
            BOOLEAN bRead = FALSE;
            switch (psEvent->un32Kind)
            {
            case EPG1_EVENT_NEW:
                bRead = EPG1_bReadNewEvent(hAu, psH, psEvent);
                break;
            case EPG1_EVENT_UPDATE:
                bRead = EPG1_bReadUpdateEvent(hAu, psH, psEvent);
                break;
            case EPG1_EVENT_REPEAT:
                bRead = EPG1_bReadRepeatEvent(hAu, psH, psEvent);
                break;
            default:
                // The remaining value of the 2-bit kind carries a mandatory duration and nothing
                // else: no ids, flags, topics or extension.
                bRead = bReadDuration(hAu, FALSE, psEvent);
                break;
            }
            if (!bRead)
            {
                return EPG1_RESULT_BAD_AU;
            }
            psEvent->un8Segment = un8Segment;
            psEvent->n16ServiceId = static_cast<int16_t>(un32ServiceId);
            // Events are handed over as they are read, so those before a later error have already
            // reached the manager. For stored copies EPG1_eProcessStoredGrid undoes this by
            // resetting the schedule and parsing again.
            const BOOLEAN bAdded = psP->sCallbacks.bAddEvent(psP->sCallbacks.pvUser, psEvent);
            // During a replay a refused event is passed over and the rest of the access unit is
            // still parsed.
            if (bLive && bAdded != TRUE)
            {
                return EPG1_RESULT_BAD_AU;
            }
        }
    }
}

// Writes a stored copy into the temporary buffer (pool made on first use). FALSE: no pool or
// buffer, or the copy does not fit the pool.
BOOLEAN bLoadTemp(EPG1_PARSER_STRUCT* psP, const uint8_t* pun8Data, uint32_t un32Length)
{
    // The pool and buffer are made once and kept until EPG1_vDestroy. A failed creation leaves the
    // handle null, so the next call tries again.
    if (psP->hPool == nullptr && OSAL_eBlockPoolCreate(&psP->hPool, kacPoolName, EPG1_TEMP_BLOCK_SIZE,
                                                       EPG1_TEMP_BLOCK_COUNT, 0) != OSAL_SUCCESS)
    {
        psP->hPool = nullptr;
        return FALSE;
    }
    if (psP->hTemp == nullptr)
    {
        psP->hTemp = OSAL_hBufferAllocate(psP->hPool, FALSE, FALSE, 0);
        if (psP->hTemp == nullptr)
        {
            return FALSE;
        }
    }
    (void)OSAL_tBufferSeekHeadBits(psP->hTemp, tBitsLeft(psP->hTemp));
    // The leftover bits of the previous use are dropped before this test. A parse can stop early
    // and leave data behind, which would otherwise be read as the start of the new copy.
    if (un32Length > EPG1_TEMP_POOL_BYTES)
    {
        return FALSE;
    }
    // A short write leaves part of the copy in the buffer. It is discarded so that no truncated
    // unit is parsed.
    if (OSAL_tBufferWriteTail(psP->hTemp, pun8Data, un32Length, FALSE) != un32Length)
    {
        (void)OSAL_tBufferSeekHeadBits(psP->hTemp, tBitsLeft(psP->hTemp));
        return FALSE;
    }
    return TRUE;
}

// Parses one stored grid copy from the temporary buffer.
EPG1_RESULT_ENUM eParseStored(EPG1_PARSER_STRUCT* psP, const uint8_t* pun8Data, uint32_t un32Length,
                              uint8_t un8Segment, BOOLEAN bLive, EPG1_GRID_HEADER_STRUCT* psHeader)
{
    // The buffer is a second copy, so parsing consumes that and leaves the slot's bytes whole for
    // saving and for later rebuilds.
    if (!bLoadTemp(psP, pun8Data, un32Length))
    {
        return EPG1_RESULT_BAD_AU;
    }
    if (!EPG1_bReadGridHeader(psP->hTemp, psHeader))
    {
        return EPG1_RESULT_BAD_AU;
    }
    return EPG1_eParseGridBody(psP, psP->hTemp, psHeader, un8Segment, bLive);
}

BOOLEAN bTextsComplete(const EPG1_SEGMENT_STRUCT* psSeg)
{
    // The zero test matters because a segment with no text yet has both counts at 0 and would
    // otherwise pass as complete.
    return (psSeg->un32TextDelivered != 0 && psSeg->un32TextDelivered == psSeg->un32TextTotal) ? TRUE : FALSE;
}

BOOLEAN bGridComplete(const EPG1_SEGMENT_STRUCT* psSeg)
{
    // Zero of zero means that no grid has arrived, not that it is complete.
    return (psSeg->un32GridProcessed != 0 && psSeg->un32GridProcessed == psSeg->un32GridTotal) ? TRUE : FALSE;
}

// One pass of collected grid processing. On a slot's failure *pun32FailedSlot names it.
EPG1_RESULT_ENUM eGridPass(EPG1_PARSER_STRUCT* psP, BOOLEAN bRestart, uint32_t* pun32FailedSlot)
{
    // The callbacks may change the options, which frees every stored copy under this loop.
    const uint32_t un32Generation = psP->un32Generation;
    // FALSE resumes the current segment at its next unparsed slot; TRUE parses it again from slot
    // 0. Either way it becomes TRUE once the pass moves on to another segment.
    BOOLEAN bFromStart = bRestart;
    while (psP->un8NextGrid < psP->un8SegmentCount)
    {
        const uint8_t un8S = psP->un8NextGrid;
        EPG1_SEGMENT_STRUCT* psSeg = &psP->psSegments[un8S];
        // Nothing of this segment has arrived yet. Later segments may already be stored, but they
        // wait so that events reach the manager in segment order.
        if (psSeg->psGridSlots == nullptr || psSeg->un32GridTotal == 0)
        {
            return EPG1_RESULT_OK;
        }
        if (bFromStart)
        {
            psSeg->un32GridProcessed = 0;
        }
        while (psSeg->un32GridProcessed < psSeg->un32GridTotal)
        {
            const uint32_t un32I = psSeg->un32GridProcessed;
            if (bAborted(psP))
            {
                return EPG1_RESULT_ABORTED;
            }
            const EPG1_SLOT_STRUCT* psSlot = &psSeg->psGridSlots[un32I];
            if (psSlot->hCopy == nullptr)
            {
                return EPG1_RESULT_OK; // wait for it
            }
            *pun32FailedSlot = un32I;
            // The slot number is noted before anything can fail, since the caller empties the slot
            // it names.
            if (psSlot->un32Length == 0)
            {
                return EPG1_RESULT_BAD_AU;
            }
            EPG1_GRID_HEADER_STRUCT sHeader = {};
            const auto* pun8Data = static_cast<const uint8_t*>(psSlot->hCopy);
            const EPG1_RESULT_ENUM eResult =
                eParseStored(psP, pun8Data, psSlot->un32Length, un8S, TRUE, &sHeader);
            // Has to come before any use of psSlot or pun8Data. Both point into memory that a
            // callback which changed the options has already freed.
            if (psP->un32Generation != un32Generation)
            {
                return EPG1_RESULT_OK; // a callback reset the parser: nothing stored is left
            }
            if (eResult != EPG1_RESULT_OK)
            {
                return eResult;
            }
            // The record lends the slot's own bytes, grid header included, which is the form
            // EPG1_eReplayAu takes back. It is built after a successful parse, so broken units are
            // not saved.
            const EPG1_AU_RECORD_STRUCT sAu = {EPG1_AU_KIND_GRID, un8S, sHeader.un32AuIndex, pun8Data,
                                               psSlot->un32Length};
            (void)psP->sCallbacks.bSaveGridAu(psP->sCallbacks.pvUser, &sAu);
            // The save callback can reset the parser too. Counting on would then make the freed
            // segment 1 processed of 0.
            if (psP->un32Generation != un32Generation)
            {
                return EPG1_RESULT_OK;
            }
            ++psSeg->un32GridProcessed;
        }
        // Advanced before the callbacks, because a reset inside one sets it to 0. Advancing
        // afterwards would skip segment 0.
        ++psP->un8NextGrid;
        // A later segment can still carry a full count from before a restart. Say segment 1 of 3
        // was freed and segment 2 was done: the restart stops at segment 1, and when that arrives,
        // segment 2 must be parsed from 0 again into the schedule that was reset.
        bFromStart = TRUE;
        psP->sCallbacks.vGridComplete(psP->sCallbacks.pvUser, un8S);
        // The grid finished second if the texts are already complete, so the segment is reported
        // here; otherwise eDeliverTexts does it. The generation is tested first because a reset
        // would have cleared the text counters.
        if (psP->un32Generation == un32Generation && bTextsComplete(psSeg))
        {
            psP->sCallbacks.vSegmentComplete(psP->sCallbacks.pvUser, un8S);
        }
        if (psP->un32Generation != un32Generation)
        {
            return EPG1_RESULT_OK;
        }
    }
    return EPG1_RESULT_OK;
}

// Collected grid processing. A failed slot is freed, the schedule being received is reset and
// rebuilt from the stored access units before it (a loop: each failure frees one slot, so the
// rebuilding ends); the first failure is the result.
EPG1_RESULT_ENUM EPG1_eProcessStoredGrid(EPG1_PARSER_STRUCT* psP, BOOLEAN bRestart)
{
    EPG1_RESULT_ENUM eFirstFailure = EPG1_RESULT_OK;
    for (;;)
    {
        // Only the index goes back here. The pass itself zeroes each segment's count when it
        // reaches it.
        if (bRestart)
        {
            psP->un8NextGrid = 0;
        }
        uint32_t un32Slot = 0;
        const EPG1_RESULT_ENUM eResult = eGridPass(psP, bRestart, &un32Slot);
        if (eResult == EPG1_RESULT_OK || eResult == EPG1_RESULT_ABORTED)
        {
            // Once a slot has failed, the caller gets that failure even when the rebuild went
            // well, since the access unit was still bad.
            return eFirstFailure != EPG1_RESULT_OK ? eFirstFailure : eResult;
        }
        if (eFirstFailure == EPG1_RESULT_OK)
        {
            eFirstFailure = eResult;
        }
        // A failing pass does not advance un8NextGrid, so it still names the failed segment.
        // Emptying the slot makes the next pass stop there and lets a retransmission fill it.
        vEmptySlot(psP, &psP->psSegments[psP->un8NextGrid].psGridSlots[un32Slot]);
        // The failed unit may have added some of its events before the error. As single events are
        // not taken back, the schedule is dropped and rebuilt: a failure in segment 1, slot 3
        // replays segment 0 and slots 0 to 2.
        psP->sCallbacks.vResetSchedule(psP->sCallbacks.pvUser);
        bRestart = TRUE;
    }
}

// ---------------------------------------------------------------------------------------------
// Data access units
// ---------------------------------------------------------------------------------------------

// A new schedule: forget everything and tell the manager.
void vNewSchedule(EPG1_PARSER_STRUCT* psP, uint8_t un8Version, uint16_t un16Day)
{
    // The stored units go before the manager is told, and the new version is set before the
    // resets. A callback that asks for the state then finds no data of the old schedule here.
    psP->un8Complete = 0;
    vFreeAll(psP);
    psP->sCallbacks.vSetVersion(psP->sCallbacks.pvUser, EPG1_un32VersionWord(un8Version, un16Day));
    psP->sCallbacks.vResetSchedule(psP->sCallbacks.pvUser);
    psP->sCallbacks.vClearTextHeaders(psP->sCallbacks.pvUser);
}

EPG1_RESULT_ENUM eDeliverTexts(EPG1_PARSER_STRUCT* psP)
{
    // The callbacks may change the options, which frees every stored copy under this loop.
    const uint32_t un32Generation = psP->un32Generation;
    while (psP->un8NextText < psP->un8SegmentCount)
    {
        const uint8_t un8S = psP->un8NextText;
        EPG1_SEGMENT_STRUCT* psSeg = &psP->psSegments[un8S];
        // As with grids, texts of a later segment wait in their slots until this segment's have
        // been delivered.
        if (psSeg->psTextSlots == nullptr || psSeg->un32TextTotal == 0)
        {
            return EPG1_RESULT_OK;
        }
        while (psSeg->un32TextDelivered < psSeg->un32TextTotal)
        {
            // Resuming after an abort needs no extra state: un32TextDelivered still points at the
            // undelivered slot.
            if (bAborted(psP))
            {
                return EPG1_RESULT_ABORTED;
            }
            EPG1_SLOT_STRUCT* psSlot = &psSeg->psTextSlots[psSeg->un32TextDelivered];
            if (psSlot->hCopy == nullptr)
            {
                return EPG1_RESULT_OK;
            }
            // The payload starts after the text header, which eHandleText has already read off, so
            // the index and segment travel in the record.
            const EPG1_AU_RECORD_STRUCT sAu = {EPG1_AU_KIND_TEXT, un8S, psSeg->un32TextDelivered,
                                               static_cast<const uint8_t*>(psSlot->hCopy),
                                               psSlot->un32Length};
            const BOOLEAN bSaved = psP->sCallbacks.bSaveTextAu(psP->sCallbacks.pvUser, &sAu);
            if (psP->un32Generation != un32Generation)
            {
                return EPG1_RESULT_OK;
            }
            // A refused text is dropped from its slot and not counted. The next transmission of it
            // can then be stored and offered again, and texts behind it wait until then. The
            // result is still OK, as the access unit was sound.
            if (bSaved != TRUE)
            {
                vEmptySlot(psP, psSlot);
                return EPG1_RESULT_OK;
            }
            ++psSeg->un32TextDelivered;
        }
        // Advanced before the callback for the same reason as un8NextGrid. When an announcement
        // has moved the index back, a later segment whose texts are all delivered skips the inner
        // loop and is just reported again.
        ++psP->un8NextText;
        psP->sCallbacks.vTextComplete(psP->sCallbacks.pvUser, un8S, psSeg->un16TextValue,
                                      psSeg->un32TextSize);
        if (psP->un32Generation == un32Generation && bGridComplete(psSeg))
        {
            psP->sCallbacks.vSegmentComplete(psP->sCallbacks.pvUser, un8S);
        }
        if (psP->un32Generation != un32Generation)
        {
            return EPG1_RESULT_OK;
        }
    }
    return EPG1_RESULT_OK;
}

EPG1_RESULT_ENUM eHandleGrid(EPG1_PARSER_STRUCT* psP, OSAL_BUFFER_OBJECT hAu, EPG1_SEGMENT_STRUCT* psSeg)
{
    // The copy is taken before the header is read, so that it starts with the grid header.
    // eParseStored and EPG1_eReplayAu both read that header from the stored bytes.
    size_t tLength = 0;
    KRA_OBJECT hCopy = DSUTIL_hCopyPayload(hAu, &tLength);
    if (hCopy == nullptr)
    {
        return EPG1_RESULT_BAD_AU;
    }
    EPG1_GRID_HEADER_STRUCT sHeader = {};
    // This read serves to find the slot. The widths are read again from the copy when it is
    // parsed, which may be much later if earlier units are missing.
    if (!EPG1_bReadGridHeader(hAu, &sHeader))
    {
        KRAO_vDestroy(hCopy);
        return EPG1_RESULT_BAD_AU;
    }
    if (!bSlotsFor(&psSeg->psGridSlots, &psSeg->un32GridTotal, kacGridSlotsName, sHeader.un32AuCount,
                   sHeader.un32AuIndex))
    {
        KRAO_vDestroy(hCopy);
        return psSeg->psGridSlots == nullptr ? EPG1_RESULT_BAD_AU : EPG1_RESULT_IGNORED;
    }
    const EPG1_RESULT_ENUM eStored =
        eStoreCopy(psP, &psSeg->psGridSlots[sHeader.un32AuIndex], hCopy, tLength);
    if (eStored != EPG1_RESULT_OK)
    {
        return eStored;
    }
    if (psP->un8NextGrid >= psP->un8SegmentCount)
    {
        return EPG1_RESULT_IGNORED;
    }
    // The new copy is not parsed directly. The pass takes whatever is next in order, so this call
    // may parse nothing, or several units if the new one closed a gap.
    return EPG1_eProcessStoredGrid(psP, FALSE);
}

EPG1_RESULT_ENUM eHandleText(EPG1_PARSER_STRUCT* psP, OSAL_BUFFER_OBJECT hAu, size_t tAuBits,
                             EPG1_SEGMENT_STRUCT* psSeg)
{
    EPG1_TEXT_HEADER_STRUCT sHeader = {};
    // The difference is the number of bits read before the text header. The header reader needs it
    // to find the byte boundary counted from the start of the access unit.
    if (!EPG1_bReadAuHeader(hAu, tAuBits - tBitsLeft(hAu), &sHeader))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // Taken before bSlotsFor, which makes the array and so would hide that this is the first
    // access unit.
    const BOOLEAN bFirst = psSeg->psTextSlots == nullptr ? TRUE : FALSE;
    if (!bSlotsFor(&psSeg->psTextSlots, &psSeg->un32TextTotal, kacTextSlotsName, sHeader.un32AuCount,
                   sHeader.un32AuIndex))
    {
        return psSeg->psTextSlots == nullptr ? EPG1_RESULT_BAD_AU : EPG1_RESULT_IGNORED;
    }
    if (bFirst)
    {
        psSeg->un16TextValue = sHeader.un16Value;
        psSeg->un32TextSize = sHeader.un32Uncompressed;
    }
    // Checked before the payload is copied, so the frequent repeats of a broadcast cost no
    // allocation.
    if (psSeg->psTextSlots[sHeader.un32AuIndex].hCopy != nullptr)
    {
        return EPG1_RESULT_IGNORED;
    }
    size_t tLength = 0;
    // Unlike for grids, the copy is made after the header, so it holds just the text bytes. Joined
    // in index order the copies give the segment's text data without headers in between.
    KRA_OBJECT hCopy = DSUTIL_hCopyPayload(hAu, &tLength);
    if (hCopy == nullptr)
    {
        return EPG1_RESULT_BAD_AU;
    }
    const EPG1_RESULT_ENUM eStored =
        eStoreCopy(psP, &psSeg->psTextSlots[sHeader.un32AuIndex], hCopy, tLength);
    if (eStored != EPG1_RESULT_OK)
    {
        return eStored;
    }
    return eDeliverTexts(psP);
}

EPG1_RESULT_ENUM eDataAu(EPG1_PARSER_STRUCT* psP, OSAL_BUFFER_OBJECT hAu, size_t tAuBits)
{
    uint32_t un32Text = 0;
    uint32_t un32Version = 0;
    uint32_t un32Day = 0;
    uint32_t un32Unused = 0;
    uint32_t un32Index = 0;
    if (!bRead(hAu, 1, &un32Text) || !bRead(hAu, 5, &un32Version) || !bRead(hAu, 16, &un32Day) ||
        !bRead(hAu, 3, &un32Unused) || !bRead(hAu, 3, &un32Index))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // The day sent is the segment's own, not the schedule's. The second test stops the subtraction
    // below from wrapping when the day number is smaller than the index.
    if (un32Index >= psP->un8SegmentCount || un32Day < un32Index)
    {
        return EPG1_RESULT_IGNORED;
    }
    // Brings segments of one schedule to the same key: day 18000 with index 3 and day 17998 with
    // index 1 both give 17997.
    const auto un16Day0 = static_cast<uint16_t>(un32Day - un32Index);
    const auto un8Version = static_cast<uint8_t>(un32Version);
    uint32_t un32Current = 0;
    psP->sCallbacks.vGetVersion(psP->sCallbacks.pvUser, &un32Current);
    // The manager's version word holds the version in its low byte and the schedule's first day in
    // its upper 16 bits.
    const auto un8CurrentVersion = static_cast<uint8_t>(un32Current);
    const auto un16CurrentDay = static_cast<uint16_t>(un32Current >> 16);
    if (un16Day0 == un16CurrentDay)
    {
        if (un8Version < un8CurrentVersion)
        {
            return EPG1_RESULT_IGNORED;
        }
        if (un8Version > un8CurrentVersion)
        {
            // In incremental mode a newer version on the same day must be introduced by an
            // announcement, which says which segments changed. Starting afresh here would throw
            // away the unchanged ones.
            if ((psP->un32Options & EPG1_OPTION_INCREMENTAL) != 0)
            {
                return EPG1_RESULT_IGNORED;
            }
            vNewSchedule(psP, un8Version, un16Day0);
        }
        else if (psP->un8Complete != 0)
        {
            return EPG1_RESULT_IGNORED;
        }
    }
    else
    {
        // Another day starts a new schedule in either mode, whether it is later or earlier than
        // the current one.
        vNewSchedule(psP, un8Version, un16Day0);
    }
    // Looked up after a possible vNewSchedule, so the slots seen by the handlers belong to the
    // schedule this unit is part of.
    EPG1_SEGMENT_STRUCT* psSeg = &psP->psSegments[un32Index];
    psSeg->un16Day = static_cast<uint16_t>(un32Day);
    psSeg->un8Version = un8Version;
    psSeg->un8Index = static_cast<uint8_t>(un32Index);
    return un32Text == 0 ? eHandleGrid(psP, hAu, psSeg) : eHandleText(psP, hAu, tAuBits, psSeg);
}

EPG1_RESULT_ENUM eAnnouncement(EPG1_PARSER_STRUCT* psP, OSAL_BUFFER_OBJECT hAu)
{
    if ((psP->un32Options & EPG1_OPTION_INCREMENTAL) == 0)
    {
        return EPG1_RESULT_IGNORED;
    }
    uint32_t un32Unused = 0;
    uint32_t un32Version = 0;
    uint32_t un32Day = 0;
    if (!bRead(hAu, 1, &un32Unused) || !bRead(hAu, 5, &un32Version) || !bRead(hAu, 16, &un32Day))
    {
        return EPG1_RESULT_BAD_AU;
    }
    uint32_t un32Current = 0;
    psP->sCallbacks.vGetVersion(psP->sCallbacks.pvUser, &un32Current);
    const auto un8CurrentVersion = static_cast<uint8_t>(un32Current);
    const auto un16CurrentDay = static_cast<uint16_t>(un32Current >> 16);
    // An older version or another day takes the other branch, which keeps nothing. Inside this
    // branch, stored segments that did not change survive.
    if (un32Day == un16CurrentDay && un32Version >= un8CurrentVersion)
    {
        if (un32Version == un8CurrentVersion)
        {
            return EPG1_RESULT_OK;
        }
        // Three bits give the number of entries minus one, so 1 to 8 segment versions follow.
        uint32_t un32N = 0;
        if (!bRead(hAu, 3, &un32N))
        {
            return EPG1_RESULT_BAD_AU;
        }
        for (uint32_t un32I = 0; un32I <= un32N; ++un32I)
        {
            uint32_t un32SegmentVersion = 0;
            if (!bRead(hAu, 5, &un32SegmentVersion))
            {
                return EPG1_RESULT_BAD_AU;
            }
            // The entry is read before this test on purpose: entries that are skipped must still
            // be consumed. Going from version 4 to 5 with entries 4, 5, 4, just segment 1 is
            // freed; segments 0 and 2 keep their copies.
            if (un32I >= psP->un8SegmentCount || un32SegmentVersion <= un8CurrentVersion)
            {
                continue;
            }
            vFreeSegmentGrid(psP, &psP->psSegments[un32I]);
            vFreeSegmentText(psP, &psP->psSegments[un32I]);
            // Moved back, never forward, so that the lowest freed segment is the next one
            // expected.
            if (psP->un8NextGrid > un32I)
            {
                psP->un8NextGrid = static_cast<uint8_t>(un32I);
            }
            if (psP->un8NextText > un32I)
            {
                psP->un8NextText = static_cast<uint8_t>(un32I);
            }
        }
        if (!EPG1_bSkipExtension(hAu))
        {
            return EPG1_RESULT_BAD_AU;
        }
    }
    else
    {
        vFreeAll(psP);
    }
    // Even a schedule that was marked complete has to accept data again, or the changed segments
    // would be ignored.
    psP->un8Complete = 0;
    psP->sCallbacks.vSetVersion(
        psP->sCallbacks.pvUser,
        EPG1_un32VersionWord(static_cast<uint8_t>(un32Version), static_cast<uint16_t>(un32Day)));
    psP->sCallbacks.vResetSchedule(psP->sCallbacks.pvUser);
    psP->sCallbacks.vClearTextHeaders(psP->sCallbacks.pvUser);
    // The schedule has just been emptied, so kept segments have to be parsed again from their
    // copies. In the example of entries 4, 5, 4, segment 0 is rebuilt now and segment 2 follows
    // once segment 1 has arrived.
    return EPG1_eProcessStoredGrid(psP, TRUE);
}

uint32_t un32NormalOptions(uint32_t un32Options)
{
    // The two modes exclude each other and incremental wins. Both callers normalise before
    // storing, so the stored options never hold the pair.
    if ((un32Options & (EPG1_OPTION_IN_ORDER | EPG1_OPTION_INCREMENTAL)) ==
        (EPG1_OPTION_IN_ORDER | EPG1_OPTION_INCREMENTAL))
    {
        un32Options &= ~EPG1_OPTION_IN_ORDER;
    }
    return un32Options;
}

BOOLEAN bCallbacksComplete(const EPG1_CALLBACKS_STRUCT* psC)
{
    // Checked once at creation, which is why the callbacks are called elsewhere without a null
    // test. The user pointer has to be set as well.
    return (psC->pvUser != nullptr && psC->bAddEvent != nullptr && psC->bSaveTextAu != nullptr &&
            psC->bSaveGridAu != nullptr && psC->vGridComplete != nullptr && psC->vTextComplete != nullptr &&
            psC->vSegmentComplete != nullptr && psC->vGetVersion != nullptr && psC->vSetVersion != nullptr &&
            psC->vResetSchedule != nullptr && psC->vClearTextHeaders != nullptr)
               ? TRUE
               : FALSE;
}

} // namespace

// =============================================================================================
// Readers
// =============================================================================================

BOOLEAN EPG1_bReadGridHeader(OSAL_BUFFER_OBJECT hAu, EPG1_GRID_HEADER_STRUCT* psHeader)
{
    // Holds the four raw widths, in the order series, programme, text, topic.
    uint32_t aun32W[4] = {};
    if (psHeader == nullptr || !bRead(hAu, 5, &aun32W[0]) || !bRead(hAu, 5, &aun32W[1]) ||
        !bRead(hAu, 4, &aun32W[2]) || !bRead(hAu, 4, &aun32W[3]) ||
        !bReadAuPosition(hAu, &psHeader->un32AuCount, &psHeader->un32AuIndex))
    {
        return FALSE;
    }
    // Widths are sent minus one, so none can be 0: ids take 1 to 32 bits, text and topic
    // references 1 to 16. A topic id therefore fits the 16-bit array it is stored in.
    psHeader->un8SeriesBits = static_cast<uint8_t>(aun32W[0] + 1);
    psHeader->un8ProgrammeBits = static_cast<uint8_t>(aun32W[1] + 1);
    psHeader->un8TextBits = static_cast<uint8_t>(aun32W[2] + 1);
    psHeader->un8TopicBits = static_cast<uint8_t>(aun32W[3] + 1);
    return TRUE;
}

BOOLEAN EPG1_bReadAuHeader(OSAL_BUFFER_OBJECT hAu, size_t tBitsBefore, EPG1_TEXT_HEADER_STRUCT* psHeader)
{
    uint32_t un32Value = 0;
    const size_t tStart = tBitsLeft(hAu);
    if (psHeader == nullptr || !bRead(hAu, 16, &un32Value) || !bRead(hAu, 24, &psHeader->un32Uncompressed) ||
        !bReadAuPosition(hAu, &psHeader->un32AuCount, &psHeader->un32AuIndex))
    {
        return FALSE;
    }
    psHeader->un16Value = static_cast<uint16_t>(un32Value);
    // tBitsBefore is needed because the buffer knows how much is left, not how much was read. A
    // data unit has used 35 bits before this header; with no position field the header adds 41,
    // making 76, so 4 bits of padding lead to 80.
    const size_t tConsumed = tBitsBefore + (tStart - tBitsLeft(hAu));
    // The outer modulo turns a padding of 8 into 0 when the header already ends on a byte
    // boundary.
    const size_t tPad = (kun32ByteBits - tConsumed % kun32ByteBits) % kun32ByteBits;
    return (tBitsLeft(hAu) >= tPad && OSAL_tBufferSeekHeadBits(hAu, tPad) == tPad) ? TRUE : FALSE;
}

BOOLEAN EPG1_bReadFlags(OSAL_BUFFER_OBJECT hAu, EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    // Cannot collide with a real value, as a 6-bit field ends at 63.
    constexpr uint32_t kun32Absent = 0xFFFFFFFF;
    uint32_t un32A = 0;
    uint32_t un32B = 0;
    if (psEvent == nullptr || !bReadOpt(hAu, 6, kun32Absent, &un32A) ||
        !bReadOpt(hAu, 6, kun32Absent, &un32B))
    {
        return FALSE;
    }
    // The not-given mark requires both fields to be absent. If one is present, the other counts as
    // 0 and the flags are real values.
    if (un32A == kun32Absent && un32B == kun32Absent)
    {
        psEvent->un16Flags = EPG1_FLAGS_NOT_GIVEN;
        psEvent->un32RecordingOption = 0;
        return TRUE;
    }
    const uint32_t un32Word = (un32A == kun32Absent ? 0 : un32A) | ((un32B == kun32Absent ? 0 : un32B) << 6);
    // Broadcast recording bits 0..3 mean always, restricted, approved, none.
    constexpr uint32_t kaun32Recording[4] = {4, 2, 3, 1};
    // The low four bits are the flags and the next two select the recording option. A first field
    // of 0x25 gives flags 5 and selector 2, which the table turns into 3. The table has no 0, so 0
    // keeps meaning not given.
    psEvent->un16Flags = static_cast<uint16_t>(un32Word & 0xF);
    psEvent->un32RecordingOption = kaun32Recording[(un32Word >> 4) & 0x3];
    return TRUE;
}

BOOLEAN EPG1_bReadTopics(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psH,
                         EPG1_EVENT_RECORD_STRUCT* psEvent)
{
    uint32_t un32Present = 0;
    if (psH == nullptr || psEvent == nullptr || !bRead(hAu, 1, &un32Present))
    {
        return FALSE;
    }
    if (un32Present == 0)
    {
        return TRUE;
    }
    uint32_t un32CountMinusOne = 0;
    if (!bRead(hAu, 3, &un32CountMinusOne))
    {
        return FALSE;
    }
    const uint32_t un32Count = un32CountMinusOne + 1;
    // Drops a list the record may already hold, so that reading topics twice into one record does
    // not leak.
    OSAL_vMemoryFree(psEvent->pun16Topics);
    psEvent->un8TopicCount = 0;
    psEvent->pun16Topics =
        static_cast<uint16_t*>(OSAL_pvMemoryAllocate(kacTopicsName, sizeof(uint16_t) * un32Count, 1));
    if (psEvent->pun16Topics == nullptr)
    {
        return FALSE;
    }
    // Three bits plus one give 1 to 8 topics. The count is set before the ids are read, so a
    // failure leaves a partly filled list that the record's owner frees.
    psEvent->un8TopicCount = static_cast<uint8_t>(un32Count);
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        uint32_t un32Id = 0;
        if (!bRead(hAu, psH->un8TopicBits, &un32Id))
        {
            return FALSE;
        }
        psEvent->pun16Topics[un32I] = static_cast<uint16_t>(un32Id);
    }
    return TRUE;
}

BOOLEAN EPG1_bSkipExtension(OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Present = 0;
    if (!bRead(hAu, 1, &un32Present))
    {
        return FALSE;
    }
    if (un32Present == 0)
    {
        return TRUE;
    }
    uint32_t un32L = 0;
    if (!bRead(hAu, 8, &un32L))
    {
        return FALSE;
    }
    // The length is sent minus one in units of 8 bytes: 0 skips 8 bytes or 64 bits, and 255 skips
    // 2048 bytes. The bits left are tested first, so an extension longer than the access unit is
    // an error.
    const size_t tBits = static_cast<size_t>(un32L + 1) * kun32ExtensionUnit * kun32ByteBits;
    return (tBitsLeft(hAu) >= tBits && OSAL_tBufferSeekHeadBits(hAu, tBits) == tBits) ? TRUE : FALSE;
}

// =============================================================================================
// Interface
// =============================================================================================

EPG1_PARSER_OBJECT EPG1_hCreate(const EPG1_CALLBACKS_STRUCT* psCallbacks, uint8_t un8SegmentCount,
                                uint32_t un32Options)
{
    // Zero segments is refused, while too many are cut down to the maximum just below.
    if (psCallbacks == nullptr || !bCallbacksComplete(psCallbacks) || un8SegmentCount == 0)
    {
        return nullptr;
    }
    if (un8SegmentCount > EPG_MAX_SEGMENTS)
    {
        un8SegmentCount = EPG_MAX_SEGMENTS;
    }
    // The object is created with its lock held, so both the failure path and the normal path below
    // have to unlock it.
    EPG1_PARSER_OBJECT hParser =
        KRAO_hCreate(kacParserName, sizeof(EPG1_PARSER_STRUCT), nullptr, KRAO_OWN_LOCK);
    if (hParser == nullptr)
    {
        return nullptr;
    }
    EPG1_PARSER_STRUCT* psP = psParser(hParser);
    psP->un8SegmentCount = un8SegmentCount;
    psP->sCallbacks = *psCallbacks;
    psP->un32Options = un32NormalOptions(un32Options);
    psP->un8Complete = (psP->un32Options & EPG1_OPTION_COMPLETE) != 0 ? 1 : 0;
    // The segments must start zeroed: null slot arrays and zero counts are the state in which
    // nothing has been received.
    psP->psSegments = static_cast<EPG1_SEGMENT_STRUCT*>(
        OSAL_pvMemoryAllocate(kacSegmentsName, sizeof(EPG1_SEGMENT_STRUCT) * un8SegmentCount, 1));
    // The CRC object is the last thing made, so a failure here leaves just the segments and the
    // parser object to undo.
    if (psP->psSegments == nullptr ||
        OSAL_eCrcCreate(&psP->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psP->psSegments);
        KRAO_vUnlock(hParser);
        KRAO_vDestroy(hParser);
        return nullptr;
    }
    KRAO_vUnlock(hParser);
    return hParser;
}

void EPG1_vDestroy(EPG1_PARSER_OBJECT hParser)
{
    // Taking the lock waits for a call that is still running in another thread before its memory
    // is freed.
    if (!KRAO_bValid(hParser) || KRAO_bLock(hParser, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    EPG1_PARSER_STRUCT* psP = psParser(hParser);
    // The buffer was allocated from the pool, so it has to be returned before the pool is deleted.
    if (psP->hTemp != nullptr)
    {
        (void)OSAL_eBufferFree(psP->hTemp);
    }
    if (psP->hPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(psP->hPool);
    }
    (void)OSAL_eCrcDelete(psP->hCrc);
    // Walks the segment array to reach the slots, so it must run before that array is freed.
    vFreeAll(psP);
    OSAL_vMemoryFree(psP->psSegments);
    KRAO_vUnlock(hParser);
    KRAO_vDestroy(hParser);
}

EPG1_RESULT_ENUM EPG1_eProcessAu(EPG1_PARSER_OBJECT hParser, OSAL_BUFFER_OBJECT hAu, EPG1_ABORT_TEST bAbort,
                                 void* pvAbortArg)
{
    if (!KRAO_bValid(hParser) || hAu == nullptr)
    {
        return EPG1_RESULT_BAD_AU;
    }
    ParserLock sLock(hParser);
    if (!sLock.bHeld())
    {
        return EPG1_RESULT_BAD_AU;
    }
    EPG1_PARSER_STRUCT* psP = psParser(hParser);
    // Stored in the object so that the loops deep in the grid and text paths can poll it. Each
    // processing or replay call overwrites it.
    psP->bAbort = bAbort;
    psP->pvAbortArg = pvAbortArg;
    // The CRC covers the whole unit, so it is checked before any field is read. It is then cut
    // off, as the payload copies take everything that is left in the buffer.
    if (DSUTIL_bCheckAuCrc(psP->hCrc, hAu, nullptr) != TRUE || DSUTIL_bStripCrc(hAu) != TRUE)
    {
        return EPG1_RESULT_BAD_AU;
    }
    // Measured after the CRC is gone and before the first read. Text units use it to work out how
    // far into the unit they are.
    const size_t tAuBits = tBitsLeft(hAu);
    uint32_t un32Protocol = 0;
    uint32_t un32Type = 0;
    if (!bRead(hAu, 4, &un32Protocol))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // Tested before the type is read, because the layout after the version field is known for this
    // version alone.
    if (un32Protocol != kun32ProtocolVersion)
    {
        return EPG1_RESULT_UNSUPPORTED;
    }
    if (!bRead(hAu, 3, &un32Type))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // The 3-bit type splits into 0 and 1 for data, 2 to 4 unsupported, 5 for the announcement, and
    // 6 and 7 invalid.
    if (un32Type > kun32TypeAnnouncement)
    {
        return EPG1_RESULT_BAD_TYPE;
    }
    if (un32Type == kun32TypeAnnouncement)
    {
        return eAnnouncement(psP, hAu);
    }
    if (un32Type > kun32TypeLastData)
    {
        return EPG1_RESULT_UNSUPPORTED;
    }
    return eDataAu(psP, hAu, tAuBits);
}

EPG1_RESULT_ENUM EPG1_eReplayAu(EPG1_PARSER_OBJECT hParser, const EPG1_AU_RECORD_STRUCT* psAu,
                                EPG1_ABORT_TEST bAbort, void* pvAbortArg)
{
    if (!KRAO_bValid(hParser))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // A missing or empty record has its own result, so the caller can tell nothing saved from
    // damaged data.
    if (psAu == nullptr || psAu->pun8Payload == nullptr || psAu->un32Length == 0)
    {
        return EPG1_RESULT_NO_RECORD;
    }
    ParserLock sLock(hParser);
    if (!sLock.bHeld())
    {
        return EPG1_RESULT_BAD_AU;
    }
    EPG1_PARSER_STRUCT* psP = psParser(hParser);
    psP->bAbort = bAbort;
    psP->pvAbortArg = pvAbortArg;
    // Replay works from the temporary buffer alone: it touches no slots, counters or version, and
    // does not save the unit again. The record must be a grid one as handed to bSaveGridAu, since
    // its bytes are read as a grid header and body.
    if (!bLoadTemp(psP, psAu->pun8Payload, psAu->un32Length))
    {
        return EPG1_RESULT_BAD_AU;
    }
    if (bAborted(psP))
    {
        return EPG1_RESULT_ABORTED;
    }
    EPG1_GRID_HEADER_STRUCT sHeader = {};
    if (!EPG1_bReadGridHeader(psP->hTemp, &sHeader))
    {
        return EPG1_RESULT_BAD_AU;
    }
    // The segment number comes from the record, because the saved bytes start after the field that
    // held it.
    return EPG1_eParseGridBody(psP, psP->hTemp, &sHeader, psAu->un8Segment, FALSE);
}

EPG1_RESULT_ENUM EPG1_eGetOptions(EPG1_PARSER_OBJECT hParser, uint32_t* pun32Options)
{
    if (!KRAO_bValid(hParser) || pun32Options == nullptr)
    {
        return EPG1_RESULT_BAD_AU;
    }
    ParserLock sLock(hParser);
    if (!sLock.bHeld())
    {
        return EPG1_RESULT_BAD_AU;
    }
    *pun32Options = psParser(hParser)->un32Options;
    return EPG1_RESULT_OK;
}

EPG1_RESULT_ENUM EPG1_eSetOptions(EPG1_PARSER_OBJECT hParser, uint32_t un32Options)
{
    if (!KRAO_bValid(hParser))
    {
        return EPG1_RESULT_BAD_AU;
    }
    ParserLock sLock(hParser);
    if (!sLock.bHeld())
    {
        return EPG1_RESULT_BAD_AU;
    }
    EPG1_PARSER_STRUCT* psP = psParser(hParser);
    // Normalised before the comparison. If incremental is set and the caller asks for both modes,
    // in-order is dropped again, no change is seen and nothing is freed.
    un32Options = un32NormalOptions(un32Options);
    const BOOLEAN bOrderChanged =
        ((psP->un32Options ^ un32Options) & EPG1_OPTION_IN_ORDER) != 0 ? TRUE : FALSE;
    psP->un32Options = un32Options;
    // A change of the in-order option discards what was collected and makes the manager start
    // over. This is the reset that running grid and text loops detect through the generation
    // count.
    if (bOrderChanged)
    {
        vFreeAll(psP);
        psP->sCallbacks.vResetSchedule(psP->sCallbacks.pvUser);
        psP->sCallbacks.vClearTextHeaders(psP->sCallbacks.pvUser);
    }
    // One-way: the option marks the schedule complete, but leaving it out does not remove the
    // mark.
    if ((un32Options & EPG1_OPTION_COMPLETE) != 0)
    {
        psP->un8Complete = 1;
    }
    return EPG1_RESULT_OK;
}

// The initialiser is positional, so the entries must stay in the order of the members of
// EPG1_INTERFACE_STRUCT.
const EPG1_INTERFACE_STRUCT EPG1 = {
    EPG1_hCreate, EPG1_vDestroy, EPG1_eProcessAu, EPG1_eReplayAu, EPG1_eGetOptions, EPG1_eSetOptions,
};
