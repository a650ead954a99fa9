// Module version data (see module_version.h).
#include "link/module_version.h"

#include <cstdio>
#include <cstring>

#include "link/module.h"
#include "link/radio_module.h"

// ---------------------------------------------------------------------------------------------
// Names and formats
// ---------------------------------------------------------------------------------------------

namespace
{

constexpr const char* kpacObjectName = "MODULE_VERSION";
// With byte arguments this gives 9 characters: an x, three two-digit pairs and two dashes. Bytes
// 1, 2 and 0x0a become x01-02-0a. MODULE_VERSION_bStore and MODULE_VERSION_eFileVersions share it,
// so stored and file texts can be compared as they are.
constexpr const char* kpacTripleFormat = "x%02x-%02x-%02x";
constexpr const char* kpacCapabilityFormat = "x%02x-%02x-%02x-%02x";
constexpr const char* kpacFileMode = "rb";
// The length constant counts the closing NUL while snprintf's result does not, hence the minus
// one. MODULE_VERSION_bStore compares snprintf's result with this value, so a change to the format
// must be matched in the length constant.
constexpr int kTripleTextChars = static_cast<int>(MODULE_VERSION_TRIPLE_TEXT_LENGTH) - 1;
constexpr int kCapabilityTextChars = static_cast<int>(MODULE_VERSION_CAPABILITY_TEXT_LENGTH) - 1;
constexpr uint8_t kByteMask = 0xff;

// The print labels, in print order: the eight triples, the capability, the name.
constexpr const char* kapacPrintFormats[] = {
    "hTypeID=%s\n",           "hHardwareRevision=%s\n",    "hSoftwareRevision=%s\n", "hProtocolRevision=%s\n",
    "hBaseBandRevision=%s\n", "hDecoderRevision=%s\n",     "hRFRevision=%s\n",       "hSPLRevision=%s\n",
    "hCapability=%s\n",       "Module Hardware Name=%s\n",
};
// Taken from the label table, so MODULE_VERSION_n32Print's string array has the same size. Adding
// a label also needs a handle at the same position there, since the two are paired by index alone.
constexpr size_t kPrintedStrings = sizeof(kapacPrintFormats) / sizeof(kapacPrintFormats[0]);

// The record's triples in MODULE_VERSION_TEXT_* order.
const uint8_t* pun8Triple(const MODULE_VERSION_RECORD_STRUCT& sRecord, uint32_t un32Which)
{
    // The table order must follow the MODULE_VERSION_TEXT_* values, because the same index picks
    // the bytes here and the STRING in ahTriple.
    const uint8_t* const apun8Triples[MODULE_VERSION_TRIPLE_COUNT] = {
        sRecord.aun8TypeId,   sRecord.aun8Hardware, sRecord.aun8Software, sRecord.aun8Protocol,
        sRecord.aun8BaseBand, sRecord.aun8Decoder,  sRecord.aun8RF,       sRecord.aun8SPL,
    };
    // The index is not checked here; callers must pass one below MODULE_VERSION_TRIPLE_COUNT. The
    // result points into the caller's record and is good only as long as that record lives.
    return apun8Triples[un32Which];
}

MODULE_VERSION_STRUCT* psBody(MODULE_VERSION_OBJECT hVersion)
{
    // Each entry point that takes a version handle goes through this check, so a handle that
    // KRAO_bValid rejects turns into a null body and the caller leaves early.
    return KRAO_bValid(hVersion) ? static_cast<MODULE_VERSION_STRUCT*>(hVersion) : nullptr;
}

// Holds the version object's (the MODULE tree's) lock for the life of a scope.
class VersionLock
{
  public:
    // Waits without a time limit, yet the lock can still be refused. Code that must not run
    // unlocked has to ask bLocked() after construction.
    explicit VersionLock(MODULE_VERSION_OBJECT hVersion)
        : hVersion_(hVersion), bLocked_(KRAO_bLock(hVersion, KRAO_LOCK_WAIT_FOREVER))
    {
    }
    ~VersionLock()
    {
        // Unlocks only what the constructor obtained; a refused lock must not be given back.
        if (bLocked_)
        {
            KRAO_vUnlock(hVersion_);
        }
    }
    // A copy would unlock the same object a second time when its scope ends, so copying is ruled
    // out.
    VersionLock(const VersionLock&) = delete;
    VersionLock& operator=(const VersionLock&) = delete;
    bool bLocked() const { return bLocked_; }

  private:
    MODULE_VERSION_OBJECT hVersion_;
    bool bLocked_;
};

// Swaps the handle in a slot: the old STRING is destroyed first, so handles read from the slot
// earlier are no longer usable afterwards.
void vReplaceString(STRING_OBJECT* phString, const char* pacText, size_t tLength)
{
    if (*phString != nullptr)
    {
        STRING_vDestroyInternal(*phString);
    }
    *phString = STRING_hCreateConst(pacText, tLength);
}

void vReleaseString(STRING_OBJECT* phString)
{
    if (*phString != nullptr)
    {
        // The slot is set to null after the destroy, so a repeated release does nothing and the
        // getters report no text.
        STRING_vDestroyInternal(*phString);
        *phString = nullptr;
    }
}

// Sets a caller STRING to a text; an unchanged text is no failure.
bool bSetText(STRING_OBJECT hString, const char* pacText)
{
    if (STRING_bModifyCStr(hString, pacText))
    {
        return true;
    }
    // The modify call alone cannot tell "unchanged" from "failed", so the current text decides.
    // The handle is checked first because its text is read next.
    return KRAO_bValid(hString) && strcmp(STRING_pacCStr(hString), pacText) == 0;
}

// The record copy under the lock; false without a stored record.
bool bReadRecord(KRA_OBJECT hModule, MODULE_VERSION_RECORD_STRUCT* psRecord)
{
    return MODULE_VERSION_bRecordOf(MODULE_hVersion(hModule), psRecord);
}

// A value of the stored record into *ptOut: 0 and FALSE without a record.
template <typename T, typename Value> BOOLEAN bPacked(KRA_OBJECT hModule, T* ptOut, Value tnValue)
{
    // Works on a zeroed local copy, so tnValue runs after the lock has been released and sees one
    // consistent record.
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    const bool bValid = bReadRecord(hModule, &sRecord);
    // The output pointer may be null; the call then only tells whether a record is stored.
    if (ptOut != nullptr)
    {
        *ptOut = bValid ? tnValue(sRecord) : T{0};
    }
    return bValid ? TRUE : FALSE;
}

// One of the record's triples (MODULE_VERSION_TEXT_*) packed into a u32.
BOOLEAN bPackedTriple(KRA_OBJECT hModule, uint32_t* pun32Out, uint32_t un32Which)
{
    // The lambda's triple pointer refers to bPacked's local record, which is still alive while the
    // value is packed.
    return bPacked(hModule, pun32Out,
                   [un32Which](const MODULE_VERSION_RECORD_STRUCT& s)
                   { return MODULE_VERSION_un32Pack(pun8Triple(s, un32Which)); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

MODULE_VERSION_OBJECT MODULE_VERSION_hCreate(KRA_OBJECT hModule, MODULE_VERSION_OBJECT hExisting)
{
    // A usable existing object is kept, so its handle stays the same and only its STRINGs are
    // released. hModule is not looked at on this path.
    if (psBody(hExisting) != nullptr)
    {
        MODULE_VERSION_vReset(hExisting);
        return hExisting;
    }
    if (!KRAO_bValid(hModule))
    {
        return nullptr;
    }
    // The module becomes the parent of the new object, which is why VersionLock on a version
    // handle takes the lock of the MODULE tree.
    return KRAO_hCreate(kpacObjectName, sizeof(MODULE_VERSION_STRUCT), hModule, 0);
}

BOOLEAN MODULE_VERSION_bStore(MODULE_VERSION_OBJECT hVersion, const MODULE_VERSION_RECORD_STRUCT* psRecord)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    if (ps == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    // Held until return, so MODULE_VERSION_bRecordOf, which takes the same lock, cannot copy a
    // record that is only partly written.
    VersionLock sLock(hVersion);
    if (!sLock.bLocked())
    {
        return FALSE;
    }
    for (uint32_t i = 0; i < MODULE_VERSION_TRIPLE_COUNT; i++)
    {
        const uint8_t* pun8 = pun8Triple(*psRecord, i);
        const int iChars =
            snprintf(ps->aacTriple[i], sizeof(ps->aacTriple[i]), kpacTripleFormat, pun8[0], pun8[1], pun8[2]);
        // The STRING is replaced only when the text came out at its full length.
        if (iChars == kTripleTextChars)
        {
            vReplaceString(&ps->ahTriple[i], ps->aacTriple[i], MODULE_VERSION_TRIPLE_TEXT_LENGTH);
        }
    }
    const uint32_t un32Cap = psRecord->un32Capability;
    // Splits the 32-bit value from the top byte down: 0x01020a0b gives x01-02-0a-0b, which is 12
    // characters.
    const int iChars = snprintf(ps->acCapability, sizeof(ps->acCapability), kpacCapabilityFormat,
                                (un32Cap >> 24) & kByteMask, (un32Cap >> 16) & kByteMask,
                                (un32Cap >> 8) & kByteMask, un32Cap & kByteMask);
    if (iChars == kCapabilityTextChars)
    {
        vReplaceString(&ps->hCapability, ps->acCapability, MODULE_VERSION_CAPABILITY_TEXT_LENGTH);
    }
    // Bounded copy: up to the field's length, stopping after the name's NUL; the rest, and the
    // byte beyond the STRING's length, stay zero.
    memset(ps->acName, 0, sizeof(ps->acName));
    if (psRecord->pacModuleHardwareName != nullptr)
    {
        // For the name "AB" this copies A, B and the NUL, then stops, so the source is not read
        // past its end. A name that fills the whole length is cut there without a NUL of its own,
        // and the zero byte behind it ends the text.
        for (size_t i = 0; i < MODULE_VERSION_NAME_TEXT_LENGTH; i++)
        {
            ps->acName[i] = psRecord->pacModuleHardwareName[i];
            if (ps->acName[i] == '\0')
            {
                break;
            }
        }
    }
    // Done for a null name as well: the buffer is then all zeros and the name reads as empty text.
    vReplaceString(&ps->hName, ps->acName, MODULE_VERSION_NAME_TEXT_LENGTH);
    ps->sRecord = *psRecord;
    // Must come after the structure copy, which would otherwise overwrite the flag with whatever
    // the caller's record holds. MODULE_VERSION_bRecordOf refuses to hand out a record until this
    // is set.
    ps->sRecord.un8Valid = 1;
    return TRUE;
}

void MODULE_VERSION_vReset(MODULE_VERSION_OBJECT hVersion)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    if (ps == nullptr)
    {
        return;
    }
    VersionLock sLock(hVersion);
    for (STRING_OBJECT& hString : ps->ahTriple)
    {
        vReleaseString(&hString);
    }
    vReleaseString(&ps->hCapability);
    vReleaseString(&ps->hName);
}

void MODULE_VERSION_vDestroy(MODULE_VERSION_OBJECT hVersion)
{
    if (psBody(hVersion) == nullptr)
    {
        return;
    }
    // The STRINGs go first, because their handles are kept in the object's body and cannot be
    // reached once it is destroyed. The reset's own lock is released again before the destroy
    // call.
    MODULE_VERSION_vReset(hVersion);
    KRAO_vDestroy(hVersion);
}

// ---------------------------------------------------------------------------------------------
// Reads by version object
// ---------------------------------------------------------------------------------------------

STRING_OBJECT MODULE_VERSION_hTripleOf(MODULE_VERSION_OBJECT hVersion, uint32_t un32Which)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    // The index is checked before the array is touched. The handle still belongs to the version
    // object: callers must not destroy it, and a later store or reset ends its life. Null means no
    // such object, no such triple or no text yet.
    return ps != nullptr && un32Which < MODULE_VERSION_TRIPLE_COUNT ? ps->ahTriple[un32Which] : nullptr;
}

STRING_OBJECT MODULE_VERSION_hCapabilityOf(MODULE_VERSION_OBJECT hVersion)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    return ps != nullptr ? ps->hCapability : nullptr;
}

STRING_OBJECT MODULE_VERSION_hNameOf(MODULE_VERSION_OBJECT hVersion)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    return ps != nullptr ? ps->hName : nullptr;
}

BOOLEAN MODULE_VERSION_bRecordOf(MODULE_VERSION_OBJECT hVersion, MODULE_VERSION_RECORD_STRUCT* psRecord)
{
    MODULE_VERSION_STRUCT* ps = psBody(hVersion);
    if (ps == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    VersionLock sLock(hVersion);
    // The flag is tested under the lock, together with the copy that follows. On FALSE the
    // caller's record is left untouched, so bPacked and MODULE_VERSION_bSingleByte start from a
    // zeroed one.
    if (!sLock.bLocked() || ps->sRecord.un8Valid == 0)
    {
        return FALSE;
    }
    *psRecord = ps->sRecord;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------------------------

STRING_OBJECT MODULE_VERSION_hTypeID(KRA_OBJECT hModule)
{
    // This getter and those after it look up the module's version object on each call and return
    // its own handle, not a new STRING, so the ownership rule of the read by version object
    // applies.
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_TYPE_ID);
}
STRING_OBJECT MODULE_VERSION_hHardwareRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_HARDWARE);
}
STRING_OBJECT MODULE_VERSION_hSoftwareRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_SOFTWARE);
}
STRING_OBJECT MODULE_VERSION_hProtocolRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_PROTOCOL);
}
STRING_OBJECT MODULE_VERSION_hBaseBandRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_BASEBAND);
}
STRING_OBJECT MODULE_VERSION_hDecoderRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_DECODER);
}
STRING_OBJECT MODULE_VERSION_hRFRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_RF);
}
STRING_OBJECT MODULE_VERSION_hSPLRevision(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hTripleOf(MODULE_hVersion(hModule), MODULE_VERSION_TEXT_SPL);
}
STRING_OBJECT MODULE_VERSION_hCapability(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hCapabilityOf(MODULE_hVersion(hModule));
}
STRING_OBJECT MODULE_VERSION_hModuleHardwareName(KRA_OBJECT hModule)
{
    return MODULE_VERSION_hNameOf(MODULE_hVersion(hModule));
}

KRA_RETURN_CODE_ENUM MODULE_VERSION_eFileVersions(const char* pacPath, STRING_OBJECT hString1,
                                                  STRING_OBJECT hString2, STRING_OBJECT hString3,
                                                  STRING_OBJECT hString4)
{
    // All arguments are checked before the file is opened, so a missing destination costs no file
    // access and changes no STRING.
    if (hString1 == nullptr || hString2 == nullptr || hString3 == nullptr || hString4 == nullptr ||
        pacPath == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacPath, kpacFileMode);
    if (hFile == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint32_t aun32Values[4] = {}; // bytes 40, 44, 48 and 60
    const KRA_RETURN_CODE_ENUM eRead = RADIO_eFirmwareFileHeaderRead(hFile, &aun32Values[0], &aun32Values[1],
                                                                     &aun32Values[2], &aun32Values[3]);
    if (eRead != KRA_RETURN_CODE_SUCCESS)
    {
        (void)OSAL_iFclose(hFile);
        // The reader's code is passed on as it is, and none of the four STRINGs has been changed
        // at this point.
        return eRead;
    }
    // In the order the texts are written: s4 type id, s3 highest, s2 lowest, s1 version.
    const struct
    {
        STRING_OBJECT hString; // destination
        uint32_t un32Value;    // header value
    } asTexts[] = {
        {hString4, aun32Values[3]},
        {hString3, aun32Values[2]},
        {hString2, aun32Values[1]},
        {hString1, aun32Values[0]},
    };
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    for (const auto& sText : asTexts)
    {
        // Only the low three bytes are shown: 0x00010203 gives x01-02-03, and the top byte of the
        // header value is dropped.
        char acText[MODULE_VERSION_TRIPLE_TEXT_LENGTH + 1];
        (void)snprintf(acText, sizeof(acText), kpacTripleFormat, (sText.un32Value >> 16) & kByteMask,
                       (sText.un32Value >> 8) & kByteMask, sText.un32Value & kByteMask);
        if (!bSetText(sText.hString, acText))
        {
            // Stops at the first STRING that does not take its text. Those handled before it keep
            // their new texts, so after an error hString4 may be updated while hString1 is not.
            // The break, rather than a return, lets the file be closed below.
            eResult = KRA_RETURN_CODE_ERROR;
            break;
        }
    }
    (void)OSAL_iFclose(hFile);
    return eResult;
}

int32_t MODULE_VERSION_n32Print(KRA_OBJECT hModule, OSAL_FILE_OBJECT hFile)
{
    MODULE_VERSION_STRUCT* ps = psBody(MODULE_hVersion(hModule));
    if (ps == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // The order must match kapacPrintFormats, since label and handle are joined by index: position
    // 8 is the capability and position 9 the name.
    const STRING_OBJECT ahStrings[kPrintedStrings] = {
        ps->ahTriple[0], ps->ahTriple[1], ps->ahTriple[2], ps->ahTriple[3], ps->ahTriple[4],
        ps->ahTriple[5], ps->ahTriple[6], ps->ahTriple[7], ps->hCapability, ps->hName,
    };
    int32_t n32Total = 0;
    for (size_t i = 0; i < kPrintedStrings; i++)
    {
        // A text that was never stored or has been released is left out, label included. With no
        // texts at all the result is 0, unlike the -1 for a missing version object or file.
        if (ahStrings[i] == nullptr)
        {
            continue;
        }
        const int iChars = OSAL_iPrintf(hFile, kapacPrintFormats[i], STRING_pacCStr(ahStrings[i]));
        // A failed print returns no positive count and is left out of the total; the remaining
        // lines are still tried.
        if (iChars > 0)
        {
            n32Total += iChars;
        }
    }
    return n32Total;
}

// ---------------------------------------------------------------------------------------------
// Packed getters
// ---------------------------------------------------------------------------------------------

BOOLEAN MODULE_VERSION_bSoftwareVersion(KRA_OBJECT hModule, uint32_t* pun32Version)
{
    // The packed getters read the stored record, not the STRINGs, so they need a record from
    // MODULE_VERSION_bStore and give 0 and FALSE without one.
    return bPackedTriple(hModule, pun32Version, MODULE_VERSION_TEXT_SOFTWARE);
}

BOOLEAN MODULE_VERSION_bTypeId(KRA_OBJECT hModule, uint32_t* pun32TypeId)
{
    return bPackedTriple(hModule, pun32TypeId, MODULE_VERSION_TEXT_TYPE_ID);
}

BOOLEAN MODULE_VERSION_bProtocolVersion(KRA_OBJECT hModule, uint32_t* pun32Version)
{
    return bPackedTriple(hModule, pun32Version, MODULE_VERSION_TEXT_PROTOCOL);
}

BOOLEAN MODULE_VERSION_bCapabilityBits(KRA_OBJECT hModule, uint32_t* pun32Bits)
{
    return bPacked<uint32_t>(hModule, pun32Bits,
                             [](const MODULE_VERSION_RECORD_STRUCT& s) { return s.un32CapabilityBits; });
}

BOOLEAN MODULE_VERSION_bSingleByte(KRA_OBJECT hModule, uint8_t un8Which, uint8_t* pun8Value)
{
    // Cleared before any check, so each FALSE return leaves 0 in the output.
    if (pun8Value != nullptr)
    {
        *pun8Value = 0;
    }
    // Numbering starts at 1: 1 reads aun8Single[0] and MODULE_VERSION_SINGLE_BYTES reads the last
    // element. Refusing 0 also keeps the subtraction below from going negative.
    if (un8Which < 1 || un8Which > MODULE_VERSION_SINGLE_BYTES)
    {
        return FALSE;
    }
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    if (!bReadRecord(hModule, &sRecord))
    {
        return FALSE;
    }
    if (pun8Value != nullptr)
    {
        *pun8Value = sRecord.aun8Single[un8Which - 1];
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

const MODULE_VERSION_INTERFACE_STRUCT MODULE_VERSION = {
    MODULE_VERSION_hTypeID,           MODULE_VERSION_hHardwareRevision,
    MODULE_VERSION_hSoftwareRevision, MODULE_VERSION_hProtocolRevision,
    MODULE_VERSION_hBaseBandRevision, MODULE_VERSION_hDecoderRevision,
    MODULE_VERSION_hRFRevision,       MODULE_VERSION_hSPLRevision,
    MODULE_VERSION_hCapability,       MODULE_VERSION_hModuleHardwareName,
    MODULE_VERSION_eFileVersions,     MODULE_VERSION_n32Print,
};
