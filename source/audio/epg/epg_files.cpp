// The programme guide's files (see epg_files.h).
#include "audio/epg/epg_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "core/kra_object.h"
#include "data/au.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/osal_mem.h"

namespace
{

// Stores the programme guide on disk: data is collected in ".tmp" files, then synced and renamed
// onto ".bin" names. Each save appends behind a header whose counts stay zero until a completion
// call rewrites it, after which EPG_cSegmentFilesComplete does the renaming. Texts travel one step
// further, to the cache files that EPG_FILES_bGetText reads, while events carried over midnight go
// through a file of their own. The files object holds the header values, the good lengths and one
// path buffer, which each EPG_FILES_pacPath call overwrites. EPG_FILES_vResetSchedule sets the day
// and version that new files get, so it belongs before the first save of a schedule.
constexpr const char* kacFilesName = "EPG:Files";
constexpr const char* kacDirectoryName = "EPG:Directory";
constexpr const char* kacPathName = "EPG:FilePathStr";
constexpr uint8_t kun8CopyNotRename = 0; // bRename of DSUTIL_bMoveFile for a copy

// Formats of the file kinds, in the order of EPG_FILE_KIND_ENUM.
constexpr const char* kapacFormats[] = {
    "%s/epg_grid_%1u.tmp",  "%s/epg_grid_%1u.bin", "%s/epg_text_%1u.tmp", "%s/epg_text_%1u.bin",
    "%s/epg_cache_%1u.bin", "%s/epg_midnight.tmp", "%s/epg_midnight.bin",
};
// Taken from the table itself, so the range check in EPG_FILES_pacPath follows when a format is
// added.
constexpr size_t ktKinds = sizeof(kapacFormats) / sizeof(kapacFormats[0]);

// Low byte first whatever the processor's byte order, so the files read back through un16Get:
// 0x1234 is stored as 34 12.
void vPut16(uint8_t* pun8At, uint16_t un16Value)
{
    pun8At[0] = static_cast<uint8_t>(un16Value);
    pun8At[1] = static_cast<uint8_t>(un16Value >> 8);
}

// Same low-byte-first order for four bytes: 0x11223344 becomes 44 33 22 11, as the shift grows
// from 0 to 24.
void vPut32(uint8_t* pun8At, uint32_t un32Value)
{
    for (int iByte = 0; iByte < 4; ++iByte)
    {
        pun8At[iByte] = static_cast<uint8_t>(un32Value >> (8 * iByte));
    }
}

// The bytes are promoted to int before the shift, so the high byte is not lost; the result always
// fits 16 bits.
uint16_t un16Get(const uint8_t* pun8At)
{
    return static_cast<uint16_t>(pun8At[0] | (pun8At[1] << 8));
}

// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t un32Get(const uint8_t* pun8At)
{
    return static_cast<uint32_t>(pun8At[0]) | (static_cast<uint32_t>(pun8At[1]) << 8) |
           (static_cast<uint32_t>(pun8At[2]) << 16) | (static_cast<uint32_t>(pun8At[3]) << 24);
}

// Uses "<data>/epg" only when it is (or is made as) a directory of this user, no link.
BOOLEAN bOwnDirectory(const char* pacDirectory)
{
    // EEXIST only says that something has this name, perhaps a file or a link, so that case goes
    // on to the check below instead of counting as success.
    if (::mkdir(pacDirectory, EPG_DIRECTORY_MODE) != 0 && errno != EEXIST)
    {
        return FALSE;
    }
    // lstat describes the entry itself; stat would follow a link and report the directory behind
    // it, and the link would pass unnoticed.
    struct stat sStat = {};
    if (::lstat(pacDirectory, &sStat) != 0)
    {
        return FALSE;
    }
    return (S_ISDIR(sStat.st_mode) && !S_ISLNK(sStat.st_mode) && sStat.st_uid == ::getuid()) ? TRUE : FALSE;
}

// Accepts null, so callers can hand over the result of EPG_FILES_pacPath without a test of their
// own.
BOOLEAN bExists(const char* pacPath)
{
    return (pacPath != nullptr && OSAL_bFileSystemGetFileAttributes(pacPath, nullptr) == TRUE) ? TRUE : FALSE;
}

// Closes a file for the guard's life.
class OpenFile
{
  public:
    explicit OpenFile(OSAL_FILE_OBJECT hFile) : m_hFile(hFile) {}
    ~OpenFile()
    {
        if (m_hFile != nullptr)
        {
            (void)OSAL_iFclose(m_hFile);
        }
    }
    // A copy would close the same handle a second time, so copying is ruled out.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OSAL_FILE_OBJECT hGet() const { return m_hFile; }

  private:
    OSAL_FILE_OBJECT m_hFile;
};

// "wb": whatever lies at the path goes first, so the file is created anew (in the library
// directory exclusively and without following a link).
OSAL_FILE_OBJECT hOpenNew(const char* pacPath)
{
    // If the old entry can't be removed, the open is given up rather than writing into whatever is
    // still there.
    if (OSAL_iRemove(pacPath) != 0)
    {
        return nullptr;
    }
    return OSAL_hFopen(pacPath, "wb");
}

// The element size is 1, so the returned count is in bytes and a short write shows as a smaller
// number. A zero length succeeds without touching the file.
BOOLEAN bWriteAll(OSAL_FILE_OBJECT hFile, const void* pvData, size_t tLength)
{
    return (tLength == 0 || OSAL_tFwrite(pvData, 1, tLength, hFile) == tLength) ? TRUE : FALSE;
}

// Rewrites a header at offset 0 of an existing file.
BOOLEAN bRewriteHeader(const char* pacPath, const uint8_t* pun8Header, size_t tLength)
{
    if (!bExists(pacPath))
    {
        return FALSE;
    }
    // "rb+" keeps the existing contents, where "wb" would empty the file and lose the records
    // behind the header.
    OpenFile sFile(OSAL_hFopen(pacPath, "rb+"));
    // The flush is part of the result: buffered bytes may fail only when they are handed on, and
    // the guard's close would not report it.
    return (sFile.hGet() != nullptr && OSAL_iFseek(sFile.hGet(), 0, OSAL_FILE_SEEK_SET) == 0 &&
            bWriteAll(sFile.hGet(), pun8Header, tLength) && OSAL_iFflush(sFile.hGet()) == 0)
               ? TRUE
               : FALSE;
}

// Flushes a finished ".tmp" file to storage, so that its ".bin" is whole after a power cut.
BOOLEAN bSync(const char* pacPath)
{
    if (!bExists(pacPath))
    {
        return FALSE;
    }
    OpenFile sFile(OSAL_hFopen(pacPath, "rb+"));
    size_t tSize = 0;
    // The file is set to the length it already has, so its contents stay the same; bFinish renames
    // only after this call has succeeded.
    return (sFile.hGet() != nullptr && OSAL_bFileSystemGetFileSize(sFile.hGet(), &tSize) == TRUE &&
            OSAL_bFileSystemTruncateFile(sFile.hGet(), tSize) == TRUE)
               ? TRUE
               : FALSE;
}

// Opens a file to append to: anew with its header when nothing good is in it yet, else "ab".
// *pun32Good holds the good length (0: none).
OSAL_FILE_OBJECT hOpenForAppend(const char* pacPath, uint32_t* pun32Good, const uint8_t* pun8Header,
                                size_t tHeaderLength)
{
    // A good length of 0 covers both a file not yet begun and one whose torn end could not be cut
    // off; in both cases the old file is dropped.
    if (*pun32Good == 0)
    {
        OSAL_FILE_OBJECT hFile = hOpenNew(pacPath);
        if (hFile == nullptr)
        {
            return nullptr;
        }
        // The header is flushed before its length is counted as good, since bAppend may later cut
        // the file back to exactly this point.
        if (!bWriteAll(hFile, pun8Header, tHeaderLength) || OSAL_iFflush(hFile) != 0)
        {
            (void)OSAL_iFclose(hFile);
            (void)OSAL_iRemove(pacPath);
            // *pun32Good is still 0 here, so the next save tries again with a new file.
            return nullptr;
        }
        *pun32Good = static_cast<uint32_t>(tHeaderLength);
        return hFile;
    }
    // Append mode writes at the end of the file, so this relies on the file being exactly
    // *pun32Good bytes long, which bAppend restores after a failed write.
    return OSAL_hFopen(pacPath, "ab");
}

// Appends the pieces after the good length; a short append is cut back to it. TRUE: all written.
BOOLEAN bAppend(OSAL_FILE_OBJECT hFile, uint32_t* pun32Good, const void* const* ppvPieces,
                const size_t* ptLengths, size_t tPieces)
{
    size_t tTotal = 0;
    BOOLEAN bWritten = TRUE;
    // Stops at the first short piece, since anything written after a gap would be unreadable and
    // is cut off below anyway.
    for (size_t tI = 0; tI < tPieces && bWritten; ++tI)
    {
        bWritten = bWriteAll(hFile, ppvPieces[tI], ptLengths[tI]);
        tTotal += ptLengths[tI];
    }
    // The good length moves only after all pieces are flushed. The subtraction on the right keeps
    // the check itself from wrapping: the new length must still fit 32 bits, otherwise the append
    // is undone like a failed write.
    if (bWritten && OSAL_iFflush(hFile) == 0 && tTotal <= UINT32_MAX - *pun32Good)
    {
        *pun32Good += static_cast<uint32_t>(tTotal);
        return TRUE;
    }
    // Takes the file back to its last whole record. With 116 good bytes and a record torn after 20
    // more, the 136 bytes shrink to 116 and earlier records survive.
    if (OSAL_bFileSystemTruncateFile(hFile, *pun32Good) != TRUE)
    {
        // The torn bytes stay: the file starts again with the next access unit.
        *pun32Good = 0;
    }
    return FALSE;
}

// The object may be valid yet have no directory, when EPG_FILES_hCreate could not get one of its
// own; file work is refused then.
BOOLEAN bFilesOk(EPG_FILES_OBJECT hFiles)
{
    return (KRAO_bValid(hFiles) && hFiles->pacDirectory != nullptr) ? TRUE : FALSE;
}

// The segment count is at most EPG_MAX_SEGMENTS, so a segment that passes here is also a valid
// index for the per-segment arrays.
BOOLEAN bSegmentOk(EPG_FILES_OBJECT hFiles, uint32_t un32Segment)
{
    return (bFilesOk(hFiles) && un32Segment < hFiles->un8SegmentCount) ? TRUE : FALSE;
}

// Moves one file onto another (rename, overwriting); TRUE when moved.
BOOLEAN bMove(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eFrom, uint32_t un32FromSlot,
              EPG_FILE_KIND_ENUM eTo, uint32_t un32ToSlot, uint8_t un8Rename)
{
    const char* pacFrom = EPG_FILES_pacPath(hFiles, eFrom, un32FromSlot);
    if (pacFrom == nullptr)
    {
        return FALSE;
    }
    // The source path needs its own copy, because the next EPG_FILES_pacPath call writes the
    // target into the same buffer; without it both names would be the target's.
    char acFrom[PATH_MAX] = {};
    snprintf(acFrom, sizeof(acFrom), "%s", pacFrom);
    const char* pacTo = EPG_FILES_pacPath(hFiles, eTo, un32ToSlot);
    return (pacTo != nullptr && DSUTIL_bMoveFile(acFrom, pacTo, TRUE, un8Rename) == TRUE) ? TRUE : FALSE;
}

// Syncs a ".tmp" file and moves it onto its ".bin".
BOOLEAN bFinish(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eTmp, EPG_FILE_KIND_ENUM eBin, uint32_t un32Slot)
{
    // pacTmp is good only until bMove builds its own paths in the shared buffer, so the sync has
    // to come first. That order also means a file that failed to sync never replaces the previous
    // ".bin".
    const char* pacTmp = EPG_FILES_pacPath(hFiles, eTmp, un32Slot);
    return (pacTmp != nullptr && bSync(pacTmp) &&
            bMove(hFiles, eTmp, un32Slot, eBin, un32Slot, DSUTIL_MOVE_RENAME))
               ? TRUE
               : FALSE;
}

} // namespace

// =============================================================================================
// Byte forms
// =============================================================================================

void EPG_vPutGridHeader(const EPG_GRID_HEADER_STRUCT* psHeader, uint8_t aun8Bytes[EPG_GRID_HEADER_BYTES])
{
    vPut16(&aun8Bytes[0], psHeader->un16Day);
    aun8Bytes[2] = psHeader->un8Version;
    // Byte 3 is not used in this header but is still written, so the file does not pick up
    // whatever the caller's array held.
    aun8Bytes[3] = 0;
    vPut32(&aun8Bytes[4], psHeader->un32Records);
}

void EPG_vPutTextHeader(const EPG_TEXT_HEADER_STRUCT* psHeader, uint8_t aun8Bytes[EPG_TEXT_HEADER_BYTES])
{
    // Bytes 3, 6 and 7 are filler and set to zero; the two sizes start at 8 and 12, so the fields
    // and filler take up 16 bytes. EPG_vGetTextHeader must keep the same offsets.
    vPut16(&aun8Bytes[0], psHeader->un16Day);
    aun8Bytes[2] = psHeader->un8Version;
    aun8Bytes[3] = 0;
    vPut16(&aun8Bytes[4], psHeader->un16Value);
    vPut16(&aun8Bytes[6], 0);
    vPut32(&aun8Bytes[8], psHeader->un32Uncompressed);
    vPut32(&aun8Bytes[12], psHeader->un32Compressed);
}

void EPG_vGetGridHeader(const uint8_t aun8Bytes[EPG_GRID_HEADER_BYTES], EPG_GRID_HEADER_STRUCT* psHeader)
{
    psHeader->un16Day = un16Get(&aun8Bytes[0]);
    psHeader->un8Version = aun8Bytes[2];
    psHeader->un32Records = un32Get(&aun8Bytes[4]);
}

void EPG_vGetTextHeader(const uint8_t aun8Bytes[EPG_TEXT_HEADER_BYTES], EPG_TEXT_HEADER_STRUCT* psHeader)
{
    psHeader->un16Day = un16Get(&aun8Bytes[0]);
    psHeader->un8Version = aun8Bytes[2];
    psHeader->un16Value = un16Get(&aun8Bytes[4]);
    psHeader->un32Uncompressed = un32Get(&aun8Bytes[8]);
    psHeader->un32Compressed = un32Get(&aun8Bytes[12]);
}

void EPG_vPutMidnightHeader(const EPG_MIDNIGHT_HEADER_STRUCT* psHeader,
                            uint8_t aun8Bytes[EPG_MIDNIGHT_HEADER_BYTES])
{
    vPut16(&aun8Bytes[0], psHeader->un16Day);
    aun8Bytes[2] = psHeader->un8Version;
    // Here byte 3 carries the record size, which EPG_bLoadMidnight compares before it trusts the
    // layout of the records.
    aun8Bytes[3] = psHeader->un8RecordSize;
    vPut32(&aun8Bytes[4], psHeader->un32Records);
}

void EPG_vPutEventForm(const EPG_EVENT_FORM_STRUCT* psEvent, uint8_t aun8Bytes[EPG_EVENT_FORM_BYTES])
{
    // The 16-bit fields at 8 and 20 are each followed by two bytes that no line below writes;
    // clearing first gives those gaps a fixed value in the file.
    memset(aun8Bytes, 0, EPG_EVENT_FORM_BYTES);
    vPut32(&aun8Bytes[0], psEvent->un32Segment);
    vPut32(&aun8Bytes[4], psEvent->un32DescriptionSegment);
    vPut16(&aun8Bytes[8], static_cast<uint16_t>(psEvent->n16ServiceId));
    vPut32(&aun8Bytes[12], psEvent->un32SeriesId);
    vPut32(&aun8Bytes[16], psEvent->un32ProgrammeId);
    vPut16(&aun8Bytes[20], psEvent->un16Flags);
    vPut32(&aun8Bytes[24], psEvent->un32RecordingOption);
    vPut32(&aun8Bytes[28], psEvent->un32Start);
    vPut32(&aun8Bytes[32], psEvent->un32End);
    vPut32(&aun8Bytes[36], psEvent->un32ShortName);
    vPut32(&aun8Bytes[40], psEvent->un32LongName);
    vPut32(&aun8Bytes[44], psEvent->un32SeriesDescription);
    vPut32(&aun8Bytes[48], psEvent->un32ProgrammeDescription);
    vPut16(&aun8Bytes[52], psEvent->un16Attributes);
}

// Mirror of EPG_vPutEventForm: an offset changed in one must change in the other, and midnight
// files already stored would then be misread unless EPG_MIDNIGHT_RECORD_SIZE changes too.
void EPG_vGetEventForm(const uint8_t aun8Bytes[EPG_EVENT_FORM_BYTES], EPG_EVENT_FORM_STRUCT* psEvent)
{
    psEvent->un32Segment = un32Get(&aun8Bytes[0]);
    psEvent->un32DescriptionSegment = un32Get(&aun8Bytes[4]);
    // The id was stored as its 16-bit pattern, so the cast brings the sign back: -2 is written as
    // 0xFFFE and read as -2.
    psEvent->n16ServiceId = static_cast<int16_t>(un16Get(&aun8Bytes[8]));
    psEvent->un32SeriesId = un32Get(&aun8Bytes[12]);
    psEvent->un32ProgrammeId = un32Get(&aun8Bytes[16]);
    psEvent->un16Flags = un16Get(&aun8Bytes[20]);
    psEvent->un32RecordingOption = un32Get(&aun8Bytes[24]);
    psEvent->un32Start = un32Get(&aun8Bytes[28]);
    psEvent->un32End = un32Get(&aun8Bytes[32]);
    psEvent->un32ShortName = un32Get(&aun8Bytes[36]);
    psEvent->un32LongName = un32Get(&aun8Bytes[40]);
    psEvent->un32SeriesDescription = un32Get(&aun8Bytes[44]);
    psEvent->un32ProgrammeDescription = un32Get(&aun8Bytes[48]);
    psEvent->un16Attributes = un16Get(&aun8Bytes[52]);
}

// =============================================================================================
// Object and paths
// =============================================================================================

EPG_FILES_OBJECT EPG_FILES_hCreate(const char* pacDataPath, uint8_t un8SegmentCount)
{
    if (pacDataPath == nullptr || un8SegmentCount == 0)
    {
        return nullptr;
    }
    auto hFiles =
        static_cast<EPG_FILES_OBJECT>(KRAO_hCreate(kacFilesName, sizeof(EPG_FILES_STRUCT), nullptr, 0));
    if (hFiles == nullptr)
    {
        return nullptr;
    }
    // Clamped because the count guards the index into arrays that EPG_FILES_vResetSchedule walks
    // up to EPG_MAX_SEGMENTS.
    hFiles->un8SegmentCount = un8SegmentCount > EPG_MAX_SEGMENTS ? EPG_MAX_SEGMENTS : un8SegmentCount;
    // The two added ones are the slash and the closing zero: a data path of 5 characters and a
    // name of 3 need 5 + 1 + 3 + 1 = 10 bytes.
    const size_t tDirectory = strlen(pacDataPath) + 1 + strlen(EPG_DIRECTORY_NAME) + 1;
    auto* pacDirectory = static_cast<char*>(OSAL_pvMemoryAllocate(kacDirectoryName, tDirectory, 1));
    if (pacDirectory == nullptr)
    {
        KRAO_vDestroy(hFiles);
        return nullptr;
    }
    snprintf(pacDirectory, tDirectory, "%s/%s", pacDataPath, EPG_DIRECTORY_NAME);
    // The directory's closing zero is taken off again, so EPG_FILE_PATH_EXTRA has to cover the
    // slash, the longest file name and the zero at the end. A longer format in kapacFormats may
    // need a larger value.
    hFiles->tPathSize = tDirectory - 1 + EPG_FILE_PATH_EXTRA;
    hFiles->pacPath = static_cast<char*>(OSAL_pvMemoryAllocate(kacPathName, hFiles->tPathSize, 1));
    if (hFiles->pacPath == nullptr)
    {
        OSAL_vMemoryFree(pacDirectory);
        KRAO_vDestroy(hFiles);
        return nullptr;
    }
    // The object takes ownership of the string only on success; a null pacDirectory is the mark
    // for "unusable" that bFilesOk looks for.
    if (bOwnDirectory(pacDirectory))
    {
        hFiles->pacDirectory = pacDirectory;
    }
    else
    {
        OSAL_vMemoryFree(pacDirectory);
    }
    return hFiles;
}

void EPG_FILES_vDestroy(EPG_FILES_OBJECT hFiles)
{
    if (!KRAO_bValid(hFiles))
    {
        return;
    }
    OSAL_vMemoryFree(hFiles->pacDirectory);
    OSAL_vMemoryFree(hFiles->pacPath);
    KRAO_vDestroy(hFiles);
}

BOOLEAN EPG_FILES_bUsable(EPG_FILES_OBJECT hFiles)
{
    return bFilesOk(hFiles);
}

// The result points into the object and holds until the next call for the same object, so use or
// copy it before asking for another path. Null means an unusable object, an unknown kind or a slot
// out of range.
const char* EPG_FILES_pacPath(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot)
{
    if (!bFilesOk(hFiles) || static_cast<size_t>(eKind) >= ktKinds || un32Slot >= EPG_TEXT_SLOTS)
    {
        return nullptr;
    }
    // The midnight formats have no place for the slot; the spare argument is ignored, so their
    // path is the same for each slot.
    const int iLength = snprintf(hFiles->pacPath, hFiles->tPathSize, kapacFormats[eKind],
                                 hFiles->pacDirectory, static_cast<unsigned>(un32Slot));
    // snprintf returns the length it needed without the closing zero, so a value equal to the
    // buffer size already means a cut path, and that is refused.
    return (iLength > 0 && static_cast<size_t>(iLength) < hFiles->tPathSize) ? hFiles->pacPath : nullptr;
}

// Starts the counts anew without touching the disk. With the counts at 0, the next save to a file
// removes the old ".tmp" and creates it with the new day and version.
void EPG_FILES_vResetSchedule(EPG_FILES_OBJECT hFiles, uint16_t un16Day, uint8_t un8Version)
{
    if (!KRAO_bValid(hFiles))
    {
        return;
    }
    for (uint8_t un8S = 0; un8S < EPG_MAX_SEGMENTS; ++un8S)
    {
        // Segment n belongs to day un16Day + n: for day 100, segment 2 is headed 102. The cast
        // lets the sum wrap at 16 bits.
        hFiles->asGrid[un8S] = {static_cast<uint16_t>(un16Day + un8S), un8Version, 0};
        hFiles->asText[un8S] = {static_cast<uint16_t>(un16Day + un8S), un8Version, 0, 0, 0};
        hFiles->aun8YesterdayCopied[un8S] = 0;
        hFiles->aun32GridBytes[un8S] = 0;
    }
    hFiles->sMidnight = {un16Day, un8Version, EPG_MIDNIGHT_RECORD_SIZE, 0};
    hFiles->un32MidnightBytes = 0;
}

// Keeps day and version. The zero compressed size makes the next EPG_bSaveTextAu begin its file
// anew, since that size is also its measure of good bytes.
void EPG_FILES_vClearTextHeaders(EPG_FILES_OBJECT hFiles)
{
    if (!KRAO_bValid(hFiles))
    {
        return;
    }
    for (EPG_TEXT_HEADER_STRUCT& rsText : hFiles->asText)
    {
        rsText.un16Value = 0;
        rsText.un32Uncompressed = 0;
        rsText.un32Compressed = 0;
    }
}

// =============================================================================================
// Callbacks of the parser
// =============================================================================================

BOOLEAN EPG_bSaveGridAu(EPG_FILES_OBJECT hFiles, const EPG1_AU_RECORD_STRUCT* psAu)
{
    if (psAu == nullptr || psAu->pun8Payload == nullptr || psAu->un32Length == 0 ||
        !bSegmentOk(hFiles, psAu->un8Segment))
    {
        return FALSE;
    }
    EPG_GRID_HEADER_STRUCT* psHeader = &hFiles->asGrid[psAu->un8Segment];
    uint32_t* pun32Good = &hFiles->aun32GridBytes[psAu->un8Segment];
    // Without counted records the bytes on disk are worth nothing, so the file starts again, for
    // instance when an earlier try got no further than the header.
    if (psHeader->un32Records == 0)
    {
        *pun32Good = 0;
    }
    const char* pacPath = EPG_FILES_pacPath(hFiles, EPG_FILE_GRID_TMP, psAu->un8Segment);
    uint8_t aun8Header[EPG_GRID_HEADER_BYTES] = {};
    // The file begins with a record count of 0; the true count is put in by EPG_vGridComplete, so
    // an unfinished file does not claim records.
    const EPG_GRID_HEADER_STRUCT sFresh = {psHeader->un16Day, psHeader->un8Version, 0};
    EPG_vPutGridHeader(&sFresh, aun8Header);
    OpenFile sFile(hOpenForAppend(pacPath, pun32Good, aun8Header, sizeof(aun8Header)));
    if (sFile.hGet() == nullptr)
    {
        return FALSE;
    }
    // Each payload is preceded by its index and length, four bytes each, so a reader can step from
    // one to the next. A 100-byte payload adds 108 bytes, taking a new file from its 8 header
    // bytes to 116.
    uint8_t aun8Record[8] = {};
    vPut32(&aun8Record[0], psAu->un32AuIndex);
    vPut32(&aun8Record[4], psAu->un32Length);
    const void* apvPieces[] = {aun8Record, psAu->pun8Payload};
    const size_t atLengths[] = {sizeof(aun8Record), psAu->un32Length};
    if (!bAppend(sFile.hGet(), pun32Good, apvPieces, atLengths, 2))
    {
        if (*pun32Good == 0)
        {
            // The file will be started again, so the records counted so far are gone with it. If
            // the cut back succeeded, the count stays and still matches the file.
            psHeader->un32Records = 0;
        }
        return FALSE;
    }
    ++psHeader->un32Records;
    return TRUE;
}

BOOLEAN EPG_bSaveTextAu(EPG_FILES_OBJECT hFiles, const EPG1_AU_RECORD_STRUCT* psAu)
{
    if (psAu == nullptr || psAu->un32Kind != EPG1_AU_KIND_TEXT || psAu->pun8Payload == nullptr ||
        psAu->un32Length == 0 || !bSegmentOk(hFiles, psAu->un8Segment))
    {
        return FALSE;
    }
    EPG_TEXT_HEADER_STRUCT* psHeader = &hFiles->asText[psAu->un8Segment];
    // Texts have no length field of their own in the object: the good length is the header plus
    // the compressed bytes so far. With 300 bytes stored it is 16 + 300 = 316, and 0 stands for no
    // file yet.
    uint32_t un32Good = psHeader->un32Compressed == 0
                            ? 0
                            : static_cast<uint32_t>(EPG_TEXT_HEADER_BYTES) + psHeader->un32Compressed;
    const char* pacPath = EPG_FILES_pacPath(hFiles, EPG_FILE_TEXT_TMP, psAu->un8Segment);
    uint8_t aun8Header[EPG_TEXT_HEADER_BYTES] = {};
    const EPG_TEXT_HEADER_STRUCT sFresh = {psHeader->un16Day, psHeader->un8Version, 0, 0, 0};
    EPG_vPutTextHeader(&sFresh, aun8Header);
    OpenFile sFile(hOpenForAppend(pacPath, &un32Good, aun8Header, sizeof(aun8Header)));
    if (sFile.hGet() == nullptr)
    {
        return FALSE;
    }
    // Payloads are joined without any framing, unlike the grid, so together they form one
    // compressed run whose length is in the header.
    const void* apvPieces[] = {psAu->pun8Payload};
    const size_t atLengths[] = {psAu->un32Length};
    if (!bAppend(sFile.hGet(), &un32Good, apvPieces, atLengths, 1))
    {
        if (un32Good == 0)
        {
            psHeader->un32Compressed = 0;
        }
        return FALSE;
    }
    // Derived back from the good length, so the two can't drift apart: 316 plus a 50-byte payload
    // gives 366, and 366 - 16 = 350.
    psHeader->un32Compressed = un32Good - static_cast<uint32_t>(EPG_TEXT_HEADER_BYTES);
    return TRUE;
}

void EPG_vGridComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment)
{
    // A segment without records is left alone; its ".tmp" may be missing or left over from an
    // earlier schedule.
    if (!bSegmentOk(hFiles, un8Segment) || hFiles->asGrid[un8Segment].un32Records == 0)
    {
        return;
    }
    uint8_t aun8Header[EPG_GRID_HEADER_BYTES] = {};
    EPG_vPutGridHeader(&hFiles->asGrid[un8Segment], aun8Header);
    (void)bRewriteHeader(EPG_FILES_pacPath(hFiles, EPG_FILE_GRID_TMP, un8Segment), aun8Header,
                         sizeof(aun8Header));
}

void EPG_vTextComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment, uint16_t un16Value, uint32_t un32Size)
{
    if (!bSegmentOk(hFiles, un8Segment) || hFiles->asText[un8Segment].un32Compressed == 0)
    {
        return;
    }
    // The compressed size has been kept up to date by the saves; the value and the uncompressed
    // size are known only now, so the header goes to disk complete in this step.
    EPG_TEXT_HEADER_STRUCT* psHeader = &hFiles->asText[un8Segment];
    psHeader->un16Value = un16Value;
    psHeader->un32Uncompressed = un32Size;
    uint8_t aun8Header[EPG_TEXT_HEADER_BYTES] = {};
    EPG_vPutTextHeader(psHeader, aun8Header);
    (void)bRewriteHeader(EPG_FILES_pacPath(hFiles, EPG_FILE_TEXT_TMP, un8Segment), aun8Header,
                         sizeof(aun8Header));
}

// Returns 'S' when both grid and text reached their ".bin" names, otherwise 'R'. The header
// rewrites of EPG_vGridComplete and EPG_vTextComplete must be done before, as the ".tmp" files are
// gone after the move.
char EPG_cSegmentFilesComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment, BOOLEAN bFirstReception)
{
    if (!bSegmentOk(hFiles, un8Segment))
    {
        return 'R';
    }
    char cState = 'R';
    // The text is not tried when the grid fails. When the grid succeeds and the text fails, the
    // result is 'R' although the new grid is already in place.
    if (bFinish(hFiles, EPG_FILE_GRID_TMP, EPG_FILE_GRID_BIN, un8Segment) &&
        bFinish(hFiles, EPG_FILE_TEXT_TMP, EPG_FILE_TEXT_BIN, un8Segment))
    {
        cState = 'S';
    }
    // On a first reception the text goes straight to the cache name, where EPG_FILES_bGetText
    // finds it. Otherwise it waits as ".bin" until EPG_vPromoteTexts.
    if (bFirstReception == TRUE)
    {
        (void)bMove(hFiles, EPG_FILE_TEXT_BIN, un8Segment, EPG_FILE_CACHE, un8Segment, DSUTIL_MOVE_RENAME);
    }
    // There is one midnight file for all segments, so it is finished along with segment 0. Its
    // record count must be in the header before the rename, because EPG_bLoadMidnight reads only
    // as many records as the header says.
    if (un8Segment == 0 && hFiles->sMidnight.un32Records != 0)
    {
        uint8_t aun8Header[EPG_MIDNIGHT_HEADER_BYTES] = {};
        EPG_vPutMidnightHeader(&hFiles->sMidnight, aun8Header);
        if (bRewriteHeader(EPG_FILES_pacPath(hFiles, EPG_FILE_MIDNIGHT_TMP, 0), aun8Header,
                           sizeof(aun8Header)))
        {
            (void)bFinish(hFiles, EPG_FILE_MIDNIGHT_TMP, EPG_FILE_MIDNIGHT_BIN, 0);
        }
    }
    return cState;
}

// Walks all text slots, not just the segments, so the copies that EPG_vCarryTexts made for
// yesterday are moved too. Slots without a waiting ".bin" fail their move, which is ignored.
void EPG_vPromoteTexts(EPG_FILES_OBJECT hFiles)
{
    for (uint32_t un32Slot = 0; bFilesOk(hFiles) && un32Slot < EPG_TEXT_SLOTS; ++un32Slot)
    {
        (void)bMove(hFiles, EPG_FILE_TEXT_BIN, un32Slot, EPG_FILE_CACHE, un32Slot, DSUTIL_MOVE_RENAME);
    }
}

// =============================================================================================
// Midnight
// =============================================================================================

void EPG_vCarryTexts(EPG_FILES_OBJECT hFiles, EPG_EVENT_FORM_STRUCT* psEvent)
{
    if (!KRAO_bValid(hFiles) || psEvent == nullptr)
    {
        return;
    }
    // Both slots are checked before either is changed; an event is treated as a whole, so one slot
    // already in yesterday's range is enough to drop all its texts.
    uint32_t* apun32Slots[] = {&psEvent->un32Segment, &psEvent->un32DescriptionSegment};
    bool bCarriedBefore = false;
    for (uint32_t* pun32Slot : apun32Slots)
    {
        bCarriedBefore =
            bCarriedBefore || (*pun32Slot >= EPG_YESTERDAY_SLOT_BASE && *pun32Slot != EPG_NO_SLOT);
    }
    if (bCarriedBefore)
    {
        // Its texts would need slots past the cache; it stays, without texts.
        psEvent->un32Segment = EPG_NO_SLOT;
        psEvent->un32DescriptionSegment = EPG_NO_SLOT;
        psEvent->un32ShortName = EPG_NO_TEXT;
        psEvent->un32LongName = EPG_NO_TEXT;
        psEvent->un32SeriesDescription = EPG_NO_TEXT;
        psEvent->un32ProgrammeDescription = EPG_NO_TEXT;
        return;
    }
    for (uint32_t* pun32Slot : apun32Slots)
    {
        const uint32_t un32Slot = *pun32Slot;
        if (un32Slot == EPG_NO_SLOT)
        {
            continue;
        }
        // Many events can share a slot, so the flag limits the copying to one per slot until
        // EPG_FILES_vResetSchedule clears it. It is a copy because the cache file may still be
        // needed under its present number.
        if (hFiles->aun8YesterdayCopied[un32Slot] == 0 && bFilesOk(hFiles))
        {
            (void)bMove(hFiles, EPG_FILE_CACHE, un32Slot, EPG_FILE_TEXT_BIN,
                        un32Slot + EPG_YESTERDAY_SLOT_BASE, kun8CopyNotRename);
            hFiles->aun8YesterdayCopied[un32Slot] = 1;
        }
        *pun32Slot = un32Slot + EPG_YESTERDAY_SLOT_BASE;
    }
}

BOOLEAN EPG_bAppendMidnight(EPG_FILES_OBJECT hFiles, const EPG_EVENT_FORM_STRUCT* psEvent, uint8_t un8Topics,
                            const uint16_t* pun16Topics)
{
    if (!bFilesOk(hFiles) || psEvent == nullptr || (un8Topics != 0 && pun16Topics == nullptr))
    {
        return FALSE;
    }
    // Same rule as for the grid: no counted records means a new file, whatever length was noted
    // before.
    if (hFiles->sMidnight.un32Records == 0)
    {
        hFiles->un32MidnightBytes = 0;
    }
    uint8_t aun8Header[EPG_MIDNIGHT_HEADER_BYTES] = {};
    const EPG_MIDNIGHT_HEADER_STRUCT sFresh = {hFiles->sMidnight.un16Day, hFiles->sMidnight.un8Version,
                                               EPG_MIDNIGHT_RECORD_SIZE, 0};
    EPG_vPutMidnightHeader(&sFresh, aun8Header);
    OpenFile sFile(hOpenForAppend(EPG_FILES_pacPath(hFiles, EPG_FILE_MIDNIGHT_TMP, 0),
                                  &hFiles->un32MidnightBytes, aun8Header, sizeof(aun8Header)));
    if (sFile.hGet() == nullptr)
    {
        return FALSE;
    }
    // Sized for the largest topic count, 255 at two bytes each, so the 8-bit count can't run past
    // it.
    uint8_t aun8Record[EPG_EVENT_FORM_BYTES + 1 + 2 * UINT8_MAX] = {};
    EPG_vPutEventForm(psEvent, aun8Record);
    aun8Record[EPG_EVENT_FORM_BYTES] = un8Topics;
    for (uint32_t un32I = 0; un32I < un8Topics; ++un32I)
    {
        vPut16(&aun8Record[EPG_EVENT_FORM_BYTES + 1 + 2 * un32I], pun16Topics[un32I]);
    }
    const void* apvPieces[] = {aun8Record};
    // Only the used part is written: with 3 topics a record is the event form plus 1 + 6 bytes.
    // Records therefore vary in length and can only be read in order.
    const size_t atLengths[] = {EPG_EVENT_FORM_BYTES + 1 + 2 * size_t{un8Topics}};
    if (!bAppend(sFile.hGet(), &hFiles->un32MidnightBytes, apvPieces, atLengths, 1))
    {
        if (hFiles->un32MidnightBytes == 0)
        {
            hFiles->sMidnight.un32Records = 0;
        }
        return FALSE;
    }
    ++hFiles->sMidnight.un32Records;
    return TRUE;
}

// TRUE means that all records were read and accepted. On FALSE the handler may already have
// received some of them, so the caller must be ready to drop a partial load.
BOOLEAN EPG_bLoadMidnight(EPG_FILES_OBJECT hFiles, uint16_t un16Day, EPG_MIDNIGHT_HANDLER bHandler,
                          void* pvArg)
{
    if (!bFilesOk(hFiles) || bHandler == nullptr)
    {
        return FALSE;
    }
    const char* pacPath = EPG_FILES_pacPath(hFiles, EPG_FILE_MIDNIGHT_BIN, 0);
    if (!bExists(pacPath))
    {
        return FALSE;
    }
    OpenFile sFile(OSAL_hFopen(pacPath, "rb"));
    uint8_t aun8Header[EPG_MIDNIGHT_HEADER_BYTES] = {};
    // The day must match exactly, so a file left from another night is not loaded.
    if (sFile.hGet() == nullptr ||
        OSAL_tFread(aun8Header, 1, sizeof(aun8Header), sFile.hGet()) != sizeof(aun8Header) ||
        un16Get(&aun8Header[0]) != un16Day || aun8Header[3] != EPG_MIDNIGHT_RECORD_SIZE)
    {
        return FALSE;
    }
    const uint32_t un32Records = un32Get(&aun8Header[4]);
    for (uint32_t un32R = 0; un32R < un32Records; ++un32R)
    {
        uint8_t aun8Form[EPG_EVENT_FORM_BYTES] = {};
        uint8_t un8Topics = 0;
        uint8_t aun8Topics[2 * UINT8_MAX] = {};
        // The topics are read as two-byte items, so the result compares directly with their
        // number; with none, 0 equals 0 and the record is accepted.
        if (OSAL_tFread(aun8Form, 1, sizeof(aun8Form), sFile.hGet()) != sizeof(aun8Form) ||
            OSAL_tFread(&un8Topics, 1, 1, sFile.hGet()) != 1 ||
            OSAL_tFread(aun8Topics, 2, un8Topics, sFile.hGet()) != un8Topics)
        {
            return FALSE;
        }
        uint16_t aun16Topics[UINT8_MAX] = {};
        for (uint32_t un32T = 0; un32T < un8Topics; ++un32T)
        {
            aun16Topics[un32T] = un16Get(&aun8Topics[2 * un32T]);
        }
        EPG_EVENT_FORM_STRUCT sEvent = {};
        EPG_vGetEventForm(aun8Form, &sEvent);
        // The topic array lives only for this turn of the loop, so the handler must copy what it
        // wants to keep. Any answer but TRUE ends the load.
        if (bHandler(pvArg, &sEvent, un8Topics, aun16Topics) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

// =============================================================================================
// Texts
// =============================================================================================

BOOLEAN EPG_FILES_bGetText(EPG_FILES_OBJECT hFiles, EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot,
                           uint32_t un32Text, STRING_OBJECT hString)
{
    if (un32Slot >= EPG_TEXT_SLOTS)
    {
        return FALSE;
    }
    // A slot already in memory is answered without opening a file; the disk is read only for a
    // slot not yet loaded.
    if (EPG_TEXT_bLoaded(hCache, un32Slot))
    {
        return EPG_TEXT_bGet(hCache, un32Slot, un32Text, hString);
    }
    const char* pacPath = EPG_FILES_pacPath(hFiles, EPG_FILE_CACHE, un32Slot);
    if (!bExists(pacPath))
    {
        return FALSE;
    }
    OpenFile sFile(OSAL_hFopen(pacPath, "rb"));
    uint8_t aun8Header[EPG_TEXT_HEADER_BYTES] = {};
    if (sFile.hGet() == nullptr ||
        OSAL_tFread(aun8Header, 1, sizeof(aun8Header), sFile.hGet()) != sizeof(aun8Header))
    {
        return FALSE;
    }
    EPG_TEXT_HEADER_STRUCT sHeader = {};
    EPG_vGetTextHeader(aun8Header, &sHeader);
    // Reading the header has left the file just behind it, where the compressed bytes begin, so
    // the loader gets the open file together with both sizes. The text is looked up only once the
    // load has succeeded.
    return (EPG_TEXT_bLoadFile(hCache, un32Slot, sFile.hGet(), sHeader.un32Compressed,
                               sHeader.un32Uncompressed) &&
            EPG_TEXT_bGet(hCache, un32Slot, un32Text, hString))
               ? TRUE
               : FALSE;
}
