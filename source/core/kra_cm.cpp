// The configuration manager: its task, the debounced saves, the loader and the writer of "kra.cfg".
#include "core/kra_cm.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// The directory holding "kra.cfg" is forced to disk after the rename through the port's file-system
// sync, the one OSAL operation that reaches a directory's metadata.
#include "osal/os/posix/port/os_port.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// The body of the manager object "CM".
typedef struct
{
    char* pacFileName;              // "CM:File Name": "<data directory>/<file name>"
    char* pacSecondFileName;        // "CM:2nd File Name": the same with ".new"
    char* pacInitializerFileName;   // "CM:Initializer File Name", null when not given
    TAG_OBJECT hRoot;               // the root tag, null until loaded and after release
    char* pacReadBuffer;            // "CM:RB": one read chunk and its NUL
    char* pacScratch;               // "CM:SB": scratch text, checksum window, read-back chunks
    // Stays 0 while there is no buffer. Readers that place a NUL after their data use at most this
    // size minus one.
    size_t tScratchCapacity;        // bytes of the scratch buffer
    size_t tScratchCursor;          // end of the scratch text
    STRING_OBJECT hValueString;     // "Value String": each parsed value or instance is decoded here
    STRING_OBJECT hTrue;            // constant "TRUE"
    STRING_OBJECT hFalse;           // constant "FALSE"
    // Loading a file leaves this flag as it was: CM_eLoadFile stores it before parsing and puts it
    // back afterwards.
    uint8_t un8Dirty;               // uncommitted changes since the last successful save
    OSAL_LL_OBJECT hRetired;        // "CM:ChildList": removed tags, destroyed at release
    uint8_t un8ParseState;          // 0..3 while a file is parsed
    KRAE_OBJECT hHandler;           // the task's event handler
    // Set by CM_eInitialize after the install returns. CM_eUninitialize copies it under the lock
    // and uses it for the uninstall.
    KRA_TASK_OBJECT hTask;          // the task "CM"
    // vLoad runs on the task, so this field carries its outcome back to CM_eInitialize, which
    // reads it under the lock.
    KRA_RETURN_CODE_ENUM eResult;   // 41 until the load succeeded, then 0
    uint8_t un8LoadState;           // CM_LOAD_STATE_*
    OSAL_TIMER_OBJECT hTimer;       // "CM:Timer": one-shot, posts the save event
    // Grows with each request that restarts a running timer. CM_eSave sets it back to 0 whether or
    // not the save worked.
    uint32_t un32Postponement;      // ms by which pending saves were put off
    KRAE_EVENT_STRUCT* psSaveEvent; // retained event 18
    uint8_t un8SaveFailed;          // the last save failed: it is tried again at the next change
} CM_STRUCT;

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr const char* kacManagerName = "CM";
constexpr const char* kacFileNameName = "CM:File Name";
constexpr const char* kacSecondFileNameName = "CM:2nd File Name";
constexpr const char* kacInitializerFileNameName = "CM:Initializer File Name";
constexpr const char* kacReadBufferName = "CM:RB";
constexpr const char* kacScratchName = "CM:SB";
constexpr const char* kacRetiredName = "CM:ChildList";
constexpr const char* kacTimerName = "CM:Timer";
constexpr const char* kacTrueText = "TRUE";
constexpr const char* kacFalseText = "FALSE";

// The trailer.
constexpr const char* kacChecksumOpen = "<CMChecksum>";
constexpr const char* kacChecksumClose = "</CMChecksum>";
constexpr const char* kacTrailerFormat = "\n<CMChecksum> %u </CMChecksum>\n";
// The longest trailer has a five-digit number: 1 + 12 + 1 + 5 + 1 + 13 + 1 = 34 characters, 35
// with the NUL, so it fits. The writer still checks for truncation.
constexpr size_t ktTrailerSize = 48;
// Serves twice: it reduces a sum modulo 65536, and an exclusive-or with it gives the 16-bit
// complement that is stored in the trailer.
constexpr uint32_t kun32ChecksumMask = 0xFFFF;

// The instance attribute inside an opening element.
constexpr const char* kacInstanceAttribute = " name=";
constexpr char kcQuote = '"';

// Parse states.
constexpr uint8_t kun8StateText = 0;    // between elements
constexpr uint8_t kun8StateOpen = 1;    // after "<"
constexpr uint8_t kun8StateElement = 2; // up to ">"
constexpr uint8_t kun8StateTrailer = 3; // the trailer: the rest is ignored

// Digits of a decimal number.
constexpr uint32_t kun32Decimal = 10;

// The manager in effect; the sentinel holds the place while one is being made.
std::atomic<KRA_OBJECT> ghManager{nullptr};
// Only the address matters. It differs from null and from any object the library creates, so a
// half-made manager can be told apart from both.
char gcInitializing = 0;
KRA_OBJECT const khInitializing = &gcInitializing;

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

CM_STRUCT* psBody(KRA_OBJECT hManager)
{
    return static_cast<CM_STRUCT*>(hManager);
}

// Holds the manager's lock for a scope.
class ManagerLock
{
  public:
    // Null, the sentinel, an invalid object and a failed lock all leave m_bHeld false, so callers
    // need just one test: ps() against null. Locks nest on one task, for instance when
    // CM_vEventHandler holds one and calls CM_eSave, so the object lock has to be one its holder
    // can take again.
    explicit ManagerLock(KRA_OBJECT hManager) : m_hManager(hManager), m_bHeld(false)
    {
        if (m_hManager != nullptr && m_hManager != khInitializing && KRAO_bValid(m_hManager))
        {
            m_bHeld = KRAO_bLock(m_hManager, KRAO_LOCK_WAIT_FOREVER);
        }
    }
    // Locks whichever manager is current at this moment. Code that runs before ghManager is set
    // must pass the handle explicitly.
    ManagerLock() : ManagerLock(ghManager.load()) {}
    ~ManagerLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hManager);
        }
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
    // The manager's body while the lock is held, else null.
    CM_STRUCT* ps() const { return m_bHeld ? psBody(m_hManager) : nullptr; }
    KRA_OBJECT h() const { return m_hManager; }

  private:
    KRA_OBJECT m_hManager; // the manager locked
    bool m_bHeld;          // the lock was taken
};

// NUL counts as blank here. Both the trimming and the checksum use this set, so a change to it
// would alter which stored checksums match.
bool bBlank(char cChar)
{
    return cChar == ' ' || cChar == '\r' || cChar == '\n' || cChar == '\t' || cChar == '\0';
}

// A library object holding the formatted text "%s/%s%s"; null when it cannot be made or the text
// does not come out at its expected length.
char* pacMakePath(KRA_OBJECT hManager, const char* pacName, const char* pacDirectory, const char* pacFile,
                  const char* pacSuffix)
{
    // Counts the "/" as the 1. For example "/data", "kra.cfg" and ".new" give 5 + 1 + 7 + 4 = 17
    // characters, and 18 bytes are created.
    const size_t tLength = strlen(pacDirectory) + 1 + strlen(pacFile) + strlen(pacSuffix);
    auto* pacPath = static_cast<char*>(KRAO_hCreate(pacName, tLength + 1, hManager, 0));
    if (pacPath == nullptr)
    {
        return nullptr;
    }
    const int iLength = snprintf(pacPath, tLength + 1, "%s/%s%s", pacDirectory, pacFile, pacSuffix);
    if (iLength < 0 || static_cast<size_t>(iLength) != tLength)
    {
        KRAO_vDestroy(pacPath);
        return nullptr;
    }
    return pacPath;
}

// Clears the caller's pointer as well, so a second call on the same variable does nothing.
void vDestroyObject(void*& pvObject)
{
    if (pvObject != nullptr)
    {
        KRAO_vDestroy(pvObject);
        pvObject = nullptr;
    }
}

// A typed pointer cannot bind to a void*&, so the value goes through a local copy and the caller's
// pointer is cleared separately.
template <typename T> void vDestroy(T*& ptObject)
{
    void* pvObject = ptObject;
    vDestroyObject(pvObject);
    ptObject = nullptr;
}

// A null path counts as absent, which lets vLoad list the optional initializer file without a test
// of its own. The attributes themselves are not used.
bool bExists(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    return pacPath != nullptr && OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes);
}

// The last occurrence of the needle in tLength bytes, or null.
const char* pacFindLast(const char* pacData, size_t tLength, const char* pacNeedle)
{
    const size_t tNeedle = strlen(pacNeedle);
    // tPos runs one above the real offset, so the unsigned counter can stop at 0 without wrapping.
    // With 10 bytes and a needle of 3 it goes from 8 down to 1, testing offsets 7 to 0. Data
    // shorter than the needle starts at 0 and gives null.
    for (size_t tPos = tLength >= tNeedle ? tLength - tNeedle + 1 : 0; tPos > 0; --tPos)
    {
        if (memcmp(pacData + tPos - 1, pacNeedle, tNeedle) == 0)
        {
            return pacData + tPos - 1;
        }
    }
    return nullptr;
}

// The first occurrence of the needle in [pacFrom, pacEnd), or null.
const char* pacFindIn(const char* pacFrom, const char* pacEnd, const char* pacNeedle)
{
    const size_t tNeedle = strlen(pacNeedle);
    // The bound keeps the whole comparison inside the range, so a needle cut off by pacEnd is not
    // matched.
    for (const char* pacPos = pacFrom; pacPos + tNeedle <= pacEnd; ++pacPos)
    {
        if (memcmp(pacPos, pacNeedle, tNeedle) == 0)
        {
            return pacPos;
        }
    }
    return nullptr;
}

// atoi without its undefined overflow: the value modulo 2^32.
uint32_t un32ParseNumber(const char* pacText)
{
    // Skips no leading blanks, so the caller trims first. Parsing stops at the first character
    // that is not a digit: "12x" gives 12, a text without digits gives 0, and "-1" gives
    // 4294967295, which the checksum mask turns into 65535.
    bool bNegative = false;
    if (*pacText == '-' || *pacText == '+')
    {
        bNegative = *pacText == '-';
        ++pacText;
    }
    uint32_t un32Value = 0;
    while (*pacText >= '0' && *pacText <= '9')
    {
        un32Value = un32Value * kun32Decimal + static_cast<uint32_t>(*pacText - '0');
        ++pacText;
    }
    return bNegative ? 0u - un32Value : un32Value;
}

// Checks the trailer and, unless its number is blank, the checksum of the text before it.
KRA_RETURN_CODE_ENUM eCheckTrailer(CM_STRUCT* psCm, OSAL_FILE_OBJECT hFile)
{
    size_t tFileSize = 0;
    // The seek below takes a signed 32-bit offset, so a larger file is refused before its size is
    // converted.
    if (!OSAL_bFileSystemGetFileSize(hFile, &tFileSize) || tFileSize > static_cast<size_t>(INT32_MAX))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // One byte of the buffer is kept for the NUL. The window covers the end of the file: with a
    // capacity of 1025 and a file of 3000 bytes, 1024 bytes are read starting at offset 1976. A
    // trailer that starts before the window is not found.
    const size_t tWindow = psCm->tScratchCapacity - 1;
    size_t tStart = 0;
    size_t tLength = tFileSize;
    if (tFileSize > tWindow)
    {
        tStart = tFileSize - tWindow;
        tLength = tWindow;
    }
    if (OSAL_iFseek(hFile, static_cast<int32_t>(tStart), OSAL_FILE_SEEK_SET) != 0 ||
        OSAL_tFread(psCm->pacScratch, 1, tLength, hFile) != tLength)
    {
        return KRA_RETURN_CODE_CONFIG_CHECKSUM;
    }
    psCm->pacScratch[tLength] = '\0';
    const char* pacWindowEnd = psCm->pacScratch + tLength;
    // Searched from the back, because the trailer comes after the tree and the match nearest the
    // end is the one wanted.
    const char* pacOpen = pacFindLast(psCm->pacScratch, tLength, kacChecksumOpen);
    if (pacOpen == nullptr)
    {
        return KRA_RETURN_CODE_CONFIG_CHECKSUM;
    }
    // The search returns a const pointer. The same position is rebuilt on the writable buffer
    // because CM_bTrim puts a NUL behind the number.
    char* pacNumber = psCm->pacScratch + (pacOpen - psCm->pacScratch) + strlen(kacChecksumOpen);
    const char* pacClose = pacFindIn(pacNumber, pacWindowEnd, kacChecksumClose);
    if (pacClose == nullptr || pacClose == pacNumber)
    {
        return KRA_RETURN_CODE_CONFIG_CHECKSUM;
    }
    // The file offset at which the trailer opens, hence the number of bytes to sum. It must be
    // worked out now, since the summing loop below overwrites the window. It includes the newline
    // the writer puts before the trailer, which does not disturb the sum because blanks are not
    // added.
    const size_t tTreeLength = tStart + static_cast<size_t>(pacOpen - psCm->pacScratch);
    char* pacNumberEnd = psCm->pacScratch + (pacClose - psCm->pacScratch);
    if (!CM_bTrim(&pacNumber, &pacNumberEnd))
    {
        // A blank number: the file is taken without a test.
        return KRA_RETURN_CODE_SUCCESS;
    }
    // Reduced to 16 bits like the computed value, so 65541 in the file compares as 5.
    const uint16_t un16Stored = static_cast<uint16_t>(un32ParseNumber(pacNumber) & kun32ChecksumMask);
    if (OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_SET) != 0)
    {
        return KRA_RETURN_CODE_CONFIG_CHECKSUM;
    }
    uint16_t un16Sum = 0;
    // The same buffer is reused for each piece. A file that has become shorter since its size was
    // read ends in a short read and is refused.
    for (size_t tDone = 0; tDone < tTreeLength;)
    {
        size_t tChunk = tTreeLength - tDone;
        if (tChunk > tWindow)
        {
            tChunk = tWindow;
        }
        if (OSAL_tFread(psCm->pacScratch, 1, tChunk, hFile) != tChunk)
        {
            return KRA_RETURN_CODE_CONFIG_CHECKSUM;
        }
        un16Sum = CM_un16ChecksumAdd(un16Sum, psCm->pacScratch, tChunk);
        tDone += tChunk;
    }
    // The trailer stores the complement of the sum. A sum of 0x1234 (4660) is expected in the file
    // as 0xEDCB, written 60875.
    const auto un16Expected = static_cast<uint16_t>(kun32ChecksumMask ^ un16Sum);
    return un16Expected == un16Stored ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_CONFIG_CHECKSUM;
}

// The parser's state over one file.
struct Parser
{
    // These members are filled by position in CM_eLoadFile, so their order must match the
    // initialiser there. The parse state and the gathered text live in the manager's body instead,
    // where CM_bAppendText can reach them.
    KRA_OBJECT hManager;             // the manager
    CM_STRUCT* psCm;                 // its body (locked)
    TAG_OBJECT hRoot;                // the first element, null until seen
    TAG_OBJECT ahOpen[CM_MAX_DEPTH]; // the open elements, innermost last
    // Zero both before the root opens and after it closes; hRoot tells the two apart. The
    // innermost open element is ahOpen[un32Depth - 1], so zero must be ruled out before that index
    // is used.
    uint32_t un32Depth;              // number of open elements
    bool bClosing;                   // the element being read is a closing one

    // Moves the end marker only. The old bytes stay in the buffer until new text is appended over
    // them.
    void vClearText() { psCm->tScratchCursor = 0; }

    // Decodes an escaped text into the value STRING; FALSE for a malformed escape. The STRING is
    // emptied first, so an unchanged text is not taken for a failure.
    bool bDecode(const char* pacEscaped)
    {
        STRING_bModifyCStr(psCm->hValueString, "");
        if (pacEscaped[0] == '\0')
        {
            return true;
        }
        return STRING_bModifyFromEscaped(psCm->hValueString, pacEscaped);
    }

    // At "</": the text gathered since the last element is the value of the open element.
    KRA_RETURN_CODE_ENUM eTakeValue()
    {
        // Text counts as a value only when it stands directly before a closing element. In
        // "<A>x<B>y</B></A>" the x is dropped when B opens, y becomes the value of B, and at
        // "</A>" nothing is left, so A gets no value from the file.
        char* pacStart = psCm->pacScratch;
        char* pacEnd = psCm->pacScratch + psCm->tScratchCursor;
        if (un32Depth == 0 || !CM_bTrim(&pacStart, &pacEnd))
        {
            return KRA_RETURN_CODE_SUCCESS;
        }
        if (!bDecode(pacStart))
        {
            return KRA_RETURN_CODE_INVALID_VALUE;
        }
        return TAG_eSetTagValue(ahOpen[un32Depth - 1], TAG_TYPE_STRING, psCm->hValueString, 0, FALSE);
    }

    // At ">": the element text gathered since "<".
    KRA_RETURN_CODE_ENUM eElement()
    {
        // The scratch buffer holds what stood between the angle brackets, without a leading "/".
        // An element with nothing but blanks in it is ignored and leaves the open elements as they
        // are.
        char* pacStart = psCm->pacScratch;
        char* pacEnd = psCm->pacScratch + psCm->tScratchCursor;
        if (!CM_bTrim(&pacStart, &pacEnd))
        {
            return KRA_RETURN_CODE_SUCCESS;
        }
        if (bClosing)
        {
            // A closing element must close the innermost open one, so that siblings after a
            // child of the same name stay under the right parent.
            if (un32Depth == 0 ||
                STRING_n16CompareCStr(pacStart, strlen(pacStart), TAG_hName(ahOpen[un32Depth - 1])) != 0)
            {
                return KRA_RETURN_CODE_CONFIG_SYNTAX;
            }
            --un32Depth;
            return KRA_RETURN_CODE_SUCCESS;
        }
        const char* pacInstance = nullptr;
        // For the text Preset name="12" this finds the blank before "name". The two quotes then
        // delimit the instance 12, and the part before the blank becomes the tag name Preset.
        char* pacAttribute = strstr(pacStart, kacInstanceAttribute);
        if (pacAttribute != nullptr)
        {
            char* pacFirst = strchr(pacAttribute + strlen(kacInstanceAttribute), kcQuote);
            char* pacSecond = pacFirst != nullptr ? strchr(pacFirst + 1, kcQuote) : nullptr;
            if (pacSecond == nullptr)
            {
                return KRA_RETURN_CODE_CONFIG_SYNTAX;
            }
            char* pacInstanceStart = pacFirst + 1;
            char* pacInstanceEnd = pacSecond;
            // The trim ends the instance with a NUL, on the closing quote or on a blank before it.
            // An instance that is blank is a syntax error, unlike a blank value, which is simply
            // not set.
            if (!CM_bTrim(&pacInstanceStart, &pacInstanceEnd) || !bDecode(pacInstanceStart))
            {
                return KRA_RETURN_CODE_CONFIG_SYNTAX;
            }
            // This points into the shared value STRING, so it holds only until the next bDecode.
            // The tag must be created or added before anything else is decoded.
            pacInstance = STRING_pacCStr(psCm->hValueString);
            if (pacInstance == STRING_ERROR_TEXT)
            {
                return KRA_RETURN_CODE_ERROR;
            }
            char* pacNameEnd = pacAttribute;
            // Cuts the name off at the attribute by writing a NUL there. The instance was decoded
            // before this, so changing the buffer no longer matters to it.
            if (!CM_bTrim(&pacStart, &pacNameEnd))
            {
                pacStart[0] = '\0';
            }
        }
        if (strcmp(pacStart, CM_CHECKSUM_TAG_NAME) == 0)
        {
            // The trailer is accepted only after the root has been opened and closed again. A
            // checksum element inside the tree, or ahead of it, makes the file invalid.
            if (hRoot == TAG_INVALID_OBJECT || un32Depth != 0)
            {
                return KRA_RETURN_CODE_CONFIG_SYNTAX;
            }
            psCm->un8ParseState = kun8StateTrailer;
            return KRA_RETURN_CODE_SUCCESS;
        }
        // The first element becomes the root whatever its name is. It has no parent, so it is
        // created directly under the manager instead of through TAG_eAdd.
        if (hRoot == TAG_INVALID_OBJECT)
        {
            hRoot = TAG_hCreate(hManager, pacStart, pacInstance, STRING_INVALID_OBJECT);
            if (hRoot == TAG_INVALID_OBJECT)
            {
                return KRA_RETURN_CODE_ERROR;
            }
            ahOpen[0] = hRoot;
            un32Depth = 1;
            return KRA_RETURN_CODE_SUCCESS;
        }
        // Depth 0 at this point means the root is already closed, so this would be a second root.
        // The upper test keeps the store into ahOpen within its CM_MAX_DEPTH entries.
        if (un32Depth == 0 || un32Depth >= CM_MAX_DEPTH)
        {
            return KRA_RETURN_CODE_CONFIG_SYNTAX;
        }
        TAG_OBJECT hChild = TAG_INVALID_OBJECT;
        const KRA_RETURN_CODE_ENUM eAdd = TAG_eAdd(pacStart, ahOpen[un32Depth - 1], &hChild, pacInstance);
        if (eAdd != KRA_RETURN_CODE_SUCCESS)
        {
            return eAdd;
        }
        ahOpen[un32Depth++] = hChild;
        return KRA_RETURN_CODE_SUCCESS;
    }

    // Runs one chunk through the states.
    KRA_RETURN_CODE_ENUM eChunk(const char* pacChunk, size_t tLength)
    {
        // State and gathered text survive between calls, so an element may be split at any byte.
        // If one chunk ends in "<Pre" and the next begins with "set>", the first leaves "Pre" in
        // the scratch buffer and the second appends "set" before the element is handled.
        size_t tPos = 0;
        while (tPos < tLength && psCm->un8ParseState != kun8StateTrailer)
        {
            const char* pacFrom = pacChunk + tPos;
            const char* pacEnd = pacChunk + tLength;
            switch (psCm->un8ParseState)
            {
            case kun8StateText:
            {
                const auto* pacLt = static_cast<const char*>(memchr(pacFrom, '<', tLength - tPos));
                if (!CM_bAppendText(hManager, pacFrom, pacLt != nullptr ? pacLt : pacEnd))
                {
                    return KRA_RETURN_CODE_ERROR;
                }
                if (pacLt == nullptr)
                {
                    return KRA_RETURN_CODE_SUCCESS;
                }
                // The text gathered so far is kept at this point. Whether it is a value is known
                // only once the character after "<" shows a closing or an opening element.
                psCm->un8ParseState = kun8StateOpen;
                tPos = static_cast<size_t>(pacLt - pacChunk) + 1;
                break;
            }
            case kun8StateOpen:
            {
                while (tPos < tLength && bBlank(pacChunk[tPos]))
                {
                    ++tPos;
                }
                // The chunk ended before the deciding character. The state stays as it is, and the
                // next chunk goes on skipping blanks.
                if (tPos == tLength)
                {
                    return KRA_RETURN_CODE_SUCCESS;
                }
                bClosing = pacChunk[tPos] == '/';
                if (bClosing)
                {
                    // Must come before vClearText, because the value and the element text share
                    // one buffer.
                    const KRA_RETURN_CODE_ENUM eValue = eTakeValue();
                    if (eValue != KRA_RETURN_CODE_SUCCESS)
                    {
                        return eValue;
                    }
                    ++tPos;
                }
                vClearText();
                psCm->un8ParseState = kun8StateElement;
                break;
            }
            case kun8StateElement:
            {
                const auto* pacGt = static_cast<const char*>(memchr(pacFrom, '>', tLength - tPos));
                if (!CM_bAppendText(hManager, pacFrom, pacGt != nullptr ? pacGt : pacEnd))
                {
                    return KRA_RETURN_CODE_ERROR;
                }
                if (pacGt == nullptr)
                {
                    return KRA_RETURN_CODE_SUCCESS;
                }
                // Set before eElement runs, since eElement may move the state on to the trailer.
                // Setting it afterwards would undo that, and parsing would continue into the
                // checksum number.
                psCm->un8ParseState = kun8StateText;
                const KRA_RETURN_CODE_ENUM eElementResult = eElement();
                if (eElementResult != KRA_RETURN_CODE_SUCCESS)
                {
                    return eElementResult;
                }
                vClearText();
                tPos = static_cast<size_t>(pacGt - pacChunk) + 1;
                break;
            }
            default:
                return KRA_RETURN_CODE_SUCCESS;
            }
        }
        return KRA_RETURN_CODE_SUCCESS;
    }
};

KRA_RETURN_CODE_ENUM eParse(Parser& sParser, OSAL_FILE_OBJECT hFile)
{
    CM_STRUCT* psCm = sParser.psCm;
    // The trailer check has left the file position somewhere else, so parsing starts with a
    // rewind.
    if (OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_SET) != 0)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psCm->un8ParseState = kun8StateText;
    sParser.vClearText();
    while (psCm->un8ParseState != kun8StateTrailer)
    {
        const size_t tRead = OSAL_tFread(psCm->pacReadBuffer, 1, CM_READ_CHUNK_SIZE, hFile);
        // A zero read means either the end of the file or an error. Only the error indicator tells
        // them apart, and the end is then judged by the state reached.
        if (tRead == 0)
        {
            if (OSAL_iFerror(hFile) != 0)
            {
                return KRA_RETURN_CODE_ERROR;
            }
            break;
        }
        psCm->pacReadBuffer[tRead] = '\0';
        // A failure stops the parse with the tree half built. The caller still has sParser.hRoot
        // and destroys it.
        const KRA_RETURN_CODE_ENUM eChunk = sParser.eChunk(psCm->pacReadBuffer, tRead);
        if (eChunk != KRA_RETURN_CODE_SUCCESS)
        {
            return eChunk;
        }
    }
    // A file that ends inside the tree (or before the trailer element) is not taken half.
    return psCm->un8ParseState == kun8StateTrailer ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_CONFIG_SYNTAX;
}

// Expiry of "CM:Timer" on the timer task: only posts the retained save event.
void vTimerExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvEvent)
{
    KRAE_bPostEvent(static_cast<KRAE_EVENT_STRUCT*>(pvEvent));
}

// Event 1: buffers, the tree, the save event and the timer.
void vLoad(KRA_OBJECT hManager, CM_STRUCT* psCm)
{
    // Assume failure first, so that each early return below is reported to CM_eInitialize.
    // Whatever was made up to then is freed by the release that CM_eInitialize triggers.
    psCm->eResult = KRA_RETURN_CODE_ERROR;
    psCm->pacReadBuffer =
        static_cast<char*>(KRAO_hCreate(kacReadBufferName, CM_READ_CHUNK_SIZE + 1, hManager, 0));
    psCm->pacScratch = static_cast<char*>(KRAO_hCreate(kacScratchName, CM_SCRATCH_INITIAL_SIZE, hManager, 0));
    psCm->tScratchCapacity = psCm->pacScratch != nullptr ? CM_SCRATCH_INITIAL_SIZE : 0;
    psCm->tScratchCursor = 0;
    psCm->hValueString = STRING_hCreateChild(hManager, nullptr, 0, CM_VALUE_STRING_CAPACITY);
    psCm->hTrue = STRING_hCreateConst(kacTrueText, strlen(kacTrueText));
    psCm->hFalse = STRING_hCreateConst(kacFalseText, strlen(kacFalseText));
    if (psCm->pacReadBuffer == nullptr || psCm->pacScratch == nullptr || psCm->hValueString == nullptr ||
        psCm->hTrue == nullptr || psCm->hFalse == nullptr)
    {
        return;
    }
    // Tried in this order until one gives a tree. If the main file is absent or refused, the
    // second file is tried; it is a full candidate because it must pass the same trailer and
    // syntax checks. The states below match these entries by index.
    const char* apacFiles[] = {psCm->pacFileName, psCm->pacSecondFileName, psCm->pacInitializerFileName};
    const uint8_t aun8States[] = {CM_LOAD_STATE_FILE, CM_LOAD_STATE_FILE, CM_LOAD_STATE_INITIALIZER};
    for (size_t tIndex = 0; tIndex < sizeof(apacFiles) / sizeof(apacFiles[0]) && psCm->hRoot == nullptr;
         ++tIndex)
    {
        if (bExists(apacFiles[tIndex]) &&
            CM_eLoadFile(apacFiles[tIndex], hManager) == KRA_RETURN_CODE_SUCCESS)
        {
            psCm->un8LoadState = aun8States[tIndex];
        }
    }
    if (psCm->hRoot == nullptr)
    {
        // None of the files gave a tree, so an empty root is made and the load still succeeds. The
        // state tells CM_eInitialize that the tree is new.
        psCm->hRoot = TAG_hCreate(hManager, CM_ROOT_TAG_NAME, nullptr, STRING_INVALID_OBJECT);
        if (psCm->hRoot == nullptr)
        {
            return;
        }
        psCm->un8LoadState = CM_LOAD_STATE_NEW;
    }
    psCm->un8Dirty = 0;
    if (psCm->psSaveEvent == nullptr)
    {
        psCm->psSaveEvent =
            KRAE_hAllocateEvent(psCm->hHandler, KRAE_EVENT_TYPE_SAVE, nullptr, KRAE_ALLOC_FLAG_RETAINED);
        if (psCm->psSaveEvent == nullptr)
        {
            return;
        }
    }
    // Made last, after the tree and the event exist. Until then hTimer is null and eDebounce
    // refuses requests, so no save can be scheduled while loading.
    if (OSAL_eTimerCreate(&psCm->hTimer, kacTimerName, vTimerExpired, psCm->psSaveEvent) != OSAL_SUCCESS)
    {
        return;
    }
    psCm->un32Postponement = 0;
    psCm->eResult = KRA_RETURN_CODE_SUCCESS;
}

// Frees what the manager made, in the reverse order (retired tags before the tree they hang on).
void vFreeAll(CM_STRUCT* psCm)
{
    // Also called on a partly built manager, hence the null tests. The timer goes before the event
    // that was handed to it as its argument. The manager object itself is left to the caller.
    if (psCm->hTimer != nullptr)
    {
        OSAL_eTimerDelete(psCm->hTimer);
        psCm->hTimer = nullptr;
    }
    if (psCm->psSaveEvent != nullptr)
    {
        KRAE_bReleaseEvent(psCm->psSaveEvent);
        psCm->psSaveEvent = nullptr;
    }
    if (psCm->hRetired != nullptr)
    {
        void* pvTag = nullptr;
        // Takes the first entry again each time round, because the entry just handled has been
        // removed from the list.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psCm->hRetired, &pvTag); hEntry != nullptr;
             hEntry = OSAL_hLinkedListFirst(psCm->hRetired, &pvTag))
        {
            OSAL_eLinkedListRemove(hEntry);
            TAG_vDestroy(pvTag);
        }
        OSAL_eLinkedListDelete(psCm->hRetired);
        // CM_bPresent tests this pointer, so from here on the configuration counts as gone
        // although the manager object may still exist.
        psCm->hRetired = nullptr;
    }
    TAG_vDestroy(psCm->hRoot);
    psCm->hRoot = nullptr;
    STRING_vDestroyInternal(psCm->hValueString);
    STRING_vDestroyInternal(psCm->hTrue);
    STRING_vDestroyInternal(psCm->hFalse);
    psCm->hValueString = nullptr;
    psCm->hTrue = nullptr;
    psCm->hFalse = nullptr;
    vDestroy(psCm->pacReadBuffer);
    vDestroy(psCm->pacScratch);
    psCm->tScratchCapacity = 0;
    psCm->tScratchCursor = 0;
    vDestroy(psCm->pacFileName);
    vDestroy(psCm->pacSecondFileName);
    vDestroy(psCm->pacInitializerFileName);
    psCm->un8Dirty = 0;
}

// Starts (or restarts) the debounce timer for one more request; the lock is held.
KRA_RETURN_CODE_ENUM eDebounce(CM_STRUCT* psCm)
{
    if (psCm->hTimer == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Without a running timer the save is simply due after the full delay, and nothing is added to
    // the postponement.
    uint32_t un32Delay = CM_SAVE_DELAY_MS;
    uint32_t un32Remaining = 0;
    if (OSAL_eTimerRemainingTime(psCm->hTimer, &un32Remaining) == OSAL_SUCCESS)
    {
        // The subtraction below is unsigned. The cap keeps it from wrapping if the timer reports
        // more than the full delay.
        if (un32Remaining > CM_SAVE_DELAY_MS)
        {
            un32Remaining = CM_SAVE_DELAY_MS;
        }
        // Adds the time that had already passed on the running timer. If the delay were 1000 ms
        // and 400 ms remained, this request would put the save off by another 600 ms. A steady
        // stream of requests thus reaches the limit, after which the timer is started with delay 0
        // and the save runs.
        psCm->un32Postponement += CM_SAVE_DELAY_MS - un32Remaining;
        if (psCm->un32Postponement > CM_SAVE_POSTPONEMENT_LIMIT_MS)
        {
            un32Delay = 0;
        }
    }
    return OSAL_eTimerStartRelative(psCm->hTimer, un32Delay, 0) == OSAL_SUCCESS ? KRA_RETURN_CODE_SUCCESS
                                                                                : KRA_RETURN_CODE_ERROR;
}

// The save itself; the lock is held. TRUE when the main file holds the new tree.
bool bSaveLocked(CM_STRUCT* psCm)
{
    if (psCm->hRoot == nullptr || psCm->pacScratch == nullptr)
    {
        return false;
    }
    bool bSaved = false;
    OSAL_FILE_OBJECT hFile = nullptr;
    // Runs once; each break leaves for the common exit below with bSaved still false. Up to the
    // rename the main file is not touched, so a failure before it leaves the old configuration in
    // place.
    do
    {
        // A stale ".new" (or anything planted in its place) goes first, so the file is created
        // anew and exclusively.
        if (OSAL_iRemove(psCm->pacSecondFileName) != 0)
        {
            break;
        }
        // Opened for update, because the same stream is read back for the checksum after the tree
        // is written.
        hFile = OSAL_hFopen(psCm->pacSecondFileName, "wb+");
        if (hFile == nullptr)
        {
            break;
        }
        const int32_t n32Tree = TAG_n32Write(psCm->hRoot, hFile, 0);
        // Besides rewinding, the seek is required by the C library between writing and reading on
        // one stream.
        if (n32Tree < 0 || OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_SET) != 0)
        {
            break;
        }
        // The sum is taken from what reached the file.
        uint16_t un16Sum = 0;
        size_t tBack = 0;
        const size_t tChunk = psCm->tScratchCapacity;
        for (size_t tRead = OSAL_tFread(psCm->pacScratch, 1, tChunk, hFile); tRead > 0;
             tRead = OSAL_tFread(psCm->pacScratch, 1, tChunk, hFile))
        {
            un16Sum = CM_un16ChecksumAdd(un16Sum, psCm->pacScratch, tRead);
            tBack += tRead;
        }
        psCm->tScratchCursor = 0;
        // The bytes read back must equal the number the tree writer reported, so a short write is
        // caught here. The seek to the end is again needed before the stream may switch from
        // reading to writing.
        if (OSAL_iFerror(hFile) != 0 || tBack != static_cast<size_t>(n32Tree) ||
            OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_END) != 0)
        {
            break;
        }
        char acTrailer[ktTrailerSize];
        const int iTrailer = snprintf(acTrailer, sizeof(acTrailer), kacTrailerFormat,
                                      static_cast<unsigned>(kun32ChecksumMask ^ un16Sum));
        if (iTrailer <= 0 || static_cast<size_t>(iTrailer) >= sizeof(acTrailer) ||
            OSAL_tFwrite(acTrailer, 1, static_cast<size_t>(iTrailer), hFile) != static_cast<size_t>(iTrailer))
        {
            break;
        }
        // On disk before it can replace the main file.
        size_t tSize = 0;
        // The size must be the tree plus the trailer exactly. The truncation is to that same size,
        // so it cuts nothing off.
        if (!OSAL_bFileSystemGetFileSize(hFile, &tSize) || tSize != tBack + static_cast<size_t>(iTrailer) ||
            !OSAL_bFileSystemTruncateFile(hFile, tSize))
        {
            break;
        }
        // A failed close has freed the stream and its record all the same.
        const int iClosed = OSAL_iFclose(hFile);
        // Cleared before the result is tested, so the common exit does not close the stream a
        // second time.
        hFile = nullptr;
        if (iClosed != 0)
        {
            break;
        }
        if (OSAL_iRename(psCm->pacSecondFileName, psCm->pacFileName) != 0)
        {
            break;
        }
        // The rename itself on disk.
        if (!OSAL_PORT.bFileSystemSync())
        {
            break;
        }
        bSaved = true;
    } while (false);
    // Reached with an open file only after a break above. The partial second file stays on disk;
    // the next save starts by removing it, and the loader checks its trailer before using it.
    if (hFile != nullptr)
    {
        OSAL_iFclose(hFile);
    }
    return bSaved;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CM_eInitialize(const char* pacFileName, const char* pacDataDirectory,
                                    const char* pacInitializerDirectory, const char* pacInitializerFile,
                                    BOOLEAN* pbNewTree)
{
    if (pacFileName == nullptr || pacDataDirectory == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_OBJECT hExpected = nullptr;
    // Claims the place in one atomic step. Of two simultaneous calls one gets through, and the
    // other finds the sentinel or the finished manager and is turned away.
    if (!ghManager.compare_exchange_strong(hExpected, khInitializing))
    {
        return KRA_RETURN_CODE_ALREADY_INITIALIZED;
    }
    // The creator starts out holding the lock, which is why the failure path below unlocks without
    // having locked. Fields not set here are relied on to be zero: vLoad tests hRoot and
    // psSaveEvent, and vFreeAll tests its handles.
    KRA_OBJECT hManager = KRAO_hCreate(kacManagerName, sizeof(CM_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hManager == nullptr)
    {
        ghManager.store(nullptr);
        return KRA_RETURN_CODE_ERROR;
    }
    CM_STRUCT* psCm = psBody(hManager);
    psCm->pacFileName = pacMakePath(hManager, kacFileNameName, pacDataDirectory, pacFileName, "");
    psCm->pacSecondFileName =
        pacMakePath(hManager, kacSecondFileNameName, pacDataDirectory, pacFileName, CM_NEW_FILE_SUFFIX);
    bool bMade = psCm->pacFileName != nullptr && psCm->pacSecondFileName != nullptr;
    // The initializer file is optional and needs both its directory and its name. Once both are
    // given, failing to build its path fails the whole initialisation.
    if (bMade && pacInitializerDirectory != nullptr && pacInitializerFile != nullptr)
    {
        psCm->pacInitializerFileName = pacMakePath(hManager, kacInitializerFileNameName,
                                                   pacInitializerDirectory, pacInitializerFile, "");
        bMade = psCm->pacInitializerFileName != nullptr;
    }
    if (bMade)
    {
        bMade = OSAL_eLinkedListCreate(&psCm->hRetired, kacRetiredName, nullptr, OSAL_LL_OPTION_LINEAR) ==
                OSAL_SUCCESS;
    }
    psCm->eResult = KRA_RETURN_CODE_ERROR;
    KRA_TASK_OBJECT hTask = KRA_INVALID_OBJECT;
    if (bMade)
    {
        // The manager is current from here on: the load sets values through the tag interface.
        ghManager.store(hManager);
        // The result of the load is read straight after this call, so it relies on the initialise
        // event having been handled by the time the install returns.
        hTask = KRAT_hInstall(hManager, &CM_TASK_DESCRIPTOR, CM_vEventHandler, &psCm->hHandler);
    }
    if (hTask == KRA_INVALID_OBJECT)
    {
        // The lock is ours again: nothing ran on the manager.
        ghManager.store(nullptr);
        vFreeAll(psCm);
        KRAO_vUnlock(hManager);
        KRAO_vDestroy(hManager);
        return KRA_RETURN_CODE_ERROR;
    }
    // These defaults stand if the lock cannot be taken, and the call then takes the failure path.
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_ERROR;
    uint8_t un8LoadState = CM_LOAD_STATE_LOADING;
    {
        ManagerLock sLock(hManager);
        if (sLock.ps() != nullptr)
        {
            sLock.ps()->hTask = hTask;
            eResult = sLock.ps()->eResult;
            un8LoadState = sLock.ps()->un8LoadState;
        }
    }
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        // The task exists by now, so the cleanup goes through the shutdown event and the uninstall
        // instead of freeing the fields directly.
        CM_eUninitialize();
        return KRA_RETURN_CODE_ERROR;
    }
    if (pbNewTree != nullptr)
    {
        *pbNewTree = un8LoadState == CM_LOAD_STATE_NEW || un8LoadState == CM_LOAD_STATE_INITIALIZER;
        if (*pbNewTree)
        {
            // The tree did not come from a saved configuration file, so one is written once the
            // debounce delay has passed.
            CM_eRequestSave();
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CM_eUninitialize(void)
{
    const KRA_OBJECT hManager = ghManager.load();
    // Nothing to shut down, or another call is still making the manager; both count as success and
    // leave the pointer alone.
    if (hManager == nullptr || hManager == khInitializing)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    KRAE_OBJECT hHandler = KRA_INVALID_OBJECT;
    KRA_TASK_OBJECT hTask = KRA_INVALID_OBJECT;
    {
        // The lock covers only the copying of the two handles. The handler takes the same lock on
        // its own task, so holding it across the synchronous post would leave both sides waiting.
        ManagerLock sLock(hManager);
        if (sLock.ps() == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        hHandler = sLock.ps()->hHandler;
        hTask = sLock.ps()->hTask;
    }
    if (!KRAE_bPostSimpleEvent(hHandler, KRAE_EVENT_TYPE_SHUTDOWN, KRAE_ALLOC_FLAG_SYNC))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    KRA_OBJECT hCurrent = hManager;
    // Cleared only after the shutdown was handled, because CM_vRelease and CM_eSave find the
    // manager through ghManager. Between the release and this line other calls still get the
    // manager, but with its tree and constants null.
    ghManager.compare_exchange_strong(hCurrent, nullptr);
    // Uses the handle copied earlier, since the manager is no longer reachable through ghManager.
    KRAT_vUninstall(hTask);
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Saving and state
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CM_eRequestSave(void)
{
    ManagerLock sLock;
    if (sLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The dirty flag is not consulted: each request schedules a save, even if nothing has changed.
    return eDebounce(sLock.ps());
}

// Keeps a removed tag alive on the retired list until the release, so handles still held elsewhere
// do not dangle in the meantime. With bCommit the result also depends on the timer: FALSE may then
// mean that the tag was listed but no save could be scheduled.
BOOLEAN CM_bRetireTag(TAG_OBJECT hTag, BOOLEAN bCommit)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr || hTag == TAG_INVALID_OBJECT || !KRAO_bValid(hTag) || psCm->hRetired == nullptr ||
        OSAL_eLinkedListAdd(psCm->hRetired, nullptr, hTag) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    if (bCommit)
    {
        return eDebounce(psCm) == KRA_RETURN_CODE_SUCCESS;
    }
    // Without a commit the change is only noted. It starts the timer itself only after a failed
    // save, when any change serves as the occasion to try again.
    psCm->un8Dirty = 1;
    if (psCm->un8SaveFailed != 0)
    {
        eDebounce(psCm);
    }
    return TRUE;
}

void CM_vSetDirty(BOOLEAN bDirty)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr)
    {
        return;
    }
    psCm->un8Dirty = bDirty ? 1 : 0;
    // While loading there is no timer yet, and values set by the parser are not changes to be
    // saved, so that state is left out.
    if (bDirty && psCm->un8SaveFailed != 0 && psCm->un8LoadState != CM_LOAD_STATE_LOADING)
    {
        // The last save failed: this change is the next chance to write the file.
        eDebounce(psCm);
    }
}

// Also FALSE when there is no manager or its lock cannot be taken, so it does not prove that
// everything is saved.
BOOLEAN CM_bDirty(void)
{
    ManagerLock sLock;
    return sLock.ps() != nullptr && sLock.ps()->un8Dirty != 0;
}

BOOLEAN CM_bPresent(void)
{
    ManagerLock sLock;
    // The retired list lives from creation to release.
    return sLock.ps() != nullptr && sLock.ps()->hRetired != nullptr;
}

// The lock is released on return, so the handle is good only until the tree is released. Null
// before a load has finished and after the release.
TAG_OBJECT CM_hRootTag(void)
{
    ManagerLock sLock;
    return sLock.ps() != nullptr ? sLock.ps()->hRoot : TAG_INVALID_OBJECT;
}

STRING_OBJECT CM_hTrueString(void)
{
    ManagerLock sLock;
    return sLock.ps() != nullptr ? sLock.ps()->hTrue : STRING_INVALID_OBJECT;
}

STRING_OBJECT CM_hFalseString(void)
{
    ManagerLock sLock;
    return sLock.ps() != nullptr ? sLock.ps()->hFalse : STRING_INVALID_OBJECT;
}

// Compares with the two constant STRINGs and leaves *pbValue untouched unless one matches. Any
// other text gives KRA_RETURN_CODE_INVALID_INPUT, while a missing manager or output gives
// KRA_RETURN_CODE_ERROR.
KRA_RETURN_CODE_ENUM CM_eGetBoolean(STRING_OBJECT hValue, BOOLEAN* pbValue)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    // The constants are null before the load and after the release, although the manager itself
    // can be locked then.
    if (pbValue == nullptr || psCm == nullptr || psCm->hTrue == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (STRING_n16Compare(hValue, psCm->hTrue, TRUE) == 0)
    {
        *pbValue = TRUE;
        return KRA_RETURN_CODE_SUCCESS;
    }
    if (STRING_n16Compare(hValue, psCm->hFalse, TRUE) == 0)
    {
        *pbValue = FALSE;
        return KRA_RETURN_CODE_SUCCESS;
    }
    return KRA_RETURN_CODE_INVALID_INPUT;
}

// Returns the shared buffer with at least tSize bytes. A later call may replace it, so callers
// must not keep the pointer across anything that can grow it; the parser reads psCm->pacScratch
// afresh for this reason.
char* CM_pacScratchBuffer(size_t tSize, BOOLEAN bKeep)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr || psCm->pacScratch == nullptr)
    {
        return nullptr;
    }
    // A buffer that is large enough is returned as it is. The cursor and the text stay, even when
    // bKeep is FALSE.
    if (psCm->tScratchCapacity >= tSize)
    {
        return psCm->pacScratch;
    }
    // Grows beyond the request, so that a run of small appends does not copy the text each time.
    const size_t tCapacity = tSize + CM_SCRATCH_GROWTH;
    // The new buffer is made before the old one is destroyed. If that fails, the old buffer and
    // its text remain usable.
    auto* pacNew = static_cast<char*>(KRAO_hCreate(kacScratchName, tCapacity, sLock.h(), 0));
    if (pacNew == nullptr)
    {
        return nullptr;
    }
    if (bKeep && psCm->tScratchCursor > 0)
    {
        // Only the bytes up to the cursor are copied, so the NUL after them is lost.
        // CM_bAppendText writes a new one after each append.
        memcpy(pacNew, psCm->pacScratch, psCm->tScratchCursor);
    }
    else
    {
        psCm->tScratchCursor = 0;
    }
    KRAO_vDestroy(psCm->pacScratch);
    psCm->pacScratch = pacNew;
    psCm->tScratchCapacity = tCapacity;
    return pacNew;
}

// Writes the bare tree without a checksum trailer, so CM_eLoadFile would refuse the result as it
// stands. The dirty flag and the timer are not affected.
KRA_RETURN_CODE_ENUM CM_eWriteTree(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    ManagerLock sLock;
    if (sLock.ps() == nullptr || sLock.ps()->hRoot == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return TAG_n32Write(sLock.ps()->hRoot, hFile, 0) >= 0 ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

uint8_t CM_un8LoadState(void)
{
    ManagerLock sLock;
    // Without a manager the answer is the same as during loading.
    return sLock.ps() != nullptr ? sLock.ps()->un8LoadState : CM_LOAD_STATE_LOADING;
}

// ---------------------------------------------------------------------------------------------
// Internal operations
// ---------------------------------------------------------------------------------------------

void CM_vEventHandler(KRA_OBJECT hManager, KRAE_EVENT_STRUCT* psEvent)
{
    // Held for the whole event. The functions called below lock again on this same task, while
    // other tasks wait until the load, save or release is finished.
    ManagerLock sLock(hManager);
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr)
    {
        return;
    }
    switch (KRAE_eGetEvent(psEvent, nullptr))
    {
    case KRAE_EVENT_TYPE_INITIALIZE:
        vLoad(hManager, psCm);
        break;
    case KRAE_EVENT_TYPE_SAVE:
        // A late expiry after the release finds nothing to save.
        if (psCm->hRoot != nullptr)
        {
            // The result needs no handling here: CM_eSave records a failure in the body, and the
            // next change starts another attempt.
            CM_eSave();
        }
        break;
    case KRAE_EVENT_TYPE_SHUTDOWN:
        CM_vRelease();
        break;
    default:
        break;
    }
}

// Checks the trailer over the whole file first and builds tags only after that. The tree grows in
// the parser's own hRoot and is handed to the manager at the very end, so others do not see a
// partial one.
KRA_RETURN_CODE_ENUM CM_eLoadFile(const char* pacPath, KRA_OBJECT hManager)
{
    if (pacPath == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ManagerLock sLock(hManager);
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr || psCm->pacScratch == nullptr || psCm->pacReadBuffer == nullptr ||
        psCm->hValueString == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacPath, "rb");
    if (hFile == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Values set while parsing are no changes of the configuration.
    const uint8_t un8Dirty = psCm->un8Dirty;
    KRA_RETURN_CODE_ENUM eResult = eCheckTrailer(psCm, hFile);
    // Both steps share the scratch buffer. The check is finished with it by now, and eParse starts
    // by clearing the text.
    Parser sParser{hManager, psCm, TAG_INVALID_OBJECT, {}, 0, false};
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        eResult = eParse(sParser, hFile);
    }
    OSAL_iFclose(hFile);
    psCm->un8Dirty = un8Dirty;
    // The reset is done on success and failure alike, so the next user of the buffer and the next
    // parse start clean.
    psCm->tScratchCursor = 0;
    psCm->un8ParseState = kun8StateText;
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        // A refused file leaves nothing behind.
        TAG_vDestroy(sParser.hRoot);
        return eResult;
    }
    if (psCm->hRoot != nullptr)
    {
        // A tree is loaded already: the file was only checked.
        TAG_vDestroy(sParser.hRoot);
        return KRA_RETURN_CODE_SUCCESS;
    }
    // Ownership passes from the parser to the manager here; vFreeAll destroys the tree later.
    psCm->hRoot = sParser.hRoot;
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CM_eSave(void)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const bool bSaved = bSaveLocked(psCm);
    // Done for a failed save too, so the requests that follow get the normal delay again instead
    // of an immediate retry each time.
    psCm->un32Postponement = 0;
    if (!bSaved)
    {
        // Kept dirty and tried again at the next change; the old file is still whole.
        psCm->un8SaveFailed = 1;
        psCm->un8Dirty = 1;
        OSAL_iPrintf(OSAL_STDOUT, "CM: saving \"%s\" failed\n",
                     psCm->pacFileName != nullptr ? psCm->pacFileName : "");
        return KRA_RETURN_CODE_ERROR;
    }
    psCm->un8SaveFailed = 0;
    // The lock has been held since before the tree was written, so a change made through
    // CM_vSetDirty cannot slip in between and be cleared unsaved.
    psCm->un8Dirty = 0;
    return KRA_RETURN_CODE_SUCCESS;
}

void CM_vRelease(void)
{
    ManagerLock sLock;
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr)
    {
        return;
    }
    if (psCm->hTimer != nullptr)
    {
        uint32_t un32Remaining = 0;
        // A remaining time can be read only while the timer runs, so success here means that a
        // requested save has not happened yet.
        const bool bPending = OSAL_eTimerRemainingTime(psCm->hTimer, &un32Remaining) == OSAL_SUCCESS;
        if (bPending)
        {
            OSAL_eTimerStop(psCm->hTimer);
        }
        // Written now, while the tree, the scratch buffer and the file names still exist. A save
        // that failed earlier gets its last attempt here. The dirty flag alone does not cause a
        // write.
        if (bPending || psCm->un8SaveFailed != 0)
        {
            CM_eSave();
        }
    }
    vFreeAll(psCm);
}

// Narrows the range in place and writes a NUL at its new end. That byte may lie just past the
// range given, so it must be writable. For " ab " with the range 0 to 4 the start becomes 1, the
// end 3, and the NUL replaces the last blank.
BOOLEAN CM_bTrim(char** ppacStart, char** ppacEnd)
{
    if (ppacStart == nullptr || ppacEnd == nullptr || *ppacStart == nullptr || *ppacEnd == nullptr)
    {
        return FALSE;
    }
    char* pacStart = *ppacStart;
    char* pacEnd = *ppacEnd;
    while (pacStart < pacEnd && bBlank(*pacStart))
    {
        ++pacStart;
    }
    while (pacEnd > pacStart && bBlank(pacEnd[-1]))
    {
        --pacEnd;
    }
    *pacEnd = '\0';
    *ppacStart = pacStart;
    *ppacEnd = pacEnd;
    // FALSE means that nothing but blanks was there. Both pointers then meet at the original end,
    // and the start points to an empty text.
    return pacStart < pacEnd;
}

// Adds a span to the scratch text and keeps it NUL-terminated, which lets eElement use string
// functions on it. An empty span is fine and still writes the NUL; an end before the start is
// refused.
BOOLEAN CM_bAppendText(KRA_OBJECT hManager, const char* pacStart, const char* pacEnd)
{
    ManagerLock sLock(hManager);
    CM_STRUCT* psCm = sLock.ps();
    if (psCm == nullptr || pacStart == nullptr || pacEnd < pacStart)
    {
        return FALSE;
    }
    const auto tLength = static_cast<size_t>(pacEnd - pacStart);
    // Room for the span and the NUL a trim writes after it.
    if (CM_pacScratchBuffer(psCm->tScratchCursor + tLength + 1, TRUE) == nullptr)
    {
        return FALSE;
    }
    // The buffer pointer is read from the body again because the call above may have replaced it.
    // The cursor is unchanged by that, since the text was kept.
    memcpy(psCm->pacScratch + psCm->tScratchCursor, pacStart, tLength);
    psCm->tScratchCursor += tLength;
    psCm->pacScratch[psCm->tScratchCursor] = '\0';
    return TRUE;
}

// Adds the non-blank bytes to a running sum modulo 65536. The result does not depend on how the
// data is split, so the saver and the loader may read in pieces of different sizes. "a b" adds 97
// + 98 = 195, for which the trailer would hold 65535 - 195 = 65340.
uint16_t CM_un16ChecksumAdd(uint16_t un16Sum, const void* pvData, size_t tLength)
{
    const auto* pun8Data = static_cast<const uint8_t*>(pvData);
    // The wider type needs no overflow test: wrapping at 2^32 does not change the low 16 bits that
    // are kept.
    uint32_t un32Sum = un16Sum;
    for (size_t tIndex = 0; tIndex < tLength; ++tIndex)
    {
        const auto cByte = static_cast<char>(pun8Data[tIndex]);
        if (!bBlank(cByte))
        {
            // Adds the unsigned byte, not the char, so bytes above 127 count the same whether or
            // not char is signed.
            un32Sum += pun8Data[tIndex];
        }
    }
    return static_cast<uint16_t>(un32Sum & kun32ChecksumMask);
}
