// Art objects and their images: file names, properties, the update mask and count, shared
// references between copies, and what a missing file or a stale handle gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "dataservices/art/artimg.h"
#include "dataservices/art/artobj.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"

namespace
{

// Gives each test a fresh directory for image files and an owner object to create images and art
// objects under. The helpers fill input structures and read results back. googletest builds a new
// fixture object for every test, so no files or handles carry over from one test to the next.
class ArtObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but googletest still runs TearDown.
        ASSERT_TRUE(ds_kit::StartOsal());
        m_pDir = std::make_unique<ds_kit::TempDir>();
        // The trailing slash matters: file names are appended straight to this string, both here
        // and in the names the tests expect.
        m_sDir = m_pDir->path() + "/";
        m_hOwner = KRAO_hCreate("ArtTestOwner", 8, nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hOwner, nullptr);
    }
    void TearDown() override
    {
        // The owner is unlocked and destroyed before the directory goes, so the files outlive
        // whatever still hangs under the owner. Tests destroy their own images and art objects
        // before they reach this point.
        KRAO_vUnlock(m_hOwner);
        KRAO_vDestroy(m_hOwner);
        m_pDir.reset();
    }

    // Writes an image file of the given name (bytes differ by tag so sizes can change).
    void write(const std::string& sName, size_t tExtra = 0) const
    {
        // Opening for output truncates, so a second call with the same name replaces the file
        // instead of appending to it. Binary mode keeps the image bytes untranslated. The stream
        // closes on return, so the whole file can be read by the next call in the test.
        std::ofstream sFile(m_sDir + sName, std::ios::binary);
        const auto& rImage = ds_kit::FixtureImage();
        sFile.write(reinterpret_cast<const char*>(rImage.data()),
                    static_cast<std::streamsize>(rImage.size()));
        // With tExtra = 9 the file ends up nine bytes longer than the fixture image, which makes a
        // rewritten file differ from the first one.
        for (size_t i = 0; i < tExtra; i++)
        {
            sFile.put('x');
        }
    }

    // Only the image type and the alternate flag vary between tests. The version 4 set here is the
    // value the copy test later reads back from the stored association.
    static ART_ASSOCIATION_STRUCT association(uint8_t un8Type, uint8_t bAlternate = 0)
    {
        ART_ASSOCIATION_STRUCT s{};
        s.bAlternate = bAlternate;
        s.un16Source = 7;
        s.un8ImageType = un8Type;
        s.un8AssocVersion = 4;
        s.bConfirmed = 1;
        s.bHighPriority = 1;
        return s;
    }
    // Code type 0 leads to a .png name and 1 to a .jpg name. A nonzero bSecondary asks for the
    // companion image too, so type 0 with the flag set also needs the T01 file of the same id.
    static ART_IMAGE_ATTRIBUTES_STRUCT attributes(uint16_t un16Id, uint16_t un16Version, uint8_t un8Type,
                                                  uint8_t un8Code = 0, uint8_t bSecondary = 0)
    {
        ART_IMAGE_ATTRIBUTES_STRUCT s{};
        s.un16ImageId = un16Id;
        s.un16ImageVersion = un16Version;
        s.un8ImageType = un8Type;
        s.un8CodeType = un8Code;
        s.bSecondaryPresent = bSecondary;
        return s;
    }
    static std::string name(IMAGE_OBJECT hImage)
    {
        const char* pac = STRING_pacCStr(IMAGE_hFileName(hImage));
        // Building a std::string from a null pointer is undefined, so a missing name becomes an
        // empty string and the comparison in the test fails normally.
        return (pac != nullptr) ? pac : "";
    }
    // Reads the integer member of the union without looking at eType, so use it for numeric
    // properties only. The check is EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    static uint32_t number(IMAGE_OBJECT hImage, uint32_t eProperty)
    {
        IMAGE_PROPERTY_VALUE_STRUCT s{};
        EXPECT_EQ(IMAGE_eGetInternalProperty(hImage, eProperty, &s), KRA_RETURN_CODE_SUCCESS);
        return s.uValue.un32Value;
    }

    std::unique_ptr<ds_kit::TempDir> m_pDir;
    std::string m_sDir;
    // Stays null until SetUp has created it.
    KRA_OBJECT m_hOwner = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------------------------

TEST_F(ArtObjectTest, FileNamesFollowImageTypeAndFormat)
{
    struct CASE
    {
        uint32_t un32Type;         // image type
        IMAGE_FORMAT_ENUM eFormat; // IMAGE format (code type)
        uint16_t un16Id;           // image id
        uint16_t un16Version;      // image version
        // A null name also decides the flow: no file is written, and creation is expected to
        // return null.
        const char* pacName;       // the file name, or null for none
    };
    // Types 0 to 2 give I, the id in five decimal digits, T and the type in two: 0x205 is 517,
    // hence I00517T00, and the version does not show. Type 3 gives A, the id in four digits, V and
    // the version in three: 517 and 3 make A0517V003. Type 4 and the BMP format have no name.
    const CASE aCases[] = {
        {0, IMAGE_FORMAT_PNG, 0x205, 0x8300, "I00517T00.png"},
        {0, IMAGE_FORMAT_JPEG, 0x205, 0x8300, "I00517T00.jpg"},
        {1, IMAGE_FORMAT_PNG, 0x205, 0x8300, "I00517T01.png"},
        {2, IMAGE_FORMAT_JPEG, 12, 1, "I00012T02.jpg"},
        {3, IMAGE_FORMAT_JPEG, 517, 3, "A0517V003.jpg"},
        {4, IMAGE_FORMAT_PNG, 1, 1, nullptr},
        {0, IMAGE_FORMAT_BMP, 1, 1, nullptr},
    };
    for (const CASE& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName != nullptr ? rCase.pacName : "no name");
        ART_IMAGE_DATA_STRUCT sData{};
        sData.un16ImageId = rCase.un16Id;
        sData.un16ImageVersion = rCase.un16Version;
        sData.un32ImageType = rCase.un32Type;
        if (rCase.pacName != nullptr)
        {
            // The file has to exist before IMAGE_hCreate runs, since creation is asked for with
            // IMAGE_FILE_REQUIRED.
            write(rCase.pacName);
        }
        IMAGE_OBJECT hImage =
            IMAGE_hCreate(m_hOwner, m_sDir.c_str(), rCase.eFormat, &ARTIMG, &sData, IMAGE_FILE_REQUIRED);
        if (rCase.pacName == nullptr)
        {
            EXPECT_EQ(hImage, nullptr);
            // The checks below need a live image, so a refused case ends here.
            continue;
        }
        ASSERT_NE(hImage, nullptr);
        EXPECT_EQ(name(hImage), m_sDir + rCase.pacName);
        size_t tLength = 0;
        EXPECT_EQ(ARTIMG_bFileNameLength(hImage, m_sDir.c_str(), &sData, &tLength), TRUE);
        // The length counts the directory as well as the name, and album names use a different
        // extra from the other types.
        EXPECT_EQ(tLength, m_sDir.size() +
                               (rCase.un32Type == 3 ? ARTIMG_ALBUM_NAME_EXTRA : ARTIMG_CHANNEL_NAME_EXTRA));
        // The bare name I00517T00.png already has 13 characters, so eight bytes are too few
        // however short the directory is.
        char acSmall[8];
        EXPECT_EQ(ARTIMG_bFileName(hImage, m_sDir.c_str(), &sData, acSmall, sizeof(acSmall)), FALSE)
            << "a buffer too small is refused";
        IMAGE_vDestroy(hImage);
    }
}

// Reads and sets properties mostly through the IMAGE layer, and calls the ARTIMG functions
// directly where a null argument or an unsupported property has to reach them.
TEST_F(ArtObjectTest, PropertiesOfAnArtImage)
{
    write("I00517T00.png");
    ART_IMAGE_DATA_STRUCT sData{};
    sData.un16ImageId = 0x205;
    sData.un16ImageVersion = 0x0301;
    sData.sBackground.un8ColourPresent = 1;
    sData.sBackground.un8Red = 0x10;
    IMAGE_OBJECT hImage = IMAGE_hCreate(m_hOwner, m_sDir.c_str(), IMAGE_FORMAT_PNG, &ARTIMG, &sData, 1);
    ASSERT_NE(hImage, nullptr);

    IMAGE_PROPERTY_VALUE_STRUCT sValue{};
    // Fatal, because the lines below read the union member that this call fills in.
    ASSERT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_UINT);
    EXPECT_EQ(sValue.uValue.un32Value, 0x205u);
    EXPECT_EQ(number(hImage, IMAGE_PROPERTY_INTERNAL_VERSION), 0x0301u);
    ASSERT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_BACKGROUND, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_BACKGROUND);
    // The background comes back as a pointer, not a copy in the union, so the call has to succeed
    // before it is followed.
    EXPECT_EQ(sValue.uValue.psBackground->un8Red, 0x10);
    ASSERT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sValue.eType, IMAGE_PROPERTY_TYPE_STRING);
    // A caption that was never set is not an error: the call succeeds and hands out a null string.
    EXPECT_EQ(sValue.uValue.hString, nullptr);

    // Properties the format does not know, and missing arguments, leave the output alone.
    sValue.eType = 77;
    EXPECT_EQ(ARTIMG_eGetProperty(hImage, IMAGE_PROPERTY_INTERNAL_WIDTH, &sData, &sValue),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(ARTIMG_eGetProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sData, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(ARTIMG_eGetProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, nullptr, &sValue),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(sValue.eType, 77u);

    // Setting: a new value changes, the same one does not; an equal caption is no change.
    IMAGE_PROPERTY_VALUE_STRUCT sSet{};
    // Starts as TRUE so that the FALSE expected below must have been written by the setter.
    BOOLEAN bChanged = TRUE;
    // This is the version the image was created with, so setting it must report no change.
    sSet.uValue.un32Value = 0x0301;
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, FALSE);
    sSet.uValue.un32Value = 0x0302;
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, TRUE);
    EXPECT_EQ(number(hImage, IMAGE_PROPERTY_INTERNAL_VERSION), 0x0302u);

    sSet.eType = IMAGE_PROPERTY_TYPE_STRING;
    sSet.uValue.hString = STRING_hCreate("Blue Train", 0);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, TRUE);
    // A separate string with the same text shows that captions are compared by content, not by
    // handle.
    sSet.uValue.hString = STRING_hCreate("Blue Train", 0);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, FALSE) << "an equal caption is no change";
    sSet.uValue.hString = STRING_hCreate("Giant Steps", 0);
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, TRUE);
    // The handle can still be read after the call, so a caption that was taken over must not be
    // freed by the setter. The test destroys none of the strings it passes in.
    EXPECT_EQ(STRING_n16CompareCStr("Giant Steps", 11, sSet.uValue.hString), 0);

    // A file written again under the same name counts as a change.
    write("I00517T00.png", 9);
    // The union last held a string handle, so type and value are both set again. The version stays
    // at 0x0302, which leaves the nine extra bytes in the file as the only difference.
    sSet.eType = IMAGE_PROPERTY_TYPE_UINT;
    sSet.uValue.un32Value = 0x0302;
    EXPECT_EQ(IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, sSet, &bChanged),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bChanged, TRUE);

    EXPECT_EQ(ARTIMG_eSetProperty(hImage, IMAGE_PROPERTY_INTERNAL_WIDTH, &sData, sSet, &bChanged),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(ARTIMG_eSetProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, nullptr, sSet, &bChanged),
              KRA_RETURN_CODE_INVALID_INPUT);
    IMAGE_vDestroy(hImage); // the caption goes with it (the leak check of the asan leg sees it)
}

// ---------------------------------------------------------------------------------------------
// Art objects
// ---------------------------------------------------------------------------------------------

TEST_F(ArtObjectTest, SameImageAgainChangesNothingAndAMissingFileKeepsTheOld)
{
    // Ids 0x205 and 0x206 are 517 and 518 in decimal, matching these two files. Nothing is written
    // for 0x207, which is 519.
    write("I00517T00.png");
    write("I00518T00.jpg");
    ART_OBJECT hArt = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hArt, nullptr);
    const ART_ASSOCIATION_STRUCT sAssoc = association(0);
    ART_IMAGE_ATTRIBUTES_STRUCT sAttr = attributes(0x205, 0x8300, 0);
    uint8_t bChanged = 0;
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, &bChanged), TRUE);
    EXPECT_EQ(bChanged, 1);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), ARTOBJ_MASK_PRIMARY);
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 1u);
    IMAGE_OBJECT hFirst = ARTOBJ_hImage(hArt, 0);
    EXPECT_EQ(name(hFirst), m_sDir + "I00517T00.png");

    // Success and change are reported separately: setting the same image returns TRUE, but the
    // flag is 0, the count stays at 1 and the handle is the same.
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, &bChanged), TRUE);
    EXPECT_EQ(bChanged, 0);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), ARTOBJ_MASK_PRIMARY);
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 1u);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 0), hFirst);

    // No file for image 519: refused, the previous image stays.
    sAttr = attributes(0x207, 0x8300, 0);
    // The name would be I00519T00.png. The refusal must come before the old image is given up, or
    // the object would be left showing nothing.
    EXPECT_EQ(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, &bChanged), FALSE);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 0), hFirst);
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 1u);

    // Code type 1 is a JPEG.
    sAttr = attributes(0x206, 0x8300, 0, 1);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, &bChanged), TRUE);
    // The image is fetched again because hFirst belongs to the image that has just been replaced.
    EXPECT_EQ(name(ARTOBJ_hImage(hArt, 0)), m_sDir + "I00518T00.jpg");
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 2u);
    EXPECT_EQ(ARTOBJ_bHasImage(hArt, 0x206, 0), TRUE);
    EXPECT_EQ(ARTOBJ_bHasImage(hArt, 0x205, 0), FALSE);
    ARTOBJ_vDestroy(hArt);
}

// A copy refers to the images of its source instead of loading them again. The test follows the
// reference count from 1 to 2 and back, and checks that the copy knows the images are not its own.
TEST_F(ArtObjectTest, CopyOfTheDefaultSharesItsImages)
{
    write("I00517T00.png");
    write("I00012T02.png");
    ART_OBJECT hDefault = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hDefault, nullptr);
    EXPECT_EQ(ARTOBJ_hCopy(m_hOwner, hDefault), nullptr) << "a source showing nothing gives no copy";

    const ART_ASSOCIATION_STRUCT sChannel = association(0);
    const ART_ASSOCIATION_STRUCT sCategory = association(2);
    ART_IMAGE_ATTRIBUTES_STRUCT sAttr = attributes(0x205, 0x8300, 0);
    // The change flag is optional; null is accepted when the caller does not need it.
    ASSERT_EQ(ARTOBJ_bSetImage(hDefault, &sChannel, &sAttr, nullptr), TRUE);
    sAttr = attributes(12, 0x8100, 2);
    ASSERT_EQ(ARTOBJ_bSetImage(hDefault, &sCategory, &sAttr, nullptr), TRUE);
    IMAGE_OBJECT hImage = ARTOBJ_hImage(hDefault, 0);
    IMAGE_OBJECT hCategoryImage = ARTOBJ_hImage(hDefault, 2);

    ART_OBJECT hCopy = ARTOBJ_hCopy(m_hOwner, hDefault);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(ARTOBJ_hImage(hCopy, 0), hImage);
    EXPECT_EQ(ARTOBJ_hImage(hCopy, 2), hCategoryImage);
    // One reference is held by the default and one by the copy.
    EXPECT_EQ(IMAGE_un32References(hImage), 2u);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hCopy), ARTOBJ_MASK_PRIMARY | ARTOBJ_MASK_CATEGORY);
    uint8_t bHas = 0;
    EXPECT_EQ(ARTOBJ_bShowsOther(hCopy, hDefault, 0, 0, &bHas), TRUE) << "the copy shows the default's image";
    EXPECT_EQ(bHas, 1);
    ART_ASSOCIATION_STRUCT sStored{};
    // The copy shows the image but does not answer for its association; only the default, where it
    // was set, returns the stored one.
    EXPECT_EQ(ARTOBJ_bStoredAssociation(hCopy, 1, 0, &sStored), FALSE) << "not its own descriptor";
    EXPECT_EQ(ARTOBJ_bStoredAssociation(hDefault, 1, 0, &sStored), TRUE);
    EXPECT_EQ(sStored.un8AssocVersion, 4);
    // Everything starts at zero, so the id 0x205 and the foreign flag checked below can only come
    // from the call.
    ART_IMAGE_ATTRIBUTES_STRUCT sRead = attributes(0, 0, 0);
    uint8_t bForeign = 0;
    EXPECT_EQ(ARTOBJ_bImageAttributes(hCopy, ARTOBJ_SELECT_NORMAL, &sRead, &bForeign), TRUE);
    EXPECT_EQ(sRead.un16ImageId, 0x205);
    EXPECT_EQ(bForeign, 1);

    // Copying again changes nothing: the descriptors already belong to the default.
    const uint32_t un32Count = ARTOBJ_un32UpdateCount(hCopy);
    // FALSE here means that nothing changed, not that the copy is broken, and the update count
    // must not move.
    EXPECT_EQ(ARTOBJ_bCopyImages(hCopy, hDefault), FALSE);
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hCopy), un32Count);

    // The copy goes first to show that destroying it only gives back its reference: the default
    // keeps the same image, and its name can still be read.
    ARTOBJ_vDestroy(hCopy);
    EXPECT_EQ(IMAGE_un32References(hImage), 1u);
    EXPECT_EQ(ARTOBJ_hImage(hDefault, 0), hImage);
    EXPECT_EQ(name(hImage), m_sDir + "I00517T00.png");
    ARTOBJ_vDestroy(hDefault);
}

// Follows one object through a primary image, its secondary, an alternate that hides the primary,
// and removal of each. ARTOBJ_bRemoveImage takes the alternate flag first and the image type
// second.
TEST_F(ArtObjectTest, AlternateAndSecondaryImages)
{
    write("I00517T00.png");
    write("I00517T01.png");
    write("I00600T00.png");
    ART_OBJECT hArt = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hArt, nullptr);

    // A primary with its secondary.
    const ART_ASSOCIATION_STRUCT sNormal = association(0);
    ART_IMAGE_ATTRIBUTES_STRUCT sAttr = attributes(0x205, 0x8300, 0, 0, 1);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sNormal, &sAttr, nullptr), TRUE);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), ARTOBJ_MASK_PRIMARY | ARTOBJ_MASK_SECONDARY);
    EXPECT_EQ(name(ARTOBJ_hImage(hArt, 1)), m_sDir + "I00517T01.png");
    // One call gives two updates, one for the primary and one for the secondary.
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 2u);

    // The alternate image is shown instead; a new normal image under it is not reported.
    const ART_ASSOCIATION_STRUCT sAlternate = association(0, 1);
    // 0x258 is 600, so the alternate is loaded from I00600T00.png.
    sAttr = attributes(0x258, 0x8100, 0);
    uint8_t bChanged = 0;
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAlternate, &sAttr, &bChanged), TRUE);
    EXPECT_EQ(bChanged, 1);
    EXPECT_EQ(name(ARTOBJ_hImage(hArt, 0)), m_sDir + "I00600T00.png");
    sAttr = attributes(0x205, 0x8400, 0);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sNormal, &sAttr, &bChanged), TRUE);
    // The call succeeds and the new version is kept, but the flag stays 0 because the image on
    // show is still the alternate.
    EXPECT_EQ(bChanged, 0);
    EXPECT_EQ(name(ARTOBJ_hImage(hArt, 0)), m_sDir + "I00600T00.png");

    // Removing the alternate shows the normal image again.
    EXPECT_EQ(ARTOBJ_bRemoveImage(hArt, 1, 0), TRUE);
    EXPECT_EQ(ARTOBJ_bRemoveImage(hArt, 1, 0), FALSE) << "nothing left to free";
    // The version is compared because 0x8300 and 0x8400 share one file name. Getting 0x8400 proves
    // that the image set while hidden was stored.
    EXPECT_EQ(number(ARTOBJ_hImage(hArt, 0), IMAGE_PROPERTY_INTERNAL_VERSION), 0x8400u);

    // A refresh of the version brings the secondary back; removing type 1 drops only it.
    sAttr = attributes(0x205, 0x8401, 0, 0, 1);
    // A refresh takes only attributes and no association. The secondary flag is 1 again here,
    // after being 0 in the previous normal update.
    EXPECT_EQ(ARTOBJ_bRefreshImage(hArt, &sAttr), TRUE);
    EXPECT_EQ(number(ARTOBJ_hImage(hArt, 0), IMAGE_PROPERTY_INTERNAL_VERSION), 0x8401u);
    ASSERT_NE(ARTOBJ_hImage(hArt, 1), nullptr);
    EXPECT_EQ(ARTOBJ_bRemoveImage(hArt, 0, 1), TRUE);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 1), nullptr);
    EXPECT_NE(ARTOBJ_hImage(hArt, 0), nullptr);
    // Only the secondary bit is tested, since the primary is still present and keeps its own.
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt) & ARTOBJ_MASK_SECONDARY, 0);

    // Removing the type clears its bit; the mask otherwise accumulates.
    EXPECT_EQ(ARTOBJ_bRemoveImage(hArt, 0, 0), TRUE);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 0), nullptr);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), 0);
    ARTOBJ_vDestroy(hArt);
}

// The caption is passed by address so that ownership can move: on success the image takes it and
// the caller's handle becomes null, and on failure the caller still has to free it.
TEST_F(ArtObjectTest, AlbumImageTakesItsCaption)
{
    write("A0517V003.jpg");
    ART_OBJECT hArt = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hArt, nullptr);
    ART_ALBUM_ITEM_STRUCT sItem{};
    // Id 517 and version 3 give A0517V003.jpg. For album images the version is part of the name,
    // so a new version needs a file of its own.
    sItem.un16ImageId = 517;
    sItem.un16ImageVersion = 3;
    STRING_OBJECT hCaption = STRING_hCreate("Kind of Blue", 0);
    uint8_t bChanged = 0;
    ASSERT_EQ(ARTOBJ_bSetAlbumImage(hArt, &sItem, &hCaption, &bChanged), TRUE);
    EXPECT_EQ(hCaption, nullptr) << "the image owns the caption";
    EXPECT_EQ(bChanged, 1);
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), ARTOBJ_MASK_ALBUM);
    IMAGE_OBJECT hImage = ARTOBJ_hImage(hArt, 3);
    EXPECT_EQ(name(hImage), m_sDir + "A0517V003.jpg");
    IMAGE_PROPERTY_VALUE_STRUCT sValue{};
    ASSERT_EQ(IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_CAPTION, &sValue),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(STRING_n16CompareCStr("Kind of Blue", 12, sValue.uValue.hString), 0);

    // Leaving out the caption does not count as a change to the one already stored, so the update
    // count stays at 1.
    ASSERT_EQ(ARTOBJ_bSetAlbumImage(hArt, &sItem, nullptr, &bChanged), TRUE);
    EXPECT_EQ(bChanged, 0);
    EXPECT_EQ(ARTOBJ_un32UpdateCount(hArt), 1u);

    // Version 4 has no file: refused, the caption stays the caller's.
    sItem.un16ImageVersion = 4;
    hCaption = STRING_hCreate("So What", 0);
    EXPECT_EQ(ARTOBJ_bSetAlbumImage(hArt, &sItem, &hCaption, &bChanged), FALSE);
    EXPECT_NE(hCaption, nullptr);
    // The refused call did not take the string, so it is freed here.
    STRING_vDestroy(hCaption);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 3), hImage);
    ARTOBJ_vDestroy(hArt);
}

TEST_F(ArtObjectTest, StaleAndInvalidObjectsAnswerNothing)
{
    write("I00517T00.png");
    ART_OBJECT hArt = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hArt, nullptr);
    const ART_ASSOCIATION_STRUCT sAssoc = association(0);
    const ART_IMAGE_ATTRIBUTES_STRUCT sAttr = attributes(0x205, 0x8300, 0);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, nullptr), TRUE);
    // Image types run from 0 to 3; a type past the end gives null even on a valid object.
    EXPECT_EQ(ARTOBJ_hImage(hArt, 4), nullptr) << "no image type 4";
    ARTOBJ_vDestroy(hArt);

    // The handle is stale now, and the owner is no art object.
    for (ART_OBJECT hBad : {hArt, static_cast<ART_OBJECT>(m_hOwner), static_cast<ART_OBJECT>(nullptr)})
    {
        // Each kind of bad handle must give the neutral answer of its function: FALSE, null or
        // zero.
        EXPECT_EQ(ARTOBJ_bSetImage(hBad, &sAssoc, &sAttr, nullptr), FALSE);
        EXPECT_EQ(ARTOBJ_hImage(hBad, 0), nullptr);
        EXPECT_EQ(ARTOBJ_un32UpdateCount(hBad), 0u);
        EXPECT_EQ(ARTOBJ_un16UpdateMask(hBad), 0);
        EXPECT_EQ(ARTOBJ_bClearImages(hBad, 0), FALSE);
        EXPECT_EQ(ARTOBJ_hCopy(m_hOwner, hBad), nullptr);
        // There is no result to check, but the call must leave the owner alone when it is passed
        // as the bad handle: the next pass and TearDown still use it.
        ARTOBJ_vDestroy(hBad);
    }
}

// The second argument of ARTOBJ_bClearImages picks the scope: 1 frees only alternates, 0 frees
// everything.
TEST_F(ArtObjectTest, ClearImagesFreesAllOrOnlyTheAlternates)
{
    write("I00517T00.png");
    write("I00012T02.png");
    ART_OBJECT hArt = ARTOBJ_hCreate(m_hOwner, m_sDir.c_str());
    ASSERT_NE(hArt, nullptr);
    const ART_ASSOCIATION_STRUCT sNormal = association(0);
    // Type 2 gets an alternate and no normal image, so clearing the alternates leaves that type
    // with nothing to show, while type 0 is untouched.
    const ART_ASSOCIATION_STRUCT sAlternate = association(2, 1);
    ART_IMAGE_ATTRIBUTES_STRUCT sAttr = attributes(0x205, 0x8300, 0);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sNormal, &sAttr, nullptr), TRUE);
    sAttr = attributes(12, 0x8300, 2);
    ASSERT_EQ(ARTOBJ_bSetImage(hArt, &sAlternate, &sAttr, nullptr), TRUE);

    EXPECT_EQ(ARTOBJ_bClearImages(hArt, 1), TRUE);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 2), nullptr);
    EXPECT_NE(ARTOBJ_hImage(hArt, 0), nullptr);
    EXPECT_EQ(ARTOBJ_bClearImages(hArt, 0), TRUE);
    EXPECT_EQ(ARTOBJ_hImage(hArt, 0), nullptr);
    // With no image left, no bit may remain in the mask.
    EXPECT_EQ(ARTOBJ_un16UpdateMask(hArt), 0);
    ARTOBJ_vDestroy(hArt);
}

} // namespace
