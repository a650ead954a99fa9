// IMAGE objects: creation through a format interface (with each way it can fail leaving nothing
// behind), the file name and existence check, reference counting, properties and the background
// palette, whose entry count comes from broadcast data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/kra_image.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::TempDir;

// ---------------------------------------------------------------------------------------------
// A test format: "<path>/img<id>.png", with a background and a caption
// ---------------------------------------------------------------------------------------------

struct TestData
{
    uint32_t un32Id;                     // image id
    IMAGE_BACKGROUND_STRUCT sBackground; // background record handed out
    STRING_OBJECT hCaption;              // caption, or null
    // Points at the counter in gsKnobs, outside the format's own data, so a test can still read
    // the count after the image and its data are gone.
    uint32_t* pun32Releases;             // counts release calls
};

// Passed to IMAGE_hCreate as the opaque argument. bInit copies both fields, but the copy of the
// background is shallow: the palette pointer inside it still refers to the caller's bytes, which
// must outlive the image.
struct TestArgument
{
    uint32_t un32Id;                     // image id
    IMAGE_BACKGROUND_STRUCT sBackground; // background
};

// Knobs for the failure paths.
struct Knobs
{
    bool bInitFails = false;
    bool bCheckFails = false;
    bool bSizeFails = false;
    bool bBuildFails = false;
    bool bUnterminated = false; // the build fills the whole buffer without a terminator
    // Any value other than success is returned by eGet as it is, before the value record is
    // touched.
    KRA_RETURN_CODE_ENUM eGetResult = KRA_RETURN_CODE_SUCCESS;
    // Records which internal property eGet was last asked for, which is how the tests see what a
    // public property was mapped to.
    uint32_t eLastProperty = IMAGE_PROPERTY_INTERNAL_INVALID;
    uint32_t un32Releases = 0;
};
// The callbacks get no test context, so their switches and the release count live in one global.
// Assigning a fresh Knobs{} turns the failures off and sets the count back to 0.
Knobs gsKnobs;

// Fills the format data from the argument. A refusal comes before the caption is created, so a
// failed init leaves nothing for vRelease to undo, and the creation test expects no release call
// in that case.
BOOLEAN bInit(IMAGE_OBJECT, void* pvData, const void* pvArgument)
{
    if (gsKnobs.bInitFails || (pvArgument == nullptr))
    {
        return FALSE;
    }
    const TestArgument* psArg = static_cast<const TestArgument*>(pvArgument);
    TestData* psData = static_cast<TestData*>(pvData);
    psData->un32Id = psArg->un32Id;
    psData->sBackground = psArg->sBackground;
    // The caption is an object of its own, separate from the data block. vRelease has to destroy
    // it, or the block count compared in the creation test would not return to its old value.
    psData->hCaption = STRING_hCreateConst("caption", strlen("caption"));
    psData->pun32Releases = &gsKnobs.un32Releases;
    return TRUE;
}
// Refusing here makes the creation fail after bInit has succeeded, so the data must still be
// released once.
BOOLEAN bCheck(IMAGE_OBJECT, void*)
{
    return gsKnobs.bCheckFails ? FALSE : TRUE;
}
// Undoes bInit: destroys the caption, then counts the call through the pointer stored in the data.
// The tests use that count to prove that release runs once per successful init.
void vRelease(IMAGE_OBJECT, void* pvData)
{
    TestData* psData = static_cast<TestData*>(pvData);
    STRING_vDestroyInternal(psData->hCaption);
    psData->hCaption = nullptr;
    ++*psData->pun32Releases;
}
// Shared by bSize and bBuild, so the size announced and the text written agree. With path "/t" and
// id 7 the name is "/t/img7.png": 11 characters, so bSize answers 12 with the terminator.
std::string sName(const char* pacPath, const void* pvData)
{
    const uint32_t un32Id = (pvData != nullptr) ? static_cast<const TestData*>(pvData)->un32Id : 0;
    return std::string(pacPath) + "/img" + std::to_string(un32Id) + ".png";
}
BOOLEAN bSize(IMAGE_OBJECT, const char* pacPath, void* pvData, size_t* ptSize)
{
    // On refusal *ptSize stays unwritten, so the caller must not use it.
    if (gsKnobs.bSizeFails)
    {
        return FALSE;
    }
    *ptSize = sName(pacPath, pvData).size() + 1;
    return TRUE;
}
BOOLEAN bBuild(IMAGE_OBJECT, const char* pacPath, void* pvData, char* pacBuffer, size_t tSize)
{
    if (gsKnobs.bBuildFails)
    {
        return FALSE;
    }
    // Reports success although no zero byte was written. The caller therefore has to look for the
    // terminator itself before it treats the buffer as a string.
    if (gsKnobs.bUnterminated)
    {
        memset(pacBuffer, 'x', tSize);
        return TRUE;
    }
    const std::string sText = sName(pacPath, pvData);
    // The text and its terminator must both fit; a smaller buffer is refused rather than given a
    // shortened name.
    if (sText.size() + 1 > tSize)
    {
        return FALSE;
    }
    memcpy(pacBuffer, sText.c_str(), sText.size() + 1);
    return TRUE;
}
KRA_RETURN_CODE_ENUM eGet(IMAGE_OBJECT, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, void* pvData,
                          IMAGE_PROPERTY_VALUE_STRUCT* psValue)
{
    // Stored before the failure switch is looked at, so the mapping can be checked even when the
    // call is made to fail.
    gsKnobs.eLastProperty = eProperty;
    if (gsKnobs.eGetResult != KRA_RETURN_CODE_SUCCESS)
    {
        return gsKnobs.eGetResult;
    }
    TestData* psData = static_cast<TestData*>(pvData);
    switch (eProperty)
    {
    case IMAGE_PROPERTY_INTERNAL_WIDTH:
        psValue->eType = IMAGE_PROPERTY_TYPE_UINT;
        psValue->uValue.un32Value = 320;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_ID:
        psValue->eType = IMAGE_PROPERTY_TYPE_UINT;
        psValue->uValue.un32Value = psData->un32Id;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_CAPTION:
        psValue->eType = IMAGE_PROPERTY_TYPE_STRING;
        // Hands out the handle held in the data, not a copy. It stays owned by the image and is
        // destroyed by vRelease.
        psValue->uValue.hString = psData->hCaption;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_BACKGROUND:
        psValue->eType = IMAGE_PROPERTY_TYPE_BACKGROUND;
        // Points into the format data, so the pointer is good only while the image lives.
        psValue->uValue.psBackground = &psData->sBackground;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_HEIGHT:
        // Success with an unknown type, and the value itself is left unwritten. The caller has to
        // decide from the type that there is nothing to take over.
        psValue->eType = 9; // a kind the module does not know
        return KRA_RETURN_CODE_SUCCESS;
    default:
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
}
// Only the id can be set. Other properties are refused before *pbChanged is written, so in that
// case the flag keeps what the caller put there. On the accepted path pbChanged must point to a
// flag.
KRA_RETURN_CODE_ENUM eSet(IMAGE_OBJECT, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, void* pvData,
                          IMAGE_PROPERTY_VALUE_STRUCT sValue, BOOLEAN* pbChanged)
{
    if (eProperty != IMAGE_PROPERTY_INTERNAL_ID)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    TestData* psData = static_cast<TestData*>(pvData);
    *pbChanged = (psData->un32Id != sValue.uValue.un32Value) ? TRUE : FALSE;
    // Stored after the comparison, which needs the old id. Setting 9 over 7 reports a change;
    // setting 9 once more reports none.
    psData->un32Id = sValue.uValue.un32Value;
    return KRA_RETURN_CODE_SUCCESS;
}

// The entries are positional and must keep the interface's order: data size, init, check, release,
// size, build, get, set. The data size is what makes pvData large enough for the casts to
// TestData.
constexpr IMAGE_FORMAT_INTERFACE_STRUCT TEST_FORMAT = {
    sizeof(TestData), bInit, bCheck, vRelease, bSize, bBuild, eGet, eSet,
};

// A format without data, without a get or set operation.
BOOLEAN bSizePlain(IMAGE_OBJECT, const char* pacPath, void*, size_t* ptSize)
{
    *ptSize = strlen(pacPath) + 1;
    return TRUE;
}
BOOLEAN bBuildPlain(IMAGE_OBJECT, const char* pacPath, void*, char* pacBuffer, size_t tSize)
{
    // The path itself is the name. bSizePlain asked for its length plus one, so it fits
    // completely, and snprintf adds the terminator.
    snprintf(pacBuffer, tSize, "%s", pacPath);
    return TRUE;
}
// With a data size of 0 there is nothing to fill, so init and release may be absent. The size and
// build operations are still needed: the creation test expects a format lacking either one to be
// refused.
constexpr IMAGE_FORMAT_INTERFACE_STRUCT PLAIN_FORMAT = {
    0, nullptr, nullptr, nullptr, bSizePlain, bBuildPlain, nullptr, nullptr,
};

// Named memory blocks in use: library objects are named blocks, so a refused creation that leaves
// nothing behind leaves the count as it was.
uint32_t un32Blocks()
{
    uint32_t un32Named = 0;
    // Only the first figure is wanted, so the other outputs are null. EXPECT is used because the
    // ASSERT macros return without a value and cannot stand in a function that returns one.
    EXPECT_TRUE(OSAL_bMemoryUsage(&un32Named, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
    return un32Named;
}

// Nine bytes are three colour entries of three bytes. The array is static, so the shallow pointer
// copied by bInit stays good, and a test can compare the returned pointer with it.
const uint8_t gaun8Palette[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// There is no TearDown, so each test destroys the images it creates. m_sArg may be changed before
// hMake; an existing image keeps the id and record that bInit copied.
class ImageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // The global outlives a test, so switches and counts left by an earlier one must be
        // cleared here.
        gsKnobs = Knobs{};
        m_sArg.un32Id = 7;
        // In order: colour present, red, green, blue, bitmap present, entry count, palette bytes.
        m_sArg.sBackground = {1, 0x10, 0x20, 0x30, 1, 3, gaun8Palette};
    }
    // Creates an image without an owner from the current m_sArg. By default the named file need
    // not exist, so most tests run without writing one.
    IMAGE_OBJECT hMake(uint8_t un8FileRequired = 0)
    {
        return IMAGE_hCreate(nullptr, m_cDir.sPath().c_str(), IMAGE_FORMAT_PNG, &TEST_FORMAT, &m_sArg,
                             un8FileRequired);
    }

    TempDir m_cDir;
    TestArgument m_sArg = {};
};

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, CreationGivesFormatFileNameAndOneReference)
{
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    EXPECT_EQ(IMAGE_eFormat(hImage), IMAGE_FORMAT_PNG);
    // The same query through the IMAGE function table must agree with the plain function.
    EXPECT_EQ(IMAGE.eFormat(hImage), IMAGE_FORMAT_PNG);
    const std::string sExpected = m_cDir.sPath() + "/img7.png";
    EXPECT_STREQ(STRING_pacCStr(IMAGE_hFileName(hImage)), sExpected.c_str());
    // The STRING is the name itself, not the buffer with its terminator.
    EXPECT_EQ(STRING_tSize(IMAGE_hFileName(hImage)), sExpected.size());
    EXPECT_EQ(IMAGE_un32References(hImage), 1u);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(gsKnobs.un32Releases, 1u);
    // The handle is stale from here on. Queries must answer with their invalid values instead of
    // reading the destroyed image.
    EXPECT_EQ(IMAGE_eFormat(hImage), IMAGE_INVALID_FORMAT);
    EXPECT_EQ(IMAGE_hFileName(hImage), nullptr);
}

TEST_F(ImageTest, RefusedCreationsLeaveNothingBehind)
{
    // Asks for a data block but has no init to fill it, which must be refused. It does name
    // vRelease, so the expected count of 0 also shows that release is not run on unfilled data.
    constexpr IMAGE_FORMAT_INTERFACE_STRUCT NO_INIT = {sizeof(TestData), nullptr, nullptr, vRelease, bSize,
                                                       bBuild,           nullptr, nullptr};
    // This format and the next have no data, so the missing operation is what each refusal is
    // about.
    constexpr IMAGE_FORMAT_INTERFACE_STRUCT NO_SIZE = {0,       nullptr,     nullptr, nullptr,
                                                       nullptr, bBuildPlain, nullptr, nullptr};
    constexpr IMAGE_FORMAT_INTERFACE_STRUCT NO_BUILD = {0,          nullptr, nullptr, nullptr,
                                                        bSizePlain, nullptr, nullptr, nullptr};
    struct Case
    {
        const char* pacName;                           // what fails
        const IMAGE_FORMAT_INTERFACE_STRUCT* psFormat; // format used
        bool bNullPath;                                // no path given
        // A plain function pointer is enough, because the lambdas capture nothing and change only
        // gsKnobs.
        void (*vArm)();                                // sets the knob
        uint32_t un32Releases;                         // release calls expected
    };
    const Case asCases[] = {
        {"null path", &TEST_FORMAT, true, [] {}, 0},
        {"null interface", nullptr, false, [] {}, 0},
        {"data without init", &NO_INIT, false, [] {}, 0},
        {"no size operation", &NO_SIZE, false, [] {}, 0},
        {"no build operation", &NO_BUILD, false, [] {}, 0},
        {"init refuses", &TEST_FORMAT, false, [] { gsKnobs.bInitFails = true; }, 0},
        {"size refuses", &TEST_FORMAT, false, [] { gsKnobs.bSizeFails = true; }, 1},
        {"build refuses", &TEST_FORMAT, false, [] { gsKnobs.bBuildFails = true; }, 1},
        {"name without terminator", &TEST_FORMAT, false, [] { gsKnobs.bUnterminated = true; }, 1},
        {"check refuses", &TEST_FORMAT, false, [] { gsKnobs.bCheckFails = true; }, 1},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // Must come before vArm: it clears the previous case's switch and the release count, and
        // would wipe the new switch if it came after.
        gsKnobs = Knobs{};
        sCase.vArm();
        // Taken afresh for each case, directly before the creation, so the comparison covers that
        // one call.
        const uint32_t un32Before = un32Blocks();
        IMAGE_OBJECT hImage = IMAGE_hCreate(nullptr, sCase.bNullPath ? nullptr : m_cDir.sPath().c_str(),
                                            IMAGE_FORMAT_JPEG, sCase.psFormat, &m_sArg, 0);
        EXPECT_EQ(hImage, nullptr);
        EXPECT_EQ(un32Blocks(), un32Before);
        // The format's release runs exactly when its init had succeeded.
        EXPECT_EQ(gsKnobs.un32Releases, sCase.un32Releases);
    }
}

TEST_F(ImageTest, RequiredFileMustExistAndBeNoDirectory)
{
    // Not there: refused with the flag, accepted without it.
    EXPECT_EQ(hMake(IMAGE_FILE_REQUIRED), nullptr);
    IMAGE_OBJECT hLoose = hMake(0);
    ASSERT_NE(hLoose, nullptr);
    IMAGE_vDestroy(hLoose);
    // Any flag other than exactly 1 does not ask for the file.
    IMAGE_OBJECT hOther = hMake(2);
    ASSERT_NE(hOther, nullptr);
    IMAGE_vDestroy(hOther);

    // A directory under the name is refused.
    const std::string sName = m_cDir.sFile("img7.png");
    // The name now exists on disk, so an existence check alone would accept it. The refusal shows
    // that the kind of entry is looked at too.
    ASSERT_EQ(mkdir(sName.c_str(), 0700), 0);
    EXPECT_EQ(hMake(IMAGE_FILE_REQUIRED), nullptr);
    // The directory has to go before a regular file can be written under the same name.
    ASSERT_EQ(rmdir(sName.c_str()), 0);

    // A real file is accepted.
    ASSERT_TRUE(cfg_test::bWriteFile(sName, "png"));
    IMAGE_OBJECT hImage = hMake(IMAGE_FILE_REQUIRED);
    ASSERT_NE(hImage, nullptr);
    IMAGE_vDestroy(hImage);
}

TEST_F(ImageTest, ImageUnderAnOwnerIsItsChild)
{
    // The owner is created holding its own lock, so the image is created and destroyed under that
    // lock. It is unlocked below, before the owner itself is destroyed.
    KRA_OBJECT hOwner = KRAO_hCreate("owner", 8, nullptr, KRAO_OWN_LOCK);
    ASSERT_NE(hOwner, nullptr);
    IMAGE_OBJECT hImage =
        IMAGE_hCreate(hOwner, m_cDir.sPath().c_str(), IMAGE_FORMAT_BMP, &TEST_FORMAT, &m_sArg, 0);
    ASSERT_NE(hImage, nullptr);
    EXPECT_EQ(KRAO_hParent(hImage), hOwner);
    EXPECT_EQ(KRAO_un32ChildCount(hOwner), 1u);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(KRAO_un32ChildCount(hOwner), 0u);
    KRAO_vUnlock(hOwner);
    KRAO_vDestroy(hOwner);
}

// ---------------------------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, EveryReferenceNeedsItsDestroy)
{
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    // Adding a reference returns the same handle and raises the count to 2. The first destroy then
    // only lowers the count: no release, and the image still answers. The second one runs the
    // release.
    EXPECT_EQ(IMAGE_hAddReference(hImage), hImage);
    EXPECT_EQ(IMAGE_un32References(hImage), 2u);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(gsKnobs.un32Releases, 0u);
    EXPECT_EQ(IMAGE_eFormat(hImage), IMAGE_FORMAT_PNG);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(gsKnobs.un32Releases, 1u);
    // Stale and null handles are ignored.
    EXPECT_EQ(IMAGE_hAddReference(hImage), nullptr);
    // Destroying a stale handle must not run the release again, which is why the count is still 1
    // at the end.
    IMAGE_vDestroy(hImage);
    IMAGE_vDestroy(nullptr);
    EXPECT_EQ(gsKnobs.un32Releases, 1u);
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, PublicPropertiesMapOntoInternalOnes)
{
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};

    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_WIDTH, &sValue), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(gsKnobs.eLastProperty, IMAGE_PROPERTY_INTERNAL_WIDTH);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_UINT);
    EXPECT_EQ(sValue.uValue.un32Value, 320u);

    EXPECT_EQ(IMAGE.eProperty(hImage, IMAGE_PROPERTY_CAPTION, &sValue), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(gsKnobs.eLastProperty, IMAGE_PROPERTY_INTERNAL_CAPTION);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_STRING);
    EXPECT_STREQ(STRING_pacCStr(sValue.uValue.hString), "caption");

    // A kind the module does not know leaves the record alone.
    sValue = {IMAGE_PROPERTY_TYPE_UINT, {55}};
    // HEIGHT takes eGet's unknown-type branch. The success is passed on, but the 55 put in
    // beforehand must still be there.
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_HEIGHT, &sValue), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.uValue.un32Value, 55u);

    // Refusals.
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_MAX + 1, &sValue), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_WIDTH, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // The format's own failure code must reach the caller unchanged.
    gsKnobs.eGetResult = KRA_RETURN_CODE_BUSY;
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_WIDTH, &sValue), KRA_RETURN_CODE_BUSY);
    IMAGE_vDestroy(hImage);
    // The BUSY switch is still set, so an answer from the format would be BUSY. Getting
    // INVALID_OBJECT shows that the handle is checked first.
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_WIDTH, &sValue), KRA_RETURN_CODE_INVALID_OBJECT);
}

TEST_F(ImageTest, InternalPropertiesGoToTheFormat)
{
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.uValue.un32Value, 7u);
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_INVALID, &sValue),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);

    BOOLEAN bChanged = TRUE;
    IMAGE_PROPERTY_VALUE_STRUCT sNew = {IMAGE_PROPERTY_TYPE_UINT, {9}};
    // The id goes from 7 to 9, so the flag is TRUE. The second call writes 9 over 9 and must bring
    // it back to FALSE.
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, sNew, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, TRUE);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, sNew, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, FALSE);
    // The change flag is optional for callers, although eSet writes through its pointer
    // unconditionally; the module must cope with null before it calls the format.
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, sNew, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    // The flag is cleared before anything is refused.
    bChanged = TRUE;
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_INVALID, sNew, &bChanged),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(bChanged, FALSE);
    // This property is valid, so the request reaches eSet and it is the format's refusal that
    // comes back.
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, sNew, &bChanged),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, sNew, &bChanged),
              KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sValue),
              KRA_RETURN_CODE_INVALID_OBJECT);
}

TEST_F(ImageTest, FormatWithoutPropertyOperationsAnswersNotSupported)
{
    // No data, so no argument is needed. The file is not required either, and the path need not
    // exist.
    IMAGE_OBJECT hImage =
        IMAGE_hCreate(nullptr, "/tmp/plain.raw", IMAGE_FORMAT_RAW, &PLAIN_FORMAT, nullptr, 0);
    ASSERT_NE(hImage, nullptr);
    EXPECT_STREQ(STRING_pacCStr(IMAGE_hFileName(hImage)), "/tmp/plain.raw");
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};
    uint8_t un8Colour = 0;
    uint8_t un8Bitmap = 0;
    uint32_t un32Count = 0;
    uint8_t aun8Rgb[IMAGE_COLOUR_BYTES] = {};
    uint8_t aun8Buffer[16] = {};
    EXPECT_EQ(IMAGE_eProperty(hImage, IMAGE_PROPERTY_WIDTH, &sValue), KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sValue),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, sValue, nullptr),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    // The background is fetched through the format's get operation, so without one this call gives
    // the same code, while the two palette calls below can only answer FALSE and null.
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(IMAGE_bBackgroundPalette(hImage, aun8Buffer, sizeof(aun8Buffer)), FALSE);
    EXPECT_EQ(IMAGE_pvBackgroundPalette(hImage), nullptr);
    IMAGE_vDestroy(hImage);
}

// ---------------------------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, BackgroundIsReadThroughItsOwnCall)
{
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    // The internal property hands out the record itself.
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};
    EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_BACKGROUND, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_BACKGROUND);

    // The outputs start at 0 and the expected values are not 0, so each match shows that the call
    // wrote that output.
    uint8_t un8Colour = 0;
    uint8_t un8Bitmap = 0;
    uint32_t un32Count = 0;
    uint8_t aun8Rgb[IMAGE_COLOUR_BYTES] = {};
    EXPECT_EQ(IMAGE.eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Colour, 1);
    EXPECT_EQ(un8Bitmap, 1);
    EXPECT_EQ(un32Count, 3u);
    EXPECT_EQ(aun8Rgb[0], 0x10);
    EXPECT_EQ(aun8Rgb[1], 0x20);
    EXPECT_EQ(aun8Rgb[2], 0x30);
    // Pointer equality: the palette is handed out in place, not copied, so it lives only as long
    // as the bytes given at creation.
    EXPECT_EQ(IMAGE_pvBackgroundPalette(hImage), gaun8Palette);

    // Any null output is refused.
    EXPECT_EQ(IMAGE_eBackground(hImage, nullptr, &un8Bitmap, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, nullptr, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, nullptr, aun8Rgb),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    gsKnobs.eGetResult = KRA_RETURN_CODE_BUSY;
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, aun8Rgb), KRA_RETURN_CODE_BUSY);
    // This call has no return code, so a failing get shows up as a null palette.
    EXPECT_EQ(IMAGE_pvBackgroundPalette(hImage), nullptr);
    IMAGE_vDestroy(hImage);
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_INVALID_OBJECT);
}

TEST_F(ImageTest, AbsentColourAndBitmapLeaveTheCallersBytes)
{
    // Both presence flags are 0 while the colour bytes and the count hold values. The flags must
    // decide, not the values behind them.
    m_sArg.sBackground = {0, 0x10, 0x20, 0x30, 0, 99, nullptr};
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    // The two flags start at 7 to show that they are written as 0. The count and the colour start
    // with marker values that must survive, because there is nothing to report for them.
    uint8_t un8Colour = 7;
    uint8_t un8Bitmap = 7;
    uint32_t un32Count = 1234;
    uint8_t aun8Rgb[IMAGE_COLOUR_BYTES] = {0xaa, 0xbb, 0xcc};
    EXPECT_EQ(IMAGE_eBackground(hImage, &un8Colour, &un8Bitmap, &un32Count, aun8Rgb),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Colour, 0);
    EXPECT_EQ(un8Bitmap, 0);
    EXPECT_EQ(un32Count, 1234u);
    EXPECT_EQ(aun8Rgb[0], 0xaa);
    EXPECT_EQ(aun8Rgb[1], 0xbb);
    EXPECT_EQ(aun8Rgb[2], 0xcc);
    uint8_t aun8Buffer[IMAGE_COLOUR_BYTES * 4] = {};
    EXPECT_EQ(IMAGE_bBackgroundPalette(hImage, aun8Buffer, sizeof(aun8Buffer)), FALSE);
    IMAGE_vDestroy(hImage);
}

// The palette's entry count comes from broadcast data: a count that does not fit the caller's
// buffer is refused and nothing is written, whatever its size.
TEST_F(ImageTest, PaletteCopyIsBoundedByTheCallersBuffer)
{
    struct Case
    {
        const char* pacName;        // what is tried
        uint32_t un32Entries;       // the count the broadcast claims
        const uint8_t* pun8Palette; // the bytes behind it
        size_t tBuffer;             // the caller's buffer size
        BOOLEAN bCopied;            // expected result
    };
    // The bytes needed are the entries times 3. Three entries need 9, so 8 is refused. 0x55555556
    // times 3 is 0x100000002, which cut to 32 bits is 2 and would seem to fit in 12, so the size
    // test must not wrap. An empty palette copies nothing and succeeds even with null bytes, but a
    // count of 2 with no bytes behind it is refused.
    const Case asCases[] = {
        {"exact fit", 3, gaun8Palette, 9, TRUE},
        {"larger buffer", 3, gaun8Palette, 12, TRUE},
        {"one byte short", 3, gaun8Palette, 8, FALSE},
        {"count far beyond", 0x10000000u, gaun8Palette, 12, FALSE},
        {"count that wraps in 32 bits", 0x55555556u, gaun8Palette, 12, FALSE},
        {"largest count", UINT32_MAX, gaun8Palette, 12, FALSE},
        {"empty palette", 0, nullptr, 12, TRUE},
        {"count without bytes", 2, nullptr, 12, FALSE},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // Set before hMake, since bInit copies the record at creation. The bitmap flag is 1 in
        // each case, so the count, the bytes and the buffer size decide the result.
        m_sArg.sBackground = {0, 0, 0, 0, 1, sCase.un32Entries, sCase.pun8Palette};
        IMAGE_OBJECT hImage = hMake();
        ASSERT_NE(hImage, nullptr);
        // A guard byte after the buffer shows any overrun.
        std::vector<uint8_t> aun8Buffer(sCase.tBuffer + 1, 0xee);
        EXPECT_EQ(IMAGE.bBackgroundPalette(hImage, aun8Buffer.data(), sCase.tBuffer), sCase.bCopied);
        // Checked for refused and accepted cases alike: the call is told tBuffer bytes, and the
        // byte after them must keep its fill value.
        EXPECT_EQ(aun8Buffer[sCase.tBuffer], 0xee);
        if (sCase.bCopied == TRUE)
        {
            // Reached only for counts of 3 and 0, so the product is small. For 0 entries the
            // comparison covers no bytes and holds.
            EXPECT_EQ(memcmp(aun8Buffer.data(), gaun8Palette, sCase.un32Entries * IMAGE_COLOUR_BYTES), 0);
        }
        else
        {
            // A refusal must come before the first byte is written, so the whole buffer still
            // holds its fill value; a partial copy would show here.
            for (size_t tIndex = 0; tIndex < sCase.tBuffer; ++tIndex)
            {
                EXPECT_EQ(aun8Buffer[tIndex], 0xee);
            }
        }
        IMAGE_vDestroy(hImage);
    }
    IMAGE_OBJECT hImage = hMake();
    ASSERT_NE(hImage, nullptr);
    // A null buffer must be refused even when the size given with it is large enough.
    EXPECT_EQ(IMAGE_bBackgroundPalette(hImage, nullptr, 100), FALSE);
    IMAGE_vDestroy(hImage);
    uint8_t aun8Buffer[16] = {};
    // The handle is stale here, and the answer must be FALSE, as for the other refusals.
    EXPECT_EQ(IMAGE_bBackgroundPalette(hImage, aun8Buffer, sizeof(aun8Buffer)), FALSE);
}

} // namespace
