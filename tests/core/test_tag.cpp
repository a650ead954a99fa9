// The configuration tag tree: lookup and creation, typed values (strings, integers, base64 bytes,
// booleans), removal, navigation, and the element form each tag is written in.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::OsalFile;
using cfg_test::sReadFile;
using cfg_test::TempDir;

// Each test runs against a configuration manager started on its own temporary directory. Tags are
// hung below m_hRoot and the tests never destroy them: removal or CM_eUninitialize ends their
// life. What a getter makes for the caller, a STRING or a value object, belongs to the test and
// has to be destroyed there. sWritten and sValue give the two views that most checks compare: the
// element text in a file and the value as a string.
class TagTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The steps build on each other, so each is an ASSERT: a fatal failure in SetUp makes
        // GoogleTest skip the test body.
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_sDir.sPath().empty());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_sDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        m_hRoot = CM_hRootTag();
        ASSERT_NE(m_hRoot, nullptr);
    }
    // Runs before the fixture's members are destructed, so the manager shuts down while m_sDir
    // still exists.
    void TearDown() override { EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS); }

    // The text a tag writes at a depth.
    static std::string sWritten(TAG_OBJECT hTag, uint32_t un32Depth, const TempDir& sDir)
    {
        // The same file name serves each call; opening with "wb" starts it empty, so only the last
        // element written is read back.
        const std::string sPath = sDir.sFile("written");
        {
            OsalFile sFile(sPath, "wb");
            const int32_t n32Bytes = TAG_n32Write(hTag, sFile.h(), un32Depth);
            EXPECT_GE(n32Bytes, 0);
            // Closed before the next line reads the file by path; bytes still buffered in the
            // stream would be missing from the size.
            sFile.bClose();
            EXPECT_EQ(static_cast<size_t>(n32Bytes), sReadFile(sPath).size());
        }
        return sReadFile(sPath);
    }
    static std::string sValue(TAG_OBJECT hTag)
    {
        STRING_OBJECT hValue = STRING_INVALID_OBJECT;
        if (TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            return "<none>";
        }
        // The characters are copied out before the destroy, because STRING_pacCStr points into the
        // STRING's own storage.
        std::string sText(STRING_pacCStr(hValue), STRING_tSize(hValue));
        STRING_vDestroy(hValue);
        return sText;
    }

    TempDir m_sDir;                          // the library directory of the test
    TempDir m_sOut;                          // where written elements go
    TAG_OBJECT m_hRoot = TAG_INVALID_OBJECT; // the manager's root
};

// ---------------------------------------------------------------------------------------------
// Lookup and creation
// ---------------------------------------------------------------------------------------------

TEST_F(TagTest, GetCreatesOnceAndMatchesInstances)
{
    TAG_OBJECT hFirst = nullptr;
    TAG_OBJECT hAgain = nullptr;
    ASSERT_EQ(TAG_eGet("KRA", m_hRoot, &hFirst, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    // With creation allowed, a tag that already exists is returned rather than doubled, so both
    // handles are equal.
    ASSERT_EQ(TAG_eGet("KRA", m_hRoot, &hAgain, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hFirst, nullptr);
    EXPECT_EQ(hFirst, hAgain);
    EXPECT_EQ(TAG_hParent(hFirst), m_hRoot);

    TAG_OBJECT hDevA = nullptr;
    TAG_OBJECT hDevB = nullptr;
    // Name and instance together identify a tag: "A" and "B" give two siblings that are both
    // called "Dev".
    ASSERT_EQ(TAG_eGet("Dev", hFirst, &hDevA, "A", TRUE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eGet("Dev", hFirst, &hDevB, "B", TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hDevA, hDevB);
    EXPECT_STREQ(STRING_pacCStr(TAG_hInstance(hDevB)), "B");

    struct Case
    {
        const char* pacName;     // looked for
        const char* pacInstance; // instance asked for
        TAG_OBJECT hExpected;    // what is found (no creation)
    };
    // Device "A" was created before "B", which is why a null instance finds hDevA. "De" and "Devs"
    // show that the whole name must match, not a prefix in either direction.
    const Case asCases[] = {
        {"Dev", "A", hDevA},      {"Dev", "B", hDevB},
        {"Dev", nullptr, hDevA},                        // no instance asked: the first of that name
        {"Dev", "C", nullptr},    {"Dev", "", nullptr}, // an empty instance asks for a tag without instance
        {"De", nullptr, nullptr}, {"Devs", nullptr, nullptr},
    };
    for (const Case& sCase : asCases)
    {
        // A non-null marker that no lookup returns: if a miss left the output alone, the
        // comparison with nullptr would fail.
        TAG_OBJECT hFound = reinterpret_cast<TAG_OBJECT>(1);
        // A miss without creation is still a success, so callers have to test the handle and not
        // just the return code.
        EXPECT_EQ(TAG_eGet(sCase.pacName, hFirst, &hFound, sCase.pacInstance, FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(hFound, sCase.hExpected)
            << sCase.pacName << "/" << (sCase.pacInstance ? sCase.pacInstance : "-");
    }
    uint32_t un32Count = 0;
    EXPECT_EQ(TAG_eNumChildren(hFirst, &un32Count), KRA_RETURN_CODE_SUCCESS);
    // Still the two devices: the four lookups that missed created nothing.
    EXPECT_EQ(un32Count, 2u);
}

// Unlike TAG_eGet, TAG_eAdd makes a new tag on each successful call. Only a repeated name with the
// same instance is refused; tags without an instance may share a name.
TEST_F(TagTest, AddRefusesDuplicateInstancesOnly)
{
    TAG_OBJECT hOne = nullptr;
    TAG_OBJECT hTwo = nullptr;
    EXPECT_EQ(TAG_eAdd("Item", m_hRoot, &hOne, "x"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(TAG_eAdd("Item", m_hRoot, &hTwo, "x"), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(hTwo, nullptr);
    EXPECT_EQ(TAG_eAdd("Item", m_hRoot, &hTwo, nullptr), KRA_RETURN_CODE_SUCCESS);
    // The output handle may be null as long as no instance is given; the same call with instance
    // "y" is refused below.
    EXPECT_EQ(TAG_eAdd("Item", m_hRoot, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    uint32_t un32Count = 0;
    TAG_eNumChildren(m_hRoot, &un32Count);
    // One "x" and two tags without an instance; the refused second "x" does not count.
    EXPECT_EQ(un32Count, 3u);

    // Argument errors, each with its own code.
    TAG_OBJECT hOut = nullptr;
    EXPECT_EQ(TAG_eAdd("Item", TAG_INVALID_OBJECT, &hOut, nullptr), KRA_RETURN_CODE_LOCK_FAILED);
    // A null name gives a different code here than in TAG_eGet, which answers
    // KRA_RETURN_CODE_INVALID_INPUT.
    EXPECT_EQ(TAG_eAdd(nullptr, m_hRoot, &hOut, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(TAG_eAdd("Item", m_hRoot, nullptr, "y"), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(TAG_eGet(nullptr, m_hRoot, &hOut, nullptr, TRUE), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(TAG_eGet("Item", m_hRoot, nullptr, nullptr, TRUE), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(TAG_eGet("Item", TAG_INVALID_OBJECT, &hOut, nullptr, TRUE), KRA_RETURN_CODE_LOCK_FAILED);
    TAG_eNumChildren(m_hRoot, &un32Count);
    // Counted again to show that none of the refused calls left a half-made tag behind.
    EXPECT_EQ(un32Count, 3u);
}

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

TEST_F(TagTest, IntegerValuesKeepTheirDecimalText)
{
    // The limits matter most: INT32_MIN has no positive counterpart in 32 bits, so a conversion
    // that negates first would overflow, and its text is the longest at 11 characters.
    const int32_t an32Values[] = {-300, 0, 7, INT32_MAX, INT32_MIN};
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eGet("Vol", m_hRoot, &hTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    for (int32_t n32Value : an32Values)
    {
        ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sValue(hTag), std::to_string(n32Value));
        // A start value that is not in the list, so an output left unwritten cannot pass for a
        // correct answer.
        int32_t n32Back = 12345;
        // The getter takes the address of a pointer: a non-null pointer says where to store the
        // result, a null one asks for a new object.
        int32_t* pn32Back = &n32Back;
        EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Back, nullptr), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(n32Back, n32Value);
    }
    EXPECT_TRUE(CM_bDirty());
    // Without a place to put it, a "TAG:Ptr" object is made for the caller.
    int32_t* pn32Made = nullptr;
    EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Made, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_NE(pn32Made, nullptr);
    // The tag still holds the last value set by the loop.
    EXPECT_EQ(*pn32Made, INT32_MIN);
    KRAO_vDestroy(pn32Made);
}

// Base64 turns each started group of 3 bytes into 4 characters, so 5 bytes become 8 characters
// with one "=" of padding. Lengths 1 to 5 cover all three padding cases and the step into a second
// group.
TEST_F(TagTest, ByteValuesAreBase64)
{
    struct Case
    {
        std::vector<uint8_t> aun8Data; // the bytes
        const char* pacText;           // their stored text
    };
    // The last row has a zero byte in the middle and bytes above 0x7F, so neither a NUL-terminated
    // copy nor signed arithmetic would get it right.
    const Case asCases[] = {
        {{0x01}, "AQ=="},
        {{0x01, 0x02}, "AQI="},
        {{0x01, 0x02, 0x03}, "AQID"},
        {{0x01, 0x02, 0x03, 0x04}, "AQIDBA=="},
        {{0xFF, 0xFE, 0x00, 0x80, 0x7F}, "//4AgH8="},
    };
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eGet("Data", m_hRoot, &hTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    for (const Case& sCase : asCases)
    {
        ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_BYTES, sCase.aun8Data.data(), sCase.aun8Data.size(), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sValue(hTag), sCase.pacText);
        // Into a buffer of exactly the size.
        std::vector<uint8_t> aun8Back(sCase.aun8Data.size());
        uint8_t* pun8Back = aun8Back.data();
        // The size works both ways: it carries the room in the buffer in and the number of decoded
        // bytes out.
        size_t tSize = aun8Back.size();
        EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_BYTES, &pun8Back, &tSize), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(tSize, sCase.aun8Data.size());
        EXPECT_EQ(aun8Back, sCase.aun8Data);
        // One byte short.
        tSize = aun8Back.size() - 1;
        // For the one-byte row this offers a size of 0 with a non-null pointer, which still counts
        // as a buffer that is too small and not as a request for a new object.
        EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_BYTES, &pun8Back, &tSize),
                  KRA_RETURN_CODE_BUFFER_TOO_SMALL);
        // Into a "TAG:Value" object made for the caller.
        uint8_t* pun8Made = nullptr;
        // With a null pointer the incoming size is no limit; the call sets it to the length of the
        // object it made.
        tSize = 0;
        EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_BYTES, &pun8Made, &tSize), KRA_RETURN_CODE_SUCCESS);
        ASSERT_NE(pun8Made, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(pun8Made, pun8Made + tSize), sCase.aun8Data);
        KRAO_vDestroy(pun8Made);
    }
    uint8_t un8Byte = 1;
    // No bytes and no data pointer are both refused, so an empty byte value cannot be stored this
    // way.
    EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_BYTES, &un8Byte, 0, FALSE), KRA_RETURN_CODE_INVALID_VALUE);
    EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_BYTES, nullptr, 1, FALSE), KRA_RETURN_CODE_INVALID_VALUE);
}

// A boolean has no type code of its own here: it is stored as one of the manager's two STRINGs and
// turned back by CM_eGetBoolean.
TEST_F(TagTest, StringAndBooleanValues)
{
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eGet("Name", m_hRoot, &hTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hText = STRING_hCreate("Kitchen radio", 0);
    // For a string the handle itself is passed, whereas an integer is passed by its address.
    ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    // The tag holds a copy: changing the caller's STRING changes nothing.
    STRING_bModifyCStr(hText, "changed");
    EXPECT_EQ(sValue(hTag), "Kitchen radio");
    // Reading into an existing STRING replaces its text.
    EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hText, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_STREQ(STRING_pacCStr(hText), "Kitchen radio");
    STRING_vDestroy(hText);

    ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_STRING, CM_hTrueString(), 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hBack = STRING_INVALID_OBJECT;
    ASSERT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hBack, nullptr), KRA_RETURN_CODE_SUCCESS);
    BOOLEAN bValue = FALSE;
    EXPECT_EQ(CM_eGetBoolean(hBack, &bValue), KRA_RETURN_CODE_SUCCESS);
    EXPECT_TRUE(bValue);
    // bValue is still TRUE from the check before, so FALSE can only come from this call.
    EXPECT_EQ(CM_eGetBoolean(CM_hFalseString(), &bValue), KRA_RETURN_CODE_SUCCESS);
    EXPECT_FALSE(bValue);
    // The text must be the manager's own: a plain "true" is refused, not read as a boolean.
    STRING_bModifyCStr(hBack, "true");
    EXPECT_EQ(CM_eGetBoolean(hBack, &bValue), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CM_eGetBoolean(hBack, nullptr), KRA_RETURN_CODE_ERROR);
    STRING_vDestroy(hBack);
}

// The order counts: the missing value has to be checked before the integer is set, and the unknown
// type is read only afterwards, so that KRA_RETURN_CODE_NO_VALUE cannot hide the type error.
TEST_F(TagTest, ValueErrors)
{
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eGet("Empty", m_hRoot, &hTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hOut = STRING_INVALID_OBJECT;
    int32_t n32Value = 5;
    EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hOut, nullptr), KRA_RETURN_CODE_NO_VALUE);
    // The tag has no value either, yet the answer is the argument error: the null output is
    // noticed first.
    EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(TAG_eSetTagValue(hTag, 3, &n32Value, 0, FALSE), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(TAG_eGetTagValue(hTag, 3, &hOut, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(TAG_eSetTagValue(TAG_INVALID_OBJECT, TAG_TYPE_INTEGER, &n32Value, 0, FALSE),
              KRA_RETURN_CODE_ERROR);
    // An invalid handle gives KRA_RETURN_CODE_ERROR for values, but KRA_RETURN_CODE_LOCK_FAILED in
    // TAG_eAdd and TAG_eGet.
    EXPECT_EQ(TAG_eGetTagValue(TAG_INVALID_OBJECT, TAG_TYPE_INTEGER, &hOut, nullptr), KRA_RETURN_CODE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Removal and navigation
// ---------------------------------------------------------------------------------------------

TEST_F(TagTest, RemovedTagsAnswerRemoved)
{
    TAG_OBJECT hParent = nullptr;
    TAG_OBJECT hChild = nullptr;
    ASSERT_EQ(TAG_eGet("Gone", m_hRoot, &hParent, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eGet("Child", hParent, &hChild, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    int32_t n32Value = 1;
    // Gives the child a value, so its later answer must come from the removal and not from being
    // empty.
    ASSERT_EQ(TAG_eSetTagValue(hChild, TAG_TYPE_INTEGER, &n32Value, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    // Only the parent is removed; the loop below shows that the child is marked as well.
    EXPECT_EQ(TAG_eRemove(hParent, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(TAG_eRemove(hParent, FALSE), KRA_RETURN_CODE_SUCCESS); // again: still 0

    // The whole subtree answers 34 and the handles stay valid until shutdown.
    for (TAG_OBJECT hTag : {hParent, hChild})
    {
        STRING_OBJECT hOut = STRING_INVALID_OBJECT;
        uint32_t un32Count = 0;
        TAG_OBJECT hOther = nullptr;
        EXPECT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hOut, nullptr), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, 0, FALSE), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_EQ(TAG_eNumChildren(hTag, &un32Count), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_EQ(TAG_eFirstChild(hTag, &hOther), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_EQ(TAG_eGet("X", hTag, &hOther, nullptr, TRUE), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_EQ(TAG_eAdd("X", hTag, &hOther, nullptr), KRA_RETURN_CODE_TAG_REMOVED);
        EXPECT_TRUE(KRAO_bValid(hTag));
    }
    TAG_OBJECT hFound = nullptr;
    // Seen from the root, a removed tag is an ordinary miss: success with a null handle.
    EXPECT_EQ(TAG_eGet("Gone", m_hRoot, &hFound, nullptr, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hFound, nullptr);
    // The root holds the whole configuration and is not removed.
    EXPECT_EQ(TAG_eRemove(m_hRoot, FALSE), KRA_RETURN_CODE_ERROR);
}

// Records the children it is called for; stops after a given number.
struct Walk
{
    std::vector<TAG_OBJECT> ahSeen; // children in call order
    size_t tStopAfter;              // FALSE after this many
    bool bRemove;                   // removes each child it sees
};

// Callback for TAG_eIterateChildren: TRUE continues the walk and FALSE ends it. The untyped
// argument must point to a Walk.
BOOLEAN bVisit(TAG_OBJECT hChild, void* pvArg)
{
    auto* psWalk = static_cast<Walk*>(pvArg);
    psWalk->ahSeen.push_back(hChild);
    if (psWalk->bRemove)
    {
        TAG_eRemove(hChild, FALSE);
    }
    // Compared after the child is recorded: with tStopAfter 2 the first call gives 1 < 2 and goes
    // on, the second gives 2 < 2 and stops, leaving two children in the list.
    return psWalk->ahSeen.size() < psWalk->tStopAfter;
}

// Siblings keep the order in which they were added, and both navigation and iteration follow it.
// Running off either end is a success with a null handle.
TEST_F(TagTest, NavigationAndIteration)
{
    TAG_OBJECT ahChildren[3] = {};
    for (TAG_OBJECT& hChild : ahChildren)
    {
        ASSERT_EQ(TAG_eAdd("Preset", m_hRoot, &hChild, nullptr), KRA_RETURN_CODE_SUCCESS);
    }
    TAG_OBJECT hTag = reinterpret_cast<TAG_OBJECT>(1);
    EXPECT_EQ(TAG_eFirstChild(ahChildren[0], &hTag), KRA_RETURN_CODE_SUCCESS); // a leaf
    EXPECT_EQ(hTag, nullptr);
    EXPECT_EQ(TAG_eFirstChild(m_hRoot, &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, ahChildren[0]);
    EXPECT_EQ(TAG_eNextSibling(ahChildren[0], &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, ahChildren[1]);
    EXPECT_EQ(TAG_eNextSibling(ahChildren[2], &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, nullptr);
    EXPECT_EQ(TAG_ePreviousSibling(ahChildren[1], &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, ahChildren[0]);
    EXPECT_EQ(TAG_ePreviousSibling(ahChildren[0], &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, nullptr);
    EXPECT_EQ(TAG_ePreviousSibling(m_hRoot, &hTag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hTag, nullptr);
    EXPECT_EQ(TAG_eNextSibling(m_hRoot, nullptr), KRA_RETURN_CODE_INVALID_INPUT);

    Walk sStop{{}, 2, false};
    // Being stopped early by the callback is not an error for the iteration.
    EXPECT_EQ(TAG_eIterateChildren(m_hRoot, bVisit, &sStop), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sStop.ahSeen, (std::vector<TAG_OBJECT>{ahChildren[0], ahChildren[1]}));

    // A walk may remove the child it is given.
    Walk sRemove{{}, 10, true};
    EXPECT_EQ(TAG_eIterateChildren(m_hRoot, bVisit, &sRemove), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sRemove.ahSeen.size(), 3u);
    // Starts at 9 so that the expected 0 must have been written by the call.
    uint32_t un32Count = 9;
    EXPECT_EQ(TAG_eNumChildren(m_hRoot, &un32Count), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Count, 0u);
    EXPECT_EQ(TAG_eIterateChildren(m_hRoot, bVisit, &sRemove), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(TAG_eIterateChildren(m_hRoot, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// The element form
// ---------------------------------------------------------------------------------------------

TEST_F(TagTest, ElementForms)
{
    TAG_OBJECT hKra = nullptr;
    TAG_OBJECT hVol = nullptr;
    TAG_OBJECT hLeaf = nullptr;
    TAG_OBJECT hDev = nullptr;
    ASSERT_EQ(TAG_eGet("KRA", m_hRoot, &hKra, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eGet("Vol", hKra, &hVol, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    const int32_t n32Value = -300;
    ASSERT_EQ(TAG_eSetTagValue(hVol, TAG_TYPE_INTEGER, &n32Value, 0, FALSE), KRA_RETURN_CODE_SUCCESS);

    // One blank separates the value from the tags on each side and is not part of the value.
    EXPECT_EQ(sWritten(hVol, 0, m_sOut), "<Vol> -300 </Vol>\n");
    // Each depth level indents by four blanks: the tag at depth 1 by four, its child at depth 2 by
    // eight.
    EXPECT_EQ(sWritten(hKra, 1, m_sOut), "    <KRA>\n        <Vol> -300 </Vol>\n    </KRA>\n");
    EXPECT_EQ(sWritten(m_hRoot, 0, m_sOut),
              "<Config>\n    <KRA>\n        <Vol> -300 </Vol>\n    </KRA>\n</Config>\n");

    ASSERT_EQ(TAG_eAdd("Leaf", hKra, &hLeaf, nullptr), KRA_RETURN_CODE_SUCCESS);
    // With neither value nor children, only the two separating blanks remain between the tags.
    EXPECT_EQ(sWritten(hLeaf, 2, m_sOut), "        <Leaf>  </Leaf>\n");

    // Instances and values are escaped so that they read back as they were.
    ASSERT_EQ(TAG_eAdd("Dev", hKra, &hDev, " a \"b\" <c> & d "), KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hText = STRING_hCreate(" x<y>&z\n ", 0);
    ASSERT_EQ(TAG_eSetTagValue(hDev, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    STRING_vDestroy(hText);
    // Only the first and last blank of each text become "&20"; inner blanks stay. This keeps the
    // value's own edge blanks apart from the separators. Quotes are escaped in the instance, where
    // a bare one would end the attribute, and the newline becomes "&0A", so the element stays on
    // one line.
    EXPECT_EQ(sWritten(hDev, 0, m_sOut),
              "<Dev name=\"&20a &22b&22 &3Cc&3E &26 d&20\"> &20x&3Cy&3E&26z&0A&20 </Dev>\n");

    // Failures give -1 rather than a return code, because the result is otherwise a byte count.
    EXPECT_EQ(TAG_n32Write(hDev, nullptr, 0), -1);
    EXPECT_EQ(TAG_n32Write(TAG_INVALID_OBJECT, OSAL_STDOUT, 0), -1);
}

// An empty instance is dropped at creation, so the tag is written without a name attribute. A
// lookup with "" then asks for exactly such a tag, while a null instance would accept any tag of
// that name.
TEST_F(TagTest, EmptyInstanceIsNoInstance)
{
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eAdd("Band", m_hRoot, &hTag, ""), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(TAG_hInstance(hTag), nullptr);
    EXPECT_EQ(sWritten(hTag, 0, m_sOut), "<Band>  </Band>\n");
    TAG_OBJECT hFound = nullptr;
    EXPECT_EQ(TAG_eGet("Band", m_hRoot, &hFound, "", FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hFound, hTag);
}

} // namespace
