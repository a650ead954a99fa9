// The configuration manager and "kra.cfg": the byte-exact file of a known tree, round trips of
// awkward texts, files refused whole (checksum, truncation, syntax, escapes, duplicates, depth),
// the order of the files tried at start, the debounced saves, saves interrupted at each step
// through the OSAL fault seam, and a symbolic link planted where the ".new" file goes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::bExists;
using cfg_test::bWriteFile;
using cfg_test::sReadFile;
using cfg_test::sWithTrailer;
using cfg_test::TempDir;
using kernel_test::bWaitFor;
using kernel_test::n64MsSince;

// The file of the tree Config > KRA > Vol = -300, as a save writes it.
const std::string ksFixture = "<Config>\n    <KRA>\n        <Vol> -300 </Vol>\n    </KRA>\n</Config>\n"
                              "\n<CMChecksum> 62220 </CMChecksum>\n";

// Renames seen through the seam (each successful save makes one).
std::atomic<int> giRenames{0};
// The count goes up before the real call, so a rename that fails is counted as well. The counter
// is atomic because debounced saves run while the test thread sleeps or polls.
int iCountingRename(const char* pacOld, const char* pacNew)
{
    giRenames.fetch_add(1);
    return ::rename(pacOld, pacNew);
}

// A canonical text of a subtree: name[instance]=value{children}.
std::string sDump(TAG_OBJECT hTag)
{
    // Recursion turns the fixture tree into "Config{KRA{Vol=-300;};}": each child is closed by ";"
    // and the braces appear only around children. Tests compare these texts instead of walking two
    // trees.
    std::string sText = STRING_pacCStr(TAG_hName(hTag));
    STRING_OBJECT hInstance = TAG_hInstance(hTag);
    if (hInstance != STRING_INVALID_OBJECT)
    {
        // Built from pointer and size, so the instance enters the dump at its full stored length.
        sText += "[" + std::string(STRING_pacCStr(hInstance), STRING_tSize(hInstance)) + "]";
    }
    STRING_OBJECT hValue = STRING_INVALID_OBJECT;
    // A tag without a value fails this call and gets no "=", so the dump keeps "V" (no value)
    // apart from "V=  " (two blanks).
    if (TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) == KRA_RETURN_CODE_SUCCESS)
    {
        sText += "=" + std::string(STRING_pacCStr(hValue), STRING_tSize(hValue));
        // The string handed out belongs to the caller and must be destroyed here, once per dumped
        // tag.
        STRING_vDestroy(hValue);
    }
    TAG_OBJECT hChild = TAG_INVALID_OBJECT;
    TAG_eFirstChild(hTag, &hChild);
    if (hChild != TAG_INVALID_OBJECT)
    {
        sText += "{";
        while (hChild != TAG_INVALID_OBJECT)
        {
            sText += sDump(hChild) + ";";
            // The same variable is input and output; the loop ends when the call leaves the
            // invalid handle after the last sibling.
            TAG_eNextSibling(hChild, &hChild);
        }
        sText += "}";
    }
    return sText;
}

// Gives each test its own directory but does not start the manager, so a test can plant files,
// links or bad arguments before it calls eStart.
class CmTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_sDir.sPath().empty());
        // The test directory is the library directory: files there open without following links.
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.sPath().c_str()));
        m_sMain = m_sDir.sFile(CM_FILE_NAME);
        m_sNew = m_sMain + CM_NEW_FILE_SUFFIX;
    }
    // Releasing twice is harmless, so tests that already released the manager need no special
    // case. It runs before m_sDir is destroyed, so a save made at release still finds its
    // directory.
    void TearDown() override { CM_eUninitialize(); }

    // Without arguments there is no initializer file, and the caller does not learn whether the
    // tree is new. A second call without a release in between gives ALREADY_INITIALIZED.
    KRA_RETURN_CODE_ENUM eStart(BOOLEAN* pbNewTree = nullptr, const char* pacInitDir = nullptr,
                                const char* pacInitFile = nullptr)
    {
        return CM_eInitialize(CM_FILE_NAME, m_sDir.sPath().c_str(), pacInitDir, pacInitFile, pbNewTree);
    }
    // Restarts the manager and returns the dump of the tree it loaded.
    std::string sReload()
    {
        // The release writes a pending committed change before the file is loaded again, while an
        // uncommitted one is lost. EXPECT is used because ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
        return sDump(CM_hRootTag());
    }
    // The loader wants the manager object, which is reached as the parent of the root tag. This
    // needs a running manager, since without one the root handle is null.
    static KRA_OBJECT hManager() { return KRAO_hParent(CM_hRootTag()); }
    // Checks a file text with the loader (the running tree stays).
    KRA_RETURN_CODE_ENUM eCheck(const std::string& sContent)
    {
        // A name apart from "kra.cfg" and its ".new" keeps the checks away from the files the
        // manager itself reads and writes. Each call overwrites the previous text.
        const std::string sPath = m_sDir.sFile("check.cfg");
        EXPECT_TRUE(bWriteFile(sPath, sContent));
        return CM_eLoadFile(sPath.c_str(), hManager());
    }
    static TAG_OBJECT hPath(const std::vector<const char*>& apacNames)
    {
        TAG_OBJECT hTag = CM_hRootTag();
        for (const char* pacName : apacNames)
        {
            TAG_OBJECT hChild = TAG_INVALID_OBJECT;
            // TRUE creates a missing tag, so {"KRA", "Vol"} on an empty tree makes KRA under the
            // root and Vol under KRA. A later call with the same names finds those tags again.
            EXPECT_EQ(TAG_eGet(pacName, hTag, &hChild, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
            hTag = hChild;
        }
        return hTag;
    }
    // With bCommit FALSE the change marks the tree dirty without asking for a save; with TRUE it
    // also requests the debounced save. Tests that pass FALSE usually call CM_eSave themselves.
    static void vSetText(TAG_OBJECT hTag, const char* pacText, BOOLEAN bCommit = FALSE)
    {
        STRING_OBJECT hText = STRING_hCreate(pacText, 0);
        EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hText, 0, bCommit), KRA_RETURN_CODE_SUCCESS);
        // The tag does not depend on this handle: values set here are read back and saved after it
        // is gone.
        STRING_vDestroy(hText);
    }

    TempDir m_sDir;      // the library directory
    std::string m_sMain; // "kra.cfg" in it
    std::string m_sNew;  // "kra.cfg.new" in it
};

// ---------------------------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------------------------

TEST_F(CmTest, KnownTreeGivesTheExactFileAndLoadsBack)
{
    // Starts at the opposite of the expected answer, so the check below also proves that the call
    // wrote the flag.
    BOOLEAN bNewTree = FALSE;
    ASSERT_EQ(eStart(&bNewTree), KRA_RETURN_CODE_SUCCESS);
    EXPECT_TRUE(bNewTree);
    EXPECT_EQ(CM_un8LoadState(), CM_LOAD_STATE_NEW);
    // A new tree is saved at once.
    ASSERT_TRUE(bWaitFor([&] { return bExists(m_sMain); }, 3000));
    // A tag with neither value nor children is written on one line with two blanks between its
    // elements.
    EXPECT_EQ(sReadFile(m_sMain), sWithTrailer("<Config>  </Config>\n"));

    const int32_t n32Volume = -300;
    // The value is set as an integer and arrives in the file as text. The commit flag is what gets
    // it saved, as this test does not call CM_eSave.
    ASSERT_EQ(TAG_eSetTagValue(hPath({"KRA", "Vol"}), TAG_TYPE_INTEGER, &n32Volume, 0, TRUE),
              KRA_RETURN_CODE_SUCCESS);
    // The file exists already from the first save, so the wait compares its content, not its
    // presence. The rename replaces the file in one step, so a read finds either the old text or
    // the new one.
    ASSERT_TRUE(bWaitFor([&] { return sReadFile(m_sMain) == ksFixture; }, 3000)) << sReadFile(m_sMain);
    EXPECT_EQ(ksFixture.size(), 100u);
    EXPECT_FALSE(bExists(m_sNew));
    EXPECT_FALSE(CM_bDirty());

    ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    bNewTree = TRUE;
    ASSERT_EQ(eStart(&bNewTree), KRA_RETURN_CODE_SUCCESS);
    EXPECT_FALSE(bNewTree);
    EXPECT_EQ(CM_un8LoadState(), CM_LOAD_STATE_FILE);
    EXPECT_EQ(sDump(CM_hRootTag()), "Config{KRA{Vol=-300;};}");
}

TEST_F(CmTest, AwkwardTextsLoadBackEqual)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hRoot = CM_hRootTag();
    // These values hold characters the file format uses itself. "&26" must be escaped on saving,
    // or it would come back as "&", whose code is hex 26. The value of two blanks must stay
    // distinct from no value, which is also written as two blanks.
    const char* apacValues[] = {
        "plain",
        " edge spaces ",
        "ends with <",
        "&26 is not an escape here",
        "line\nbreak\ttab\r",
        "\x7f\xa0\xa1 high",
        "~",
        "a \"quoted\" word",
        "same",
        "same", // two equal values in a row
        "x",
        "  ",
        "<Config>",
        "</Config>",
        "name=\"y\"",
    };
    TAG_OBJECT hValues = TAG_INVALID_OBJECT;
    ASSERT_EQ(TAG_eAdd("Values", hRoot, &hValues, nullptr), KRA_RETURN_CODE_SUCCESS);
    for (const char* pacValue : apacValues)
    {
        TAG_OBJECT hTag = TAG_INVALID_OBJECT;
        // TAG_eAdd makes a new tag each time, even when a sibling has the same name, so all the
        // values sit side by side as "V". TAG_eGet would find the first one again.
        ASSERT_EQ(TAG_eAdd("V", hValues, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
        vSetText(hTag, pacValue);
    }
    // The instances differ from each other because the loader refuses two siblings with the same
    // name and instance. It also refuses name="", so the tag added with an empty instance must be
    // written without that attribute to load back.
    const char* apacInstances[] = {"say \"hi\"", "<x>",        " padded ", "&26", "a&b",
                                   "\"",         "name=\"z\"", "",         "ok"};
    TAG_OBJECT hInstances = TAG_INVALID_OBJECT;
    ASSERT_EQ(TAG_eAdd("Instances", hRoot, &hInstances, nullptr), KRA_RETURN_CODE_SUCCESS);
    for (const char* pacInstance : apacInstances)
    {
        TAG_OBJECT hTag = TAG_INVALID_OBJECT;
        ASSERT_EQ(TAG_eAdd("Dev", hInstances, &hTag, pacInstance), KRA_RETURN_CODE_SUCCESS) << pacInstance;
        // The same text goes through both the instance and the value, which are escaped and read
        // in different places of an element.
        vSetText(hTag, pacInstance[0] != '\0' ? pacInstance : "none");
    }
    // Same-name nesting: the sibling after the inner "Band" stays under the outer one.
    TAG_OBJECT hOuter = TAG_INVALID_OBJECT;
    // Three tags called "Band" are nested, so a loader that paired a closing element with the
    // wrong opening one would hang "Sibling" or "After" in the wrong place.
    TAG_OBJECT hInner = TAG_INVALID_OBJECT;
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    ASSERT_EQ(TAG_eAdd("Band", hRoot, &hOuter, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eAdd("Band", hOuter, &hInner, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eAdd("Band", hInner, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    vSetText(hTag, "innermost");
    ASSERT_EQ(TAG_eAdd("Sibling", hOuter, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    vSetText(hTag, "of the inner band");
    ASSERT_EQ(TAG_eAdd("After", hRoot, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eAdd("Leaf", hRoot, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    // A value longer than any read chunk and than the checksum window.
    ASSERT_EQ(TAG_eAdd("Long", hRoot, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    // The value is 2005 bytes long and ends in "<end>", so characters that need an escape come
    // after the long plain run.
    vSetText(hTag, std::string(2000, 'L').append("<end>").c_str());

    const std::string sBefore = sDump(hRoot);
    // CM_eSave writes at once and returns the result, without the debounce delay, and it includes
    // changes that were not committed.
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReload(), sBefore);
    EXPECT_EQ(CM_un8LoadState(), CM_LOAD_STATE_FILE);
    // Looks at the nesting in the dump itself, since two equally wrong trees would also pass the
    // comparison above.
    EXPECT_NE(sBefore.find("Band{Band{Band=innermost;};Sibling=of the inner band;}"), std::string::npos)
        << sBefore;
    // Saving what was loaded gives the same file again.
    const std::string sFirstFile = sReadFile(m_sMain);
    // If loading left an escape undecoded, this save would escape its "&" again and the file would
    // differ.
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReadFile(m_sMain), sFirstFile);
}

TEST_F(CmTest, LoaderAcceptsAndRefusesWholeFiles)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    const std::string sTree = "<Config>\n    <KRA>\n        <Vol> -300 </Vol>\n    </KRA>\n</Config>\n";
    std::string sDeep;
    // Together with Config this makes 71 levels, all closed properly, so depth is the one thing
    // the loader can object to.
    for (int iLevel = 0; iLevel < 70; ++iLevel)
    {
        sDeep += "<T>";
    }
    for (int iLevel = 0; iLevel < 70; ++iLevel)
    {
        sDeep += "</T>";
    }
    std::string sChanged = ksFixture;
    // The find gives the position of "-", so the byte after it changes and "-300" becomes "-400".
    // The length and the stated checksum 62220 stay the same.
    sChanged[sChanged.find("-300") + 1] = '4'; // one byte of a value
    struct Case
    {
        const char* pacLabel;           // what is wrong
        std::string sContent;           // the file
        KRA_RETURN_CODE_ENUM eExpected; // the loader's answer
    };
    // The checksum is judged before the syntax: the first 40 bytes of the fixture end inside
    // "</Vol>", yet the answer is CHECKSUM. A checksum of blanks skips the comparison, so a cut
    // tree with one reaches the parser and gives SYNTAX. sWithTrailer adds a matching trailer to
    // bad trees for the same purpose. A bad escape gives INVALID_VALUE in a value but SYNTAX in an
    // instance. The junk text needs its explicit length 6, because its first byte is zero.
    const Case asCases[] = {
        {"good", ksFixture, KRA_RETURN_CODE_SUCCESS},
        {"blanks moved", sWithTrailer("<Config>\t<KRA>\r\n<Vol>   -300\n</Vol></KRA>   </Config>"),
         KRA_RETURN_CODE_SUCCESS},
        {"blank checksum", sTree + "\n<CMChecksum>   </CMChecksum>\n", KRA_RETURN_CODE_SUCCESS},
        {"value byte changed", sChanged, KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"elements adjacent", sTree + "\n<CMChecksum></CMChecksum>\n", KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"no trailer", sTree, KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"no closing trailer", sTree + "\n<CMChecksum> 62220 ", KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"truncated", ksFixture.substr(0, 40), KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"empty file", "", KRA_RETURN_CODE_CONFIG_CHECKSUM},
        {"truncated, blank checksum", "<Config>\n <KRA> <Vol> 1 </Vol>\n<CMChecksum> </CMChecksum>\n",
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"closing mismatch", sWithTrailer("<Config><KRA> 1 </Vol></Config>"), KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"bad escape", sWithTrailer("<Config><A> x&0Gy </A></Config>"), KRA_RETURN_CODE_INVALID_VALUE},
        {"escape of 00", sWithTrailer("<Config><A> &00 </A></Config>"), KRA_RETURN_CODE_INVALID_VALUE},
        {"short escape at the end", sWithTrailer("<Config><A> x&4 </A></Config>"),
         KRA_RETURN_CODE_INVALID_VALUE},
        {"duplicate instance", sWithTrailer("<Config><D name=\"a\">  </D><D name=\"a\">  </D></Config>"),
         KRA_RETURN_CODE_INVALID_INPUT},
        {"unclosed quote", sWithTrailer("<Config><D name=\"a>  </D></Config>"),
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"empty instance", sWithTrailer("<Config><D name=\"\">  </D></Config>"),
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"bad escape in instance", sWithTrailer("<Config><D name=\"&zz\">  </D></Config>"),
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"too deep", sWithTrailer("<Config>" + sDeep + "</Config>"), KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"second top element", sWithTrailer("<Config>  </Config><Other>  </Other>"),
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"trailer inside the tree", "<Config>\n<CMChecksum> </CMChecksum>\n</Config>\n",
         KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"no tree", "\n<CMChecksum> 65535 </CMChecksum>\n", KRA_RETURN_CODE_CONFIG_SYNTAX},
        {"binary junk", std::string("\0\xff<\x01>\0", 6) + "\n<CMChecksum> </CMChecksum>\n",
         KRA_RETURN_CODE_CONFIG_SYNTAX},
    };
    // Taken before the checks so that a file accepted by the loader can be shown to leave the
    // running tree alone too, not just a refused one.
    const std::string sRunning = sDump(CM_hRootTag());
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(eCheck(sCase.sContent), sCase.eExpected) << sCase.pacLabel;
    }
    // Checking files never touched the running tree.
    EXPECT_EQ(sDump(CM_hRootTag()), sRunning);
    // Loading a file for a check must not count as a change to the running tree.
    EXPECT_FALSE(CM_bDirty());
}

TEST_F(CmTest, TagsNestOnlyAsDeepAsTheLoaderAcceptsSoASavedTreeAlwaysLoadsBack)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    // A chain down to the deepest level the loader accepts, the root being level 1.
    TAG_OBJECT hTag = CM_hRootTag();
    // Adds CM_MAX_DEPTH - 1 tags below the root, so hTag ends up at the deepest level allowed.
    for (uint32_t un32Level = 2; un32Level <= CM_MAX_DEPTH; ++un32Level)
    {
        TAG_OBJECT hChild = TAG_INVALID_OBJECT;
        ASSERT_EQ(TAG_eAdd("T", hTag, &hChild, nullptr), KRA_RETURN_CODE_SUCCESS) << un32Level;
        hTag = hChild;
    }
    vSetText(hTag, "deepest");
    // One level more is refused by both ways of making a child, and nothing is added.
    TAG_OBJECT hTooDeep = reinterpret_cast<TAG_OBJECT>(uintptr_t{1});
    // The handle was preset to 1, so finding it invalid afterwards proves that a refused call
    // clears its output.
    EXPECT_EQ(TAG_eAdd("T", hTag, &hTooDeep, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(hTooDeep, TAG_INVALID_OBJECT);
    EXPECT_EQ(TAG_eGet("T", hTag, &hTooDeep, nullptr, TRUE), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(hTooDeep, TAG_INVALID_OBJECT);
    TAG_OBJECT hFirst = TAG_INVALID_OBJECT;
    // Having no child is not an error: the call succeeds and gives the invalid handle.
    EXPECT_EQ(TAG_eFirstChild(hTag, &hFirst), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(hFirst, TAG_INVALID_OBJECT);

    const std::string sTree = sDump(CM_hRootTag());
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    // The limit on adding and the limit on loading must agree. If tags could nest deeper, a save
    // would produce a file that the next start refuses.
    EXPECT_EQ(sReload(), sTree);
}

TEST_F(CmTest, TheTrailerIsFoundAtTheEndOfALargeFile)
{
    std::string sTree = "<Config>\n";
    // Indexes 0 to 9 give lines of 37 bytes and 10 to 99 lines of 39. With the two Config lines,
    // 3899 bytes come before the trailer.
    for (int iIndex = 0; iIndex < 100; ++iIndex)
    {
        sTree += "    <P name=\"" + std::to_string(iIndex) + "\"> value number " + std::to_string(iIndex) +
                 " </P>\n";
    }
    sTree += "</Config>\n";
    // Written before the start, so the manager meets it as its main file.
    ASSERT_TRUE(bWriteFile(m_sMain, sWithTrailer(sTree)));
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CM_un8LoadState(), CM_LOAD_STATE_FILE);
    uint32_t un32Count = 0;
    EXPECT_EQ(TAG_eNumChildren(CM_hRootTag(), &un32Count), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Count, 100u);
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    // FALSE asks for a lookup without creating anything, so the handle is checked as well as the
    // return code.
    ASSERT_EQ(TAG_eGet("P", CM_hRootTag(), &hTag, "57", FALSE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_NE(hTag, nullptr);
    STRING_OBJECT hValue = STRING_INVALID_OBJECT;
    ASSERT_EQ(TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_STREQ(STRING_pacCStr(hValue), "value number 57");
    STRING_vDestroy(hValue);
}

// ---------------------------------------------------------------------------------------------
// Which file is taken
// ---------------------------------------------------------------------------------------------

TEST_F(CmTest, FilesAreTriedInOrderAndARefusedOneLeavesNothing)
{
    // The initializer lies in a directory of its own, apart from the library directory. The three
    // good files carry different "From" values, so the dump tells which one was taken.
    TempDir sInitDir;
    const std::string sInitFile = sInitDir.sFile("defaults.cfg");
    const std::string sGoodMain = sWithTrailer("<Config><From> main </From></Config>\n");
    const std::string sGoodNew = sWithTrailer("<Config><From> new </From></Config>\n");
    const std::string sGoodInit = sWithTrailer("<Config><From> initializer </From></Config>\n");
    // The initializer's tree as the writer lays it out.
    const std::string sSavedInit = sWithTrailer("<Config>\n    <From> initializer </From>\n</Config>\n");
    // Half good: the first elements parse, a later one is bad.
    const std::string sHalf = sWithTrailer("<Config><Early> 1 </Early><Late> x&ZZ </Late></Config>\n");
    struct Case
    {
        const char* pacLabel; // the situation
        const char* pacMain;  // main file (null: none)
        const char* pacNew;   // ".new" file (null: none)
        const char* pacInit;  // initializer file (null: none)
        uint8_t un8State;     // the load state
        const char* pacDump;  // the tree loaded
        bool bNewTree;        // the new-tree flag
    };
    // The order is main file, ".new", initializer, then an empty tree. The first two count as a
    // loaded file and leave the new-tree flag false; the last two set it. As sHalf has a valid
    // checksum and a good first element, any remainder of it would show up as "Early" in the dump.
    const Case asCases[] = {
        {"main", sGoodMain.c_str(), sGoodNew.c_str(), sGoodInit.c_str(), CM_LOAD_STATE_FILE,
         "Config{From=main;}", false},
        {"bad main, .new", sHalf.c_str(), sGoodNew.c_str(), sGoodInit.c_str(), CM_LOAD_STATE_FILE,
         "Config{From=new;}", false},
        {"initializer", sHalf.c_str(), nullptr, sGoodInit.c_str(), CM_LOAD_STATE_INITIALIZER,
         "Config{From=initializer;}", true},
        {"nothing usable", sHalf.c_str(), sHalf.c_str(), sHalf.c_str(), CM_LOAD_STATE_NEW, "Config", true},
        {"no files", nullptr, nullptr, nullptr, CM_LOAD_STATE_NEW, "Config", true},
    };
    for (const Case& sCase : asCases)
    {
        ::remove(m_sMain.c_str());
        ::remove(m_sNew.c_str());
        ::remove(sInitFile.c_str());
        // The three files were removed first, because a save from the previous round would
        // otherwise be taken as the main file. A null content leaves that file absent.
        for (auto [pacContent, sPath] : {std::pair{sCase.pacMain, m_sMain}, std::pair{sCase.pacNew, m_sNew},
                                         std::pair{sCase.pacInit, sInitFile}})
        {
            if (pacContent != nullptr)
            {
                ASSERT_TRUE(bWriteFile(sPath, pacContent));
            }
        }
        // Preset to the wrong answer, so a start that did not write the flag would fail the check.
        BOOLEAN bNewTree = !sCase.bNewTree;
        ASSERT_EQ(eStart(&bNewTree, sInitDir.sPath().c_str(), "defaults.cfg"), KRA_RETURN_CODE_SUCCESS)
            << sCase.pacLabel;
        EXPECT_EQ(CM_un8LoadState(), sCase.un8State) << sCase.pacLabel;
        EXPECT_EQ(sDump(CM_hRootTag()), sCase.pacDump) << sCase.pacLabel;
        EXPECT_EQ(bNewTree, sCase.bNewTree) << sCase.pacLabel;
        EXPECT_FALSE(CM_bDirty()) << sCase.pacLabel;
        if (sCase.bNewTree)
        {
            // Saved at once into the main file.
            const std::string sExpected =
                sCase.un8State == CM_LOAD_STATE_NEW ? sWithTrailer("<Config>  </Config>\n") : sSavedInit;
            // A refused main file may still be there at first, so the wait is for the expected
            // text and not for the file to exist.
            EXPECT_TRUE(bWaitFor([&] { return sReadFile(m_sMain) == sExpected; }, 3000))
                << sCase.pacLabel << ": " << sReadFile(m_sMain);
        }
        // The next round deletes the files and starts again, which needs the manager gone: a
        // second start would be refused.
        ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }
}

TEST_F(CmTest, InitializeArgumentsAndSingleManager)
{
    // A null file name or library directory is refused and no manager is left behind, as the null
    // root tag below shows.
    EXPECT_EQ(CM_eInitialize(nullptr, m_sDir.sPath().c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CM_eInitialize(CM_FILE_NAME, nullptr, nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    // Without a manager, calls that return a code report an error and calls that return a handle
    // give null.
    EXPECT_EQ(CM_eRequestSave(), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(CM_hRootTag(), nullptr);
    EXPECT_EQ(CM_hTrueString(), nullptr);
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    // The refused second start leaves the first manager and its tree in place.
    EXPECT_EQ(eStart(), KRA_RETURN_CODE_ALREADY_INITIALIZED);
    EXPECT_NE(CM_hRootTag(), nullptr);
    EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS); // nothing left: nothing happens
    EXPECT_EQ(CM_hRootTag(), nullptr);
    EXPECT_EQ(CM_pacScratchBuffer(16, FALSE), nullptr);
    EXPECT_FALSE(CM_bPresent());
}

// ---------------------------------------------------------------------------------------------
// Debounced saves
// ---------------------------------------------------------------------------------------------

TEST_F(CmTest, RequestsCloseTogetherGiveOneSave)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::rename> sSwap(iCountingRename);
    giRenames.store(0);
    // The requests come at about 0, 100, 200, 300 and 400 ms. Each one puts the save off again, so
    // no rename may have happened by the last.
    for (int iRequest = 0; iRequest < 5; ++iRequest)
    {
        if (iRequest > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(CM_eRequestSave(), KRA_RETURN_CODE_SUCCESS);
    }
    const auto tLast = std::chrono::steady_clock::now();
    EXPECT_EQ(giRenames.load(), 0);
    ASSERT_TRUE(bWaitFor([] { return giRenames.load() > 0; }, 3000));
    const int64_t n64After = n64MsSince(tLast);
    // The delay runs from the last request, not the first. The bounds are wide to allow for timer
    // and scheduling delays.
    EXPECT_GE(n64After, 150);
    EXPECT_LE(n64After, 700);
    // Leaves time for a second save to appear if one of the earlier requests had kept its own
    // timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(giRenames.load(), 1);
}

TEST_F(CmTest, ASteadyStreamOfRequestsIsSavedOnceThePostponementPassesASecond)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::rename> sSwap(iCountingRename);
    giRenames.store(0);
    const auto tStart = std::chrono::steady_clock::now();
    int64_t n64FirstSave = -1;
    // With a request every 100 ms the quiet time never passes, so a save within these two seconds
    // can come only from the limit on postponement.
    while (n64MsSince(tStart) < 2000)
    {
        ASSERT_EQ(CM_eRequestSave(), KRA_RETURN_CODE_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Records the first save only; -1 means none seen yet. The time is read after the sleep,
        // so it can be about 100 ms late, which the upper bound allows for.
        if (n64FirstSave < 0 && giRenames.load() > 0)
        {
            n64FirstSave = n64MsSince(tStart);
        }
    }
    ASSERT_GT(n64FirstSave, 0) << "no save while the requests went on";
    EXPECT_GE(n64FirstSave, 900);
    EXPECT_LE(n64FirstSave, 1700);
}

TEST_F(CmTest, ShutdownSavesAPendingChange)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    // TRUE leaves a save request pending, and the release follows at once without waiting for the
    // timer.
    vSetText(hPath({"KRA", "Name"}), "kept", TRUE);
    // Released before the timer expires: the save happens at release.
    ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReadFile(m_sMain),
              sWithTrailer("<Config>\n    <KRA>\n        <Name> kept </Name>\n    </KRA>\n</Config>\n"));
    // An uncommitted change alone is not written.
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    vSetText(hPath({"KRA", "Name"}), "not committed", FALSE);
    // Being dirty is not enough to make the release write: it takes a pending request or an
    // earlier save that failed. So the reload below finds "kept" again.
    EXPECT_TRUE(CM_bDirty());
    EXPECT_EQ(sReload(), "Config{KRA{Name=kept;};}");
}

TEST_F(CmTest, RemovedTagsAreSavedAway)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    vSetText(hPath({"KRA", "Keep"}), "1");
    vSetText(hPath({"KRA", "Drop"}), "2");
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hDrop = hPath({"KRA", "Drop"});
    // The removal is committed and the release inside sReload writes it. Without that save, "Drop"
    // would come back from the file written above.
    ASSERT_EQ(TAG_eRemove(hDrop, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReload(), "Config{KRA{Keep=1;};}");
}

// ---------------------------------------------------------------------------------------------
// Interrupted saves
// ---------------------------------------------------------------------------------------------

// The number of the write that puts the trailer into the file.
uint32_t gun32TrailerWrite = 0;

// Fails one step of a save through the seam and returns the save's result.
template <auto Member, typename R>
KRA_RETURN_CODE_ENUM eSaveWithFault(uint32_t un32Nth, int iErrno, R tResult)
{
    // The failing call is the un32Nth one to this function, counted from here. sFault lives until
    // CM_eSave has returned, so it covers the whole save and nothing after it. tResult must be
    // what the real function returns on failure, such as a count of 0 for fwrite or EOF for
    // fclose.
    OS_SyscallFault<Member> sFault(un32Nth, iErrno, tResult);
    return CM_eSave();
}

TEST_F(CmTest, ASaveInterruptedAtAnyStepLeavesTheOldFileWholeAndIsTriedAgain)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hTag = hPath({"KRA", "Step"});
    vSetText(hTag, "old");
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    const std::string sOld = sReadFile(m_sMain);

    struct Case
    {
        // A plain function pointer, so the lambdas below cannot capture. This is why the number of
        // the trailer write is kept at namespace scope; it is read when the step runs, after it
        // has been counted.
        const char* pacStep;                  // the step that fails
        KRA_RETURN_CODE_ENUM (*tnSave)(void); // a save with that step failing
    };
    const Case asCases[] = {
        {"remove stale .new", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::remove>(1, EACCES, -1); }},
        {"open .new", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::open>(1, ENOSPC, -1); }},
        {"write the tree", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fwrite>(3, ENOSPC, size_t{0}); }},
        {"seek back", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fseek>(1, EIO, -1); }},
        {"read back", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fread>(1, EIO, size_t{0}); }},
        {"write the trailer",
         [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fwrite>(gun32TrailerWrite, ENOSPC, size_t{0}); }},
        {"flush", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fflush>(1, EIO, EOF); }},
        {"cut to size", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::ftruncate>(1, EIO, -1); }},
        {"fsync", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fsync>(1, EIO, -1); }},
        {"close", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::fclose>(1, EIO, EOF); }},
        {"rename", [] { return eSaveWithFault<&OS_SYSCALLS_STRUCT::rename>(1, EIO, -1); }},
    };
    // The trailer is the last write of a save: count the writes of one.
    {
        // With UINT32_MAX as the call number no write fails here, and the object just counts.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sCount(UINT32_MAX, 0, 0);
        // "new 0" is as long as the "new 5" saved in the trailer round, the sixth case, so both
        // saves make the same number of writes.
        vSetText(hTag, "new 0");
        ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
        // Read before the next save, whose writes would be added to the count.
        gun32TrailerWrite = sCount.un32Calls();
        // Puts the old content back, because each round below compares the main file with sOld.
        vSetText(hTag, "old");
        ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(sReadFile(m_sMain), sOld);
    }
    int iRound = 0;
    for (const Case& sCase : asCases)
    {
        // The value differs from the file in every round, so a save that got through by mistake
        // would change the main file.
        const std::string sValue = "new " + std::to_string(iRound++);
        vSetText(hTag, sValue.c_str());
        // A stale ".new" from an earlier failure is replaced, not appended to.
        ASSERT_TRUE(bWriteFile(m_sNew, "stale"));
        EXPECT_EQ(sCase.tnSave(), KRA_RETURN_CODE_ERROR) << sCase.pacStep;
        // The main file is the old one, whole.
        EXPECT_EQ(sReadFile(m_sMain), sOld) << sCase.pacStep;
        // A failed save must leave the tree marked as changed, or the new value would be taken as
        // stored.
        EXPECT_TRUE(CM_bDirty()) << sCase.pacStep;
        EXPECT_EQ(eCheck(sReadFile(m_sMain)), KRA_RETURN_CODE_SUCCESS) << sCase.pacStep;
    }
    // The next change writes the file again, without being asked to commit.
    vSetText(hTag, "final", FALSE);
    // The earlier failure still calls for a save, so this uncommitted change is written, unlike
    // one made after a successful save.
    ASSERT_TRUE(bWaitFor([&] { return sReadFile(m_sMain) != sOld; }, 3000));
    EXPECT_FALSE(CM_bDirty());
    EXPECT_EQ(sReload(), "Config{KRA{Step=final;};}");
}

TEST_F(CmTest, ACompleteNewFileLeftByAnInterruptedRenameIsUsedWhenTheMainFileIsGone)
{
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    vSetText(hPath({"KRA", "Step"}), "new");
    // The rename is the last step, so when it fails the ".new" file is already complete, trailer
    // included, and stays on disk.
    EXPECT_EQ((eSaveWithFault<&OS_SYSCALLS_STRUCT::rename>(1, EIO, -1)), KRA_RETURN_CODE_ERROR);
    ASSERT_TRUE(bExists(m_sNew));
    ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS); // retries the save at release
    EXPECT_FALSE(bExists(m_sNew));
    // Lose the main file: the ".new" of an interrupted save still holds a whole tree.
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    vSetText(hPath({"KRA", "Step"}), "newer");
    EXPECT_EQ((eSaveWithFault<&OS_SYSCALLS_STRUCT::rename>(1, EIO, -1)), KRA_RETURN_CODE_ERROR);
    ::remove(m_sMain.c_str());
    // Stop the retry at release from succeeding, then look at what the files give.
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::rename> sFault(1, EIO, -1, 0);
        // The release reports success even though its save fails. The blocked rename leaves the
        // ".new" file as the one copy of the tree.
        ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    // A tree taken from ".new" counts as loaded from a file, not as a new one.
    EXPECT_EQ(CM_un8LoadState(), CM_LOAD_STATE_FILE);
    EXPECT_EQ(sDump(CM_hRootTag()), "Config{KRA{Step=newer;};}");
}

TEST_F(CmTest, ALinkPlantedAtTheNewFileIsNotFollowed)
{
    TempDir sElsewhere;
    const std::string sVictim = sElsewhere.sFile("victim");
    ASSERT_TRUE(bWriteFile(sVictim, "precious"));
    // The link is in place before the start, so the first save already meets it.
    ASSERT_EQ(symlink(sVictim.c_str(), m_sNew.c_str()), 0);
    ASSERT_EQ(eStart(), KRA_RETURN_CODE_SUCCESS);
    vSetText(hPath({"KRA", "Safe"}), "yes");
    // A save first removes whatever has the ".new" name, which deletes the link and not its
    // target, and then opens a file of its own. Writing through the link would have replaced
    // "precious" with the tree.
    ASSERT_EQ(CM_eSave(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReadFile(sVictim), "precious");
    EXPECT_EQ(sReload(), "Config{KRA{Safe=yes;};}");
}

} // namespace
