// The configuration tag tree: tags, their typed values, children, removal and the element form.
#include "core/kra_tag.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kra_cm.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr const char* kacTagName = "TAG";
// These names label what the code creates through KRAO and OSAL: the child list, the integer
// handed out by TAG_eGetTagValue and the byte block handed out by it.
constexpr const char* kacChildListName = "TAG:ChildList";
constexpr const char* kacPtrName = "TAG:Ptr";
constexpr const char* kacValueName = "TAG:Value";

// Room for "%i" of any int32_t and its NUL.
constexpr size_t ktIntegerTextSize = 12;

// Base64: the alphabet, the padding, and the group sizes.
constexpr const char* kacBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kcPad = '=';
// Three bytes are 24 bits, which is exactly four groups of six bits, so each full group converts
// without a remainder.
constexpr size_t ktBytesPerGroup = 3;
constexpr size_t ktCharsPerGroup = 4;
constexpr unsigned kuSextetBits = 6;
constexpr unsigned kuSextetMask = 0x3F;
constexpr unsigned kuByteBits = 8;
constexpr unsigned kuByteMask = 0xFF;
// The last group carries at least one byte, which needs two characters, so at most two of its four
// can be padding.
constexpr size_t ktMaxPad = 2;

// Element pieces.
constexpr const char* kacInstanceAttribute = " name=\"";
// Closes the quote that kacInstanceAttribute opens; n32WriteNode writes the escaped instance
// between the two.
constexpr const char* kacQuote = "\"";

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

TAG_STRUCT* psBody(TAG_OBJECT hTag)
{
    // An unchecked cast: callers must already know that the handle is a live tag, from bValid, a
    // held TagLock or a link inside the tree.
    return static_cast<TAG_STRUCT*>(hTag);
}

bool bValid(TAG_OBJECT hTag)
{
    return hTag != TAG_INVALID_OBJECT && KRAO_bValid(hTag);
}

// Holds the tree's lock for a scope.
class TagLock
{
  public:
    // The validity test comes first and short-circuits, so the lock call is not made on a null or
    // dead handle. The constructor cannot report failure, so users must ask bHeld() before they
    // touch the tag.
    explicit TagLock(TAG_OBJECT hTag)
        : m_hTag(hTag), m_bHeld(bValid(hTag) && KRAO_bLock(hTag, KRAO_LOCK_WAIT_FOREVER))
    {
    }
    ~TagLock()
    {
        // Unlocks only what this object locked; a failed attempt leaves nothing to undo.
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hTag);
        }
    }
    // A copy would unlock the same tree a second time when it is destroyed.
    TagLock(const TagLock&) = delete;
    TagLock& operator=(const TagLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    TAG_OBJECT m_hTag; // the tag whose tree is locked
    bool m_bHeld;      // the lock was taken
};

// TRUE when the child matches the name and instance (see TAG_eGet).
bool bMatches(TAG_OBJECT hChild, const char* pacName, const char* pacInstance)
{
    const TAG_STRUCT* psChild = psBody(hChild);
    // Text and length must both agree. With pacName "TAG", a stored name "TAGS" is refused because
    // the sizes are 3 and 4.
    if (STRING_n16CompareCStr(pacName, strlen(pacName), psChild->hName) != 0 ||
        STRING_tSize(psChild->hName) != strlen(pacName))
    {
        return false;
    }
    // The instance argument has three cases: null accepts a child with any instance or none, an
    // empty text accepts only a child without an instance, and other text must equal the stored
    // instance in full.
    if (pacInstance == nullptr)
    {
        return true;
    }
    if (pacInstance[0] == '\0')
    {
        return psChild->hInstance == STRING_INVALID_OBJECT;
    }
    return psChild->hInstance != STRING_INVALID_OBJECT &&
           STRING_tSize(psChild->hInstance) == strlen(pacInstance) &&
           STRING_n16CompareCStr(pacInstance, strlen(pacInstance), psChild->hInstance) == 0;
}

// The first matching child, or null.
TAG_OBJECT hFind(TAG_STRUCT* psParent, const char* pacName, const char* pacInstance)
{
    // A linear search in list order, so among children with equal names the one added earliest and
    // still linked is found. The caller must hold the tree's lock, because the list is walked
    // without taking it here.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psParent->hChildren, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData != nullptr && bMatches(pvData, pacName, pacInstance))
        {
            return pvData;
        }
    }
    return TAG_INVALID_OBJECT;
}

// The level of a tag in its tree: 1 for the root.
uint32_t un32Level(TAG_OBJECT hTag)
{
    uint32_t un32Levels = 1;
    // Climbs the parent links until a tag without a parent, so the cost grows with depth. A child
    // of the root makes one step and gets level 2.
    for (KRA_OBJECT hUp = psBody(hTag)->hParent; hUp != KRA_INVALID_OBJECT; hUp = psBody(hUp)->hParent)
    {
        ++un32Levels;
    }
    return un32Levels;
}

// Creates a child and appends it to the parent's list; null when either fails (nothing kept).
TAG_OBJECT hAppendChild(TAG_OBJECT hParent, const char* pacName, const char* pacInstance)
{
    // A tree the loader would refuse must never be made: the next start would lose all of it.
    if (un32Level(hParent) >= CM_MAX_DEPTH)
    {
        return TAG_INVALID_OBJECT;
    }
    // The parent is also the owner passed to the new tag. The value starts out unset.
    TAG_OBJECT hChild = TAG_hCreate(hParent, pacName, pacInstance, STRING_INVALID_OBJECT);
    if (hChild == TAG_INVALID_OBJECT)
    {
        return TAG_INVALID_OBJECT;
    }
    TAG_STRUCT* psChild = psBody(hChild);
    // TAG_hCreate does not record a parent, so a tag becomes part of a tree only here. Without
    // this link TAG_eRemove would take the child for a root and refuse it, and un32Level would
    // count too few levels.
    psChild->hParent = hParent;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListAdd(psBody(hParent)->hChildren, &hEntry, hChild) != OSAL_SUCCESS)
    {
        // hEntry is still null at this point, so the teardown frees the child without trying to
        // unlink it from the parent's list.
        TAG_vDestroyNode(hChild);
        return TAG_INVALID_OBJECT;
    }
    // Keeping the list entry lets removal and the sibling getters start from the tag itself
    // instead of searching the parent's list.
    psChild->hEntry = hEntry;
    return hChild;
}

// Replaces (or creates) the value with tLength bytes of text.
bool bSetText(TAG_OBJECT hTag, const char* pacText, size_t tLength)
{
    TAG_STRUCT* psTag = psBody(hTag);
    // The new string is built before the old one is destroyed, so a failed creation leaves the
    // previous value in place. After success a handle to the old value is dead.
    STRING_OBJECT hNew = STRING_hCreateChild(hTag, pacText, tLength, 0);
    if (hNew == STRING_INVALID_OBJECT)
    {
        return false;
    }
    STRING_vDestroyInternal(psTag->hValue);
    psTag->hValue = hNew;
    return true;
}

size_t tBase64Length(size_t tBytes)
{
    // Rounds up to whole groups, without the NUL. Two bytes give 4 * ((2 + 2) / 3) = 4 characters,
    // four bytes give 4 * ((4 + 2) / 3) = 8.
    return ktCharsPerGroup * ((tBytes + ktBytesPerGroup - 1) / ktBytesPerGroup);
}

// Packs up to three bytes into the low 24 bits of a word and reads it back as four sextets,
// highest first. The bytes 0x41 0x42 form 0x414200, whose sextets 16, 20 and 8 give "QUI", and the
// missing third byte gives "=". pacOut needs tBase64Length(tLength) + 1 characters.
void vBase64Encode(const uint8_t* pun8Data, size_t tLength, char* pacOut)
{
    size_t tOut = 0;
    for (size_t tIn = 0; tIn < tLength; tIn += ktBytesPerGroup)
    {
        const size_t tLeft = tLength - tIn;
        uint32_t un32Group = static_cast<uint32_t>(pun8Data[tIn]) << (2 * kuByteBits);
        // Bytes past the end of the input are not read; their bits stay zero in the group.
        if (tLeft > 1)
        {
            un32Group |= static_cast<uint32_t>(pun8Data[tIn + 1]) << kuByteBits;
        }
        if (tLeft > 2)
        {
            un32Group |= pun8Data[tIn + 2];
        }
        pacOut[tOut++] = kacBase64[(un32Group >> (3 * kuSextetBits)) & kuSextetMask];
        pacOut[tOut++] = kacBase64[(un32Group >> (2 * kuSextetBits)) & kuSextetMask];
        // A group with one byte left ends in two pads, a group with two bytes left ends in one.
        pacOut[tOut++] = tLeft > 1 ? kacBase64[(un32Group >> kuSextetBits) & kuSextetMask] : kcPad;
        pacOut[tOut++] = tLeft > 2 ? kacBase64[un32Group & kuSextetMask] : kcPad;
    }
    pacOut[tOut] = '\0';
}

unsigned uSextet(char cChar)
{
    // strchr also finds the terminating NUL of the alphabet, which would yield 64, a value that
    // does not fit in six bits; hence the separate test for '\0' below.
    const char* pacHit = strchr(kacBase64, cChar);
    // Characters outside the alphabet (the padding too) count as 0.
    return (pacHit != nullptr && cChar != '\0') ? static_cast<unsigned>(pacHit - kacBase64) : 0;
}

// The decoded length of a base64 text of tLength characters.
size_t tDecodedLength(const char* pacText, size_t tLength)
{
    // Only whole groups count: one to three stray characters at the end are ignored, and a text
    // shorter than four characters decodes to nothing.
    const size_t tGroups = tLength / ktCharsPerGroup;
    if (tGroups == 0)
    {
        return 0;
    }
    const char* pacLast = pacText + (tGroups - 1) * ktCharsPerGroup;
    size_t tPad = 0;
    // Counts the pads backwards from the end of the last whole group and stops at the first other
    // character or at two. "QUI=" has one group and one pad, so 3 * 1 - 1 = 2 bytes.
    for (size_t tIndex = ktCharsPerGroup; tIndex > 0 && tPad < ktMaxPad; --tIndex)
    {
        if (pacLast[tIndex - 1] != kcPad)
        {
            break;
        }
        ++tPad;
    }
    return ktBytesPerGroup * tGroups - tPad;
}

// The reverse of vBase64Encode: four sextets are joined into 24 bits and split into bytes, highest
// first. tDecoded must come from tDecodedLength for the same text, since it is the only bound on
// both the groups read and the bytes written.
void vBase64Decode(const char* pacText, size_t tDecoded, uint8_t* pun8Out)
{
    size_t tOut = 0;
    for (size_t tIn = 0; tOut < tDecoded; tIn += ktCharsPerGroup)
    {
        const uint32_t un32Group = (uSextet(pacText[tIn]) << (3 * kuSextetBits)) |
                                   (uSextet(pacText[tIn + 1]) << (2 * kuSextetBits)) |
                                   (uSextet(pacText[tIn + 2]) << kuSextetBits) | uSextet(pacText[tIn + 3]);
        // The second condition ends the last group early, so the zero bits that stand for padding
        // are not stored. For "QUI=" the group is 0x414200 and only 0x41 and 0x42 are written.
        for (unsigned uByte = 0; uByte < ktBytesPerGroup && tOut < tDecoded; ++uByte)
        {
            pun8Out[tOut++] = static_cast<uint8_t>((un32Group >> ((2 - uByte) * kuByteBits)) & kuByteMask);
        }
    }
}

// The value text, flattened; null when the text holds a NUL byte before its end.
const char* pacValueText(TAG_STRUCT* psTag)
{
    const char* pacText = STRING_pacCStr(psTag->hValue);
    // The error text is recognised by its address, not its content. The length test catches an
    // embedded NUL: a value of four bytes with a NUL in third place has strlen 2 but size 4 and is
    // refused rather than cut short.
    if (pacText == STRING_ERROR_TEXT || strlen(pacText) != STRING_tSize(psTag->hValue))
    {
        return nullptr;
    }
    return pacText;
}

int32_t n32Add(int32_t n32Total, int32_t n32Part, bool& bFailed)
{
    // A negative part is a failure report, not a length. The flag is only ever set here, never
    // cleared, so a caller can chain many writes and test it once at the end.
    if (n32Part < 0)
    {
        bFailed = true;
        return n32Total;
    }
    return n32Total + n32Part;
}

int32_t n32Put(OSAL_FILE_OBJECT hFile, const char* pacText, size_t tLength)
{
    // An empty text counts as a successful write of 0 bytes, and -1 stays reserved for a short
    // write.
    if (tLength == 0)
    {
        return 0;
    }
    return OSAL_tFwrite(pacText, 1, tLength, hFile) == tLength ? static_cast<int32_t>(tLength) : -1;
}

int32_t n32PutText(OSAL_FILE_OBJECT hFile, const char* pacText)
{
    return n32Put(hFile, pacText, strlen(pacText));
}

int32_t n32Indent(OSAL_FILE_OBJECT hFile, uint32_t un32Depth)
{
    int32_t n32Total = 0;
    for (uint32_t un32Level = 0; un32Level < un32Depth; ++un32Level)
    {
        // TAG_INDENT_SPACES is the number of bytes taken from this literal, so the constant and
        // the four blanks must change together.
        if (n32Put(hFile, "    ", TAG_INDENT_SPACES) < 0)
        {
            return -1;
        }
        n32Total += static_cast<int32_t>(TAG_INDENT_SPACES);
    }
    return n32Total;
}

// Writes one tag and, through recursion, its children one level deeper; the caller holds the lock.
// With nothing to escape, tag A with value 5 at depth 0 becomes "<A> 5 </A>" and a newline, 11
// bytes. The result is the byte total of the subtree, or -1 if a part failed.
int32_t n32WriteNode(TAG_OBJECT hTag, OSAL_FILE_OBJECT hFile, uint32_t un32Depth)
{
    TAG_STRUCT* psTag = psBody(hTag);
    bool bFailed = false;
    int32_t n32Total = n32Add(0, n32Indent(hFile, un32Depth), bFailed);
    n32Total = n32Add(n32Total, n32PutText(hFile, "<"), bFailed);
    n32Total = n32Add(n32Total, STRING_n32WriteEscaped(psTag->hName, hFile, FALSE), bFailed);
    if (psTag->hInstance != STRING_INVALID_OBJECT)
    {
        n32Total = n32Add(n32Total, n32PutText(hFile, kacInstanceAttribute), bFailed);
        n32Total = n32Add(n32Total,
                          STRING_n32WriteEscapedConfig(psTag->hInstance, hFile,
                                                       STRING_ESCAPE_QUOTE | STRING_ESCAPE_EDGE_BLANKS),
                          bFailed);
        n32Total = n32Add(n32Total, n32PutText(hFile, kacQuote), bFailed);
    }
    n32Total = n32Add(n32Total, n32PutText(hFile, ">"), bFailed);
    uint32_t un32Children = 0;
    OSAL_eLinkedListItems(psTag->hChildren, &un32Children);
    // The body takes one of three forms: the value between single blanks, two blanks when there is
    // neither value nor child, or the children on lines of their own.
    if (psTag->hValue != STRING_INVALID_OBJECT)
    {
        n32Total = n32Add(n32Total, n32PutText(hFile, " "), bFailed);
        // The single blanks around the value are layout, so blanks at the value's own edges are
        // escaped to keep the two apart.
        n32Total = n32Add(
            n32Total, STRING_n32WriteEscapedConfig(psTag->hValue, hFile, STRING_ESCAPE_EDGE_BLANKS), bFailed);
        n32Total = n32Add(n32Total, n32PutText(hFile, " "), bFailed);
    }
    else if (un32Children == 0)
    {
        n32Total = n32Add(n32Total, n32PutText(hFile, "  "), bFailed);
    }
    else
    {
        n32Total = n32Add(n32Total, n32PutText(hFile, "\n"), bFailed);
        void* pvChild = nullptr;
        // Stops at the first child that fails, so a dead file is not fed the rest of a large tree.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psTag->hChildren, &pvChild);
             hEntry != nullptr && !bFailed; hEntry = OSAL_hLinkedListNext(hEntry, &pvChild))
        {
            n32Total = n32Add(n32Total, n32WriteNode(pvChild, hFile, un32Depth + 1), bFailed);
        }
        // The children ended with a newline, so the closing tag needs its own indent to line up
        // with the opening one.
        n32Total = n32Add(n32Total, n32Indent(hFile, un32Depth), bFailed);
    }
    n32Total = n32Add(n32Total, n32PutText(hFile, "</"), bFailed);
    n32Total = n32Add(n32Total, STRING_n32WriteEscaped(psTag->hName, hFile, FALSE), bFailed);
    n32Total = n32Add(n32Total, n32PutText(hFile, ">\n"), bFailed);
    return bFailed ? -1 : n32Total;
}

// Marks the subtree removed, depth first.
void vMarkRemoved(TAG_STRUCT* psTag)
{
    void* pvChild = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psTag->hChildren, &pvChild); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvChild))
    {
        // The children stay linked to their parent, so the removed subtree keeps its shape.
        // Marking each of them makes handles held to descendants report the removal as well.
        vMarkRemoved(psBody(pvChild));
    }
    psTag->un8Removed = 1;
}

// The neighbour one step along the parent's list, or null at either end or for the root.
TAG_OBJECT hSibling(TAG_STRUCT* psTag, OSAL_LL_ENTRY_OBJECT (*tnStep)(OSAL_LL_ENTRY_OBJECT, void**))
{
    // tnStep is OSAL_hLinkedListNext or OSAL_hLinkedListPrev. A removed tag has lost its hEntry
    // too, so it has no neighbours.
    void* pvSibling = nullptr;
    if (psTag->hEntry == nullptr || tnStep(psTag->hEntry, &pvSibling) == nullptr)
    {
        return static_cast<TAG_OBJECT>(nullptr);
    }
    return static_cast<TAG_OBJECT>(pvSibling);
}

// The common start of the walking getters: lock, removed test, output test.
template <typename Out, typename Body> KRA_RETURN_CODE_ENUM eWithTag(TAG_OBJECT hTag, Out* ptOut, Body tnBody)
{
    // The output is written only on success; each error return leaves the caller's variable as it
    // was.
    if (ptOut == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The lock is held until after tnBody has run and its result is stored, so the list cannot be
    // changed through the locking functions in between.
    TagLock sLock(hTag);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (psBody(hTag)->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    *ptOut = tnBody(psBody(hTag));
    return KRA_RETURN_CODE_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and lookup
// ---------------------------------------------------------------------------------------------

TAG_OBJECT TAG_hCreate(KRA_OBJECT hOwner, const char* pacName, const char* pacInstance, STRING_OBJECT hValue)
{
    if (hOwner == KRA_INVALID_OBJECT || !KRAO_bValid(hOwner) || pacName == nullptr)
    {
        return TAG_INVALID_OBJECT;
    }
    // An empty instance is no instance: the file has no form for it.
    if (pacInstance != nullptr && pacInstance[0] == '\0')
    {
        pacInstance = nullptr;
    }
    const size_t tNameLength = strlen(pacName);
    const size_t tInstanceLength = pacInstance != nullptr ? strlen(pacInstance) : 0;
    // Both texts follow the struct in the same block, each with its NUL. Name "Radio" with
    // instance "A" needs 5 + 1 + 1 + 1 = 8 extra bytes, and the instance starts at offset 6.
    const size_t tTexts = tNameLength + 1 + (pacInstance != nullptr ? tInstanceLength + 1 : 0);
    TAG_OBJECT hTag = KRAO_hCreate(kacTagName, sizeof(TAG_STRUCT) + tTexts, hOwner, 0);
    if (hTag == TAG_INVALID_OBJECT)
    {
        return TAG_INVALID_OBJECT;
    }
    // The code below does not set hParent, hEntry or un8Removed, and hInstance only when one is
    // given, so it relies on KRAO_hCreate handing over a zeroed block.
    TAG_STRUCT* psTag = psBody(hTag);
    psTag->pacTexts = reinterpret_cast<char*>(psTag + 1);
    memcpy(psTag->pacTexts, pacName, tNameLength + 1);
    psTag->hName = STRING_hCreateConst(psTag->pacTexts, tNameLength);
    bool bGood = psTag->hName != STRING_INVALID_OBJECT;
    if (bGood && pacInstance != nullptr)
    {
        char* pacInstanceCopy = psTag->pacTexts + tNameLength + 1;
        memcpy(pacInstanceCopy, pacInstance, tInstanceLength + 1);
        psTag->hInstance = STRING_hCreateConst(pacInstanceCopy, tInstanceLength);
        bGood = psTag->hInstance != STRING_INVALID_OBJECT;
    }
    // The walks in this code end at a null entry, which needs a linear list rather than a ring.
    if (bGood && OSAL_eLinkedListCreate(&psTag->hChildren, kacChildListName, nullptr,
                                        OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS)
    {
        bGood = false;
    }
    if (!bGood)
    {
        // Handles a half-built tag: whichever of the strings and the list were not reached are
        // still null.
        TAG_vDestroyNode(hTag);
        return TAG_INVALID_OBJECT;
    }
    // Stored last, so when creation fails hValue has not been touched and remains the caller's.
    // From here on it is destroyed with the tag.
    psTag->hValue = hValue;
    return hTag;
}

// Looks up a direct child and can create it. A child that is not found with bCreate false is still
// a success, with *phTag null, so callers must test the handle as well as the code.
KRA_RETURN_CODE_ENUM TAG_eGet(const char* pacName, TAG_OBJECT hParent, TAG_OBJECT* phTag,
                              const char* pacInstance, BOOLEAN bCreate)
{
    if (pacName == nullptr || phTag == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *phTag = TAG_INVALID_OBJECT;
    if (hParent == TAG_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_LOCK_FAILED;
    }
    TagLock sLock(hParent);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_LOCK_FAILED;
    }
    TAG_STRUCT* psParent = psBody(hParent);
    if (psParent->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    // Search and creation happen under one lock, so two threads asking for the same missing child
    // do not both add it.
    TAG_OBJECT hFound = hFind(psParent, pacName, pacInstance);
    if (hFound == TAG_INVALID_OBJECT && bCreate)
    {
        hFound = hAppendChild(hParent, pacName, pacInstance);
        if (hFound == TAG_INVALID_OBJECT)
        {
            return KRA_RETURN_CODE_ERROR;
        }
    }
    *phTag = hFound;
    return KRA_RETURN_CODE_SUCCESS;
}

// Adds a child without looking for an existing one first, unless an instance is given. Without an
// instance, repeated calls make several children with the same name.
KRA_RETURN_CODE_ENUM TAG_eAdd(const char* pacName, TAG_OBJECT hParent, TAG_OBJECT* phTag,
                              const char* pacInstance)
{
    if (phTag != nullptr)
    {
        *phTag = TAG_INVALID_OBJECT;
    }
    if (hParent == TAG_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_LOCK_FAILED;
    }
    TagLock sLock(hParent);
    if (!sLock.bHeld() || pacName == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TAG_STRUCT* psParent = psBody(hParent);
    if (psParent->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    // Done before the duplicate test, so an empty instance follows the rules for no instance:
    // phTag may be null and equal names are allowed.
    if (pacInstance != nullptr && pacInstance[0] == '\0')
    {
        pacInstance = nullptr;
    }
    if (pacInstance != nullptr)
    {
        // A named instance must be unique under its name, and the caller must accept the handle.
        if (phTag == nullptr || hFind(psParent, pacName, pacInstance) != TAG_INVALID_OBJECT)
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
    }
    TAG_OBJECT hChild = hAppendChild(hParent, pacName, pacInstance);
    if (hChild == TAG_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (phTag != nullptr)
    {
        *phTag = hChild;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM TAG_eSetTagValue(TAG_OBJECT hTag, uint32_t un32Type, const void* pvValue, size_t tSize,
                                      BOOLEAN bCommit)
{
    // Held over the whole change, so a reader using the lock sees either the old value or the new
    // one.
    TagLock sLock(hTag);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TAG_STRUCT* psTag = psBody(hTag);
    if (psTag->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    switch (un32Type)
    {
    case TAG_TYPE_STRING:
    {
        auto hSource = const_cast<STRING_OBJECT>(pvValue);
        if (hSource == STRING_INVALID_OBJECT || !KRAO_bValid(hSource))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        // The copy is made and its length checked before the old value is destroyed. The tag's own
        // value can therefore be passed as the source, though that handle is dead afterwards.
        const size_t tLength = STRING_tSize(hSource);
        STRING_OBJECT hNew = STRING_hCreateChild(hTag, nullptr, 0, tLength);
        if (hNew == STRING_INVALID_OBJECT)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        if (STRING_tCopy(hSource, hNew) != tLength)
        {
            STRING_vDestroyInternal(hNew);
            return KRA_RETURN_CODE_ERROR;
        }
        STRING_vDestroyInternal(psTag->hValue);
        psTag->hValue = hNew;
        break;
    }
    case TAG_TYPE_INTEGER:
    {
        if (pvValue == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        char* pacScratch = CM_pacScratchBuffer(ktIntegerTextSize, FALSE);
        if (pacScratch == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        int32_t n32Value = 0;
        // pvValue points to an int32_t, and copying its bytes avoids any demand on its alignment.
        // tSize is not consulted for this type.
        memcpy(&n32Value, pvValue, sizeof(n32Value));
        // The longest text, "-2147483648", has 11 characters, so the buffer holds it with its NUL
        // and iLength is the true length.
        const int iLength = snprintf(pacScratch, ktIntegerTextSize, "%i", n32Value);
        if (iLength < 0 || !bSetText(hTag, pacScratch, static_cast<size_t>(iLength)))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        break;
    }
    case TAG_TYPE_BYTES:
    {
        if (pvValue == nullptr || tSize == 0)
        {
            return KRA_RETURN_CODE_INVALID_VALUE;
        }
        const size_t tLength = tBase64Length(tSize);
        // One more than the encoded length, for the NUL that vBase64Encode writes; bSetText is
        // then given the length without it.
        char* pacScratch = CM_pacScratchBuffer(tLength + 1, FALSE);
        if (pacScratch == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        vBase64Encode(static_cast<const uint8_t*>(pvValue), tSize, pacScratch);
        if (!bSetText(hTag, pacScratch, tLength))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        break;
    }
    default:
        // An unknown type leaves before anything is stored, saved or marked dirty.
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The new value is already in the tag here, so an error from this point on concerns the
    // saving. With bCommit the result of the save request is returned; otherwise the change is
    // only marked as pending.
    if (bCommit)
    {
        return CM_eRequestSave();
    }
    if (!CM_bPresent())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    CM_vSetDirty(TRUE);
    return KRA_RETURN_CODE_SUCCESS;
}

// The meaning of pvValue depends on the type: a STRING_OBJECT*, an int32_t** or a uint8_t**. In
// each case a null target asks for a new object, which becomes the caller's, and a non-null one is
// filled in place. The target must therefore be initialised before the call.
KRA_RETURN_CODE_ENUM TAG_eGetTagValue(TAG_OBJECT hTag, uint32_t un32Type, void* pvValue, size_t* ptSize)
{
    if (pvValue == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TagLock sLock(hTag);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TAG_STRUCT* psTag = psBody(hTag);
    if (psTag->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    if (psTag->hValue == STRING_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_NO_VALUE;
    }
    switch (un32Type)
    {
    case TAG_TYPE_STRING:
    {
        auto* phString = static_cast<STRING_OBJECT*>(pvValue);
        if (*phString == STRING_INVALID_OBJECT)
        {
            *phString = STRING_hDuplicate(psTag->hValue);
            return *phString != STRING_INVALID_OBJECT ? KRA_RETURN_CODE_SUCCESS
                                                      : KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        if (!STRING_bWritable(*phString))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        const size_t tLength = STRING_tSize(psTag->hValue);
        // The second test catches a target whose size does not equal the value's after the copy,
        // such as one that kept older text.
        if (STRING_tCopy(psTag->hValue, *phString) != tLength || STRING_tSize(*phString) != tLength)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        return KRA_RETURN_CODE_SUCCESS;
    }
    case TAG_TYPE_INTEGER:
    {
        const char* pacText = pacValueText(psTag);
        if (pacText == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_VALUE;
        }
        auto** ppn32Out = static_cast<int32_t**>(pvValue);
        if (*ppn32Out == nullptr)
        {
            *ppn32Out =
                static_cast<int32_t*>(KRAO_hCreate(kacPtrName, sizeof(int32_t), KRA_INVALID_OBJECT, 0));
            if (*ppn32Out == nullptr)
            {
                return KRA_RETURN_CODE_OUT_OF_MEMORY;
            }
        }
        // As atoi, without its undefined overflow: out-of-range texts saturate.
        const long lValue = strtol(pacText, nullptr, 10);
        **ppn32Out =
            lValue > INT32_MAX ? INT32_MAX : (lValue < INT32_MIN ? INT32_MIN : static_cast<int32_t>(lValue));
        return KRA_RETURN_CODE_SUCCESS;
    }
    case TAG_TYPE_BYTES:
    {
        // ptSize works both ways: on entry it is the capacity of a buffer supplied by the caller,
        // on success it is the decoded length. The capacity is ignored when the buffer is to be
        // created here.
        if (ptSize == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        const char* pacValue = pacValueText(psTag);
        if (pacValue == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_VALUE;
        }
        const size_t tLength = strlen(pacValue);
        char* pacScratch = CM_pacScratchBuffer(tLength + 1, FALSE);
        if (pacScratch == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        memcpy(pacScratch, pacValue, tLength + 1);
        const size_t tDecoded = tDecodedLength(pacScratch, tLength);
        auto** ppun8Out = static_cast<uint8_t**>(pvValue);
        if (*ppun8Out == nullptr)
        {
            // A text that decodes to nothing creates no block: the call succeeds with a null
            // pointer and size 0.
            if (tDecoded > 0)
            {
                *ppun8Out =
                    static_cast<uint8_t*>(KRAO_hCreate(kacValueName, tDecoded, KRA_INVALID_OBJECT, 0));
                if (*ppun8Out == nullptr)
                {
                    return KRA_RETURN_CODE_OUT_OF_MEMORY;
                }
            }
        }
        else if (*ptSize < tDecoded)
        {
            return KRA_RETURN_CODE_BUFFER_TOO_SMALL;
        }
        if (tDecoded > 0)
        {
            vBase64Decode(pacScratch, tDecoded, *ppun8Out);
        }
        *ptSize = tDecoded;
        return KRA_RETURN_CODE_SUCCESS;
    }
    default:
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
}

// ---------------------------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM TAG_eRemove(TAG_OBJECT hTag, BOOLEAN bCommit)
{
    TagLock sLock(hTag);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TAG_STRUCT* psTag = psBody(hTag);
    // Removing a tag twice is a success, so callers need not track whether a parent was removed
    // before it.
    if (psTag->un8Removed != 0)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    if (psTag->hParent == KRA_INVALID_OBJECT)
    {
        // The root holds the whole configuration.
        return KRA_RETURN_CODE_ERROR;
    }
    // Marked before unlinking and under the lock, so later calls on the tag or its descendants
    // return the removed code.
    vMarkRemoved(psTag);
    if (psTag->hEntry != nullptr)
    {
        OSAL_eLinkedListRemove(psTag->hEntry);
        // Cleared so that a later TAG_vDestroyNode does not remove the same entry again. hParent
        // is kept, so TAG_hParent still answers for a removed tag.
        psTag->hEntry = nullptr;
    }
    // Nothing is freed directly here: the detached subtree is handed to CM_bRetireTag together
    // with the commit wish.
    return CM_bRetireTag(hTag, bCommit) ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM TAG_eIterateChildren(TAG_OBJECT hTag, TAG_ITERATOR tnFunction, void* pvArg)
{
    // The lock stays held while the function runs, so a slow callback holds up other users of the
    // tree.
    TagLock sLock(hTag);
    if (!sLock.bHeld() || tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TAG_STRUCT* psTag = psBody(hTag);
    if (psTag->un8Removed != 0)
    {
        return KRA_RETURN_CODE_TAG_REMOVED;
    }
    void* pvChild = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psTag->hChildren, &pvChild);
    while (hEntry != nullptr)
    {
        // Taken first: the function may remove the child it is given.
        void* pvNext = nullptr;
        // The function must not remove the following sibling, whose entry is already held in
        // hNext.
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvNext);
        // A false result ends the walk early, and the call still reports success.
        if (!tnFunction(pvChild, pvArg))
        {
            break;
        }
        hEntry = hNext;
        pvChild = pvNext;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM TAG_eNumChildren(TAG_OBJECT hTag, uint32_t* pun32Count)
{
    return eWithTag(hTag, pun32Count,
                    [](TAG_STRUCT* psTag)
                    {
                        uint32_t un32Count = 0;
                        OSAL_eLinkedListItems(psTag->hChildren, &un32Count);
                        return un32Count;
                    });
}

KRA_RETURN_CODE_ENUM TAG_eFirstChild(TAG_OBJECT hTag, TAG_OBJECT* phChild)
{
    return eWithTag(hTag, phChild,
                    [](TAG_STRUCT* psTag)
                    {
                        // Starts as null so that a tag without children gives a null handle with a
                        // success code.
                        void* pvChild = nullptr;
                        OSAL_hLinkedListFirst(psTag->hChildren, &pvChild);
                        return static_cast<TAG_OBJECT>(pvChild);
                    });
}

KRA_RETURN_CODE_ENUM TAG_eNextSibling(TAG_OBJECT hTag, TAG_OBJECT* phSibling)
{
    return eWithTag(hTag, phSibling, [](TAG_STRUCT* psTag) { return hSibling(psTag, OSAL_hLinkedListNext); });
}

KRA_RETURN_CODE_ENUM TAG_ePreviousSibling(TAG_OBJECT hTag, TAG_OBJECT* phSibling)
{
    return eWithTag(hTag, phSibling, [](TAG_STRUCT* psTag) { return hSibling(psTag, OSAL_hLinkedListPrev); });
}

STRING_OBJECT TAG_hName(TAG_OBJECT hTag)
{
    TagLock sLock(hTag);
    // The string still belongs to the tag and goes away with it, so callers must not destroy it. A
    // removed tag still gives its name, as there is no removed test here.
    return sLock.bHeld() ? psBody(hTag)->hName : STRING_INVALID_OBJECT;
}

STRING_OBJECT TAG_hInstance(TAG_OBJECT hTag)
{
    TagLock sLock(hTag);
    // Null means either that the tag has no instance or that the lock was not obtained.
    return sLock.bHeld() ? psBody(hTag)->hInstance : STRING_INVALID_OBJECT;
}

TAG_OBJECT TAG_hParent(TAG_OBJECT hTag)
{
    // Reads without the lock, unlike its neighbours; in this code the link is set once, when the
    // child is appended. The root gives null.
    return bValid(hTag) ? psBody(hTag)->hParent : TAG_INVALID_OBJECT;
}

BOOLEAN TAG_bHasValue(TAG_OBJECT hTag)
{
    TagLock sLock(hTag);
    return sLock.bHeld() && psBody(hTag)->un8Removed == 0 && psBody(hTag)->hValue != STRING_INVALID_OBJECT;
}

// ---------------------------------------------------------------------------------------------
// Teardown and writing
// ---------------------------------------------------------------------------------------------

void TAG_vDestroy(TAG_OBJECT hTag)
{
    if (bValid(hTag))
    {
        TAG_vDestroyNode(hTag);
    }
}

// Destroys the subtree depth first, children before their parent. It takes no lock itself;
// hAppendChild calls it with the tree's lock already held.
void TAG_vDestroyNode(TAG_OBJECT hTag)
{
    if (hTag == TAG_INVALID_OBJECT)
    {
        return;
    }
    TAG_STRUCT* psTag = psBody(hTag);
    if (psTag->hChildren != nullptr)
    {
        void* pvChild = nullptr;
        // Starts again from the head each round, because the entry just visited has been removed
        // and cannot be stepped from.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psTag->hChildren, &pvChild);
             hEntry != nullptr; hEntry = OSAL_hLinkedListFirst(psTag->hChildren, &pvChild))
        {
            OSAL_eLinkedListRemove(hEntry);
            if (pvChild != nullptr)
            {
                // The entry is already gone from the list; clearing the link keeps the recursive
                // call from removing it a second time.
                psBody(pvChild)->hEntry = nullptr;
                TAG_vDestroyNode(pvChild);
            }
        }
        OSAL_eLinkedListDelete(psTag->hChildren);
        psTag->hChildren = nullptr;
    }
    // Still set when the tag itself is the top of the destroyed subtree and linked under a living
    // parent, whose list must not keep a dead child.
    if (psTag->hEntry != nullptr)
    {
        OSAL_eLinkedListRemove(psTag->hEntry);
        psTag->hEntry = nullptr;
    }
    // The name and instance texts lie inside the tag's own block, so their strings go before the
    // block does.
    STRING_vDestroyInternal(psTag->hValue);
    STRING_vDestroyInternal(psTag->hInstance);
    STRING_vDestroyInternal(psTag->hName);
    psTag->hValue = STRING_INVALID_OBJECT;
    psTag->hInstance = STRING_INVALID_OBJECT;
    psTag->hName = STRING_INVALID_OBJECT;
    KRAO_vDestroy(hTag);
}

int32_t TAG_n32Write(TAG_OBJECT hTag, OSAL_FILE_OBJECT hFile, uint32_t un32Depth)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    TagLock sLock(hTag);
    if (!sLock.bHeld())
    {
        return -1;
    }
    // The lock is taken once for the whole subtree; n32WriteNode recurses without locking, so the
    // written form is of one state of the tree.
    return n32WriteNode(hTag, hFile, un32Depth);
}
