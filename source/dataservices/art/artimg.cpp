// Art IMAGEs: file names, file size and the art properties.
#include "dataservices/art/artimg.h"

#include <cstdio>
#include <cstring>

#include "osal/osal_file.h"
#include "osal/osal_fs.h"

namespace
{

// Builds the file names of art images, reads their file sizes and serves their properties through
// the ARTIMG table at the end, whose functions the IMAGE module calls with the image's
// ART_IMAGE_DATA_STRUCT as untyped data. That record is the only state the functions share. A name
// is made in two steps, first the buffer length and then the text, and both steps must accept the
// same image types and formats. The file size is read through the image's finished file name, so
// that name has to exist before the size can be taken.
constexpr const char* kChannelNameFormat = "%sI%05uT%02u%s";
constexpr const char* kAlbumNameFormat = "%sA%04uV%03u.jpg";
constexpr const char* kPngExtension = ".png";
constexpr const char* kJpegExtension = ".jpg";

// The extension of a channel image's IMAGE format; null for a format without art files.
const char* pacExtension(IMAGE_FORMAT_ENUM eFormat)
{
    // The null result doubles as the test for a usable format in ARTIMG_bFileNameLength and
    // ARTIMG_bFileName, so a format added here is accepted by both at once.
    switch (eFormat)
    {
    case IMAGE_FORMAT_PNG:
        return kPngExtension;
    case IMAGE_FORMAT_JPEG:
        return kJpegExtension;
    default:
        return nullptr;
    }
}

// The size the file of the image's name has; FALSE when it cannot be opened.
BOOLEAN bReadFileSize(IMAGE_OBJECT hImage, uint32_t* pun32Size)
{
    const char* pacName = STRING_pacCStr(IMAGE_hFileName(hImage));
    if (pacName == nullptr)
    {
        return FALSE;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacName, "rb");
    if (hFile == nullptr)
    {
        return FALSE;
    }
    size_t tSize = 0;
    // Only a file that cannot be opened is a failure. If the size query fails on an open file, the
    // result is still TRUE with size 0, and the file is closed on both paths.
    if (OSAL_bFileSystemGetFileSize(hFile, &tSize) != TRUE)
    {
        tSize = 0;
    }
    OSAL_iFclose(hFile);
    *pun32Size = static_cast<uint32_t>(tSize);
    return TRUE;
}

} // namespace

BOOLEAN ARTIMG_bCopyData(IMAGE_OBJECT, void* pvDestination, const void* pvSource)
{
    if ((pvDestination == nullptr) || (pvSource == nullptr))
    {
        return FALSE;
    }
    // This is a shallow copy: the caption handle and the palette pointer are copied, not what they
    // refer to. The copy's caption is later destroyed by ARTIMG_vRelease, so the source record
    // must not destroy it too.
    std::memcpy(pvDestination, pvSource, sizeof(ART_IMAGE_DATA_STRUCT));
    return TRUE;
}

BOOLEAN ARTIMG_bFileSize(IMAGE_OBJECT hImage, void* pvData)
{
    if (pvData == nullptr)
    {
        return FALSE;
    }
    auto* psData = static_cast<ART_IMAGE_DATA_STRUCT*>(pvData);
    uint32_t un32Size = 0;
    // The size goes through a local variable, so a failed read leaves the record's old size in
    // place.
    if (bReadFileSize(hImage, &un32Size) != TRUE)
    {
        return FALSE;
    }
    psData->un32FileSize = un32Size;
    return TRUE;
}

void ARTIMG_vRelease(IMAGE_OBJECT, void* pvData)
{
    auto* psData = static_cast<ART_IMAGE_DATA_STRUCT*>(pvData);
    if ((psData != nullptr) && (psData->hCaption != STRING_INVALID_OBJECT))
    {
        STRING_vDestroyInternal(psData->hCaption);
        // Clearing the handle makes a second release harmless; otherwise the same STRING would be
        // destroyed twice.
        psData->hCaption = STRING_INVALID_OBJECT;
    }
}

BOOLEAN ARTIMG_bFileNameLength(IMAGE_OBJECT hImage, const char* pacDirectory, void* pvData, size_t* ptLength)
{
    if (ptLength == nullptr)
    {
        return FALSE;
    }
    *ptLength = 0;
    if ((pacDirectory == nullptr) || (pvData == nullptr))
    {
        return FALSE;
    }
    const auto* psData = static_cast<const ART_IMAGE_DATA_STRUCT*>(pvData);
    const size_t tDirectory = std::strlen(pacDirectory);
    // Album art is handled before the format is looked at, because its name always ends in .jpg.
    // With the directory "art/" the length is 4 + 19 = 23, against 4 + 15 = 19 for a channel
    // image.
    if (psData->un32ImageType == ARTIMG_TYPE_ALBUM)
    {
        *ptLength = tDirectory + ARTIMG_ALBUM_NAME_EXTRA;
        return TRUE;
    }
    if ((psData->un32ImageType > ARTIMG_TYPE_CATEGORY) || (pacExtension(IMAGE_eFormat(hImage)) == nullptr))
    {
        return FALSE;
    }
    *ptLength = tDirectory + ARTIMG_CHANNEL_NAME_EXTRA;
    return TRUE;
}

BOOLEAN ARTIMG_bFileName(IMAGE_OBJECT hImage, const char* pacDirectory, void* pvData, char* pacBuffer,
                         size_t tLength)
{
    if ((pacDirectory == nullptr) || (pvData == nullptr) || (pacBuffer == nullptr))
    {
        return FALSE;
    }
    const auto* psData = static_cast<const ART_IMAGE_DATA_STRUCT*>(pvData);
    int iWritten = -1;
    if (psData->un32ImageType == ARTIMG_TYPE_ALBUM)
    {
        // Id 12 and version 3 in "art/" give "art/A0012V003.jpg". The widths are minimums, so a
        // five-digit id or version makes the name longer.
        iWritten = std::snprintf(pacBuffer, tLength, kAlbumNameFormat, pacDirectory,
                                 static_cast<unsigned>(psData->un16ImageId),
                                 static_cast<unsigned>(psData->un16ImageVersion));
    }
    else
    {
        const char* pacExt = pacExtension(IMAGE_eFormat(hImage));
        // Tested before anything is printed, so a refused type or format leaves the buffer
        // untouched.
        if ((psData->un32ImageType > ARTIMG_TYPE_CATEGORY) || (pacExt == nullptr))
        {
            return FALSE;
        }
        // Id 123, type 1 and PNG in "art/" give "art/I00123T01.png". snprintf returns the length
        // the full name needs without the NUL, so the result must be below tLength: 17 characters
        // need a buffer of at least 18.
        iWritten = std::snprintf(pacBuffer, tLength, kChannelNameFormat, pacDirectory,
                                 static_cast<unsigned>(psData->un16ImageId),
                                 static_cast<unsigned>(psData->un32ImageType), pacExt);
    }
    // A name that did not fit (wider numbers than the length allows for) is refused, never cut.
    return ((iWritten >= 0) && (static_cast<size_t>(iWritten) < tLength)) ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM ARTIMG_eGetProperty(IMAGE_OBJECT, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, void* pvData,
                                         IMAGE_PROPERTY_VALUE_STRUCT* psValue)
{
    if ((pvData == nullptr) || (psValue == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    auto* psData = static_cast<ART_IMAGE_DATA_STRUCT*>(pvData);
    switch (eProperty)
    {
    case IMAGE_PROPERTY_INTERNAL_ID:
        psValue->eType = IMAGE_PROPERTY_TYPE_UINT;
        psValue->uValue.un32Value = psData->un16ImageId;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_VERSION:
        psValue->eType = IMAGE_PROPERTY_TYPE_UINT;
        psValue->uValue.un32Value = psData->un16ImageVersion;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_BACKGROUND:
        psValue->eType = IMAGE_PROPERTY_TYPE_BACKGROUND;
        // The caller gets a pointer into the image's own record, not a copy, so it must not be
        // used after the image is gone.
        psValue->uValue.psBackground = &psData->sBackground;
        return KRA_RETURN_CODE_SUCCESS;
    case IMAGE_PROPERTY_INTERNAL_CAPTION:
        psValue->eType = IMAGE_PROPERTY_TYPE_STRING;
        // The handle is lent: the image still owns the caption, and a caller that destroyed it
        // would leave the record with a dead handle.
        psValue->uValue.hString = psData->hCaption;
        return KRA_RETURN_CODE_SUCCESS;
    default:
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
}

KRA_RETURN_CODE_ENUM ARTIMG_eSetProperty(IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty,
                                         void* pvData, IMAGE_PROPERTY_VALUE_STRUCT sValue, BOOLEAN* pbChanged)
{
    if (pvData == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    auto* psData = static_cast<ART_IMAGE_DATA_STRUCT*>(pvData);
    BOOLEAN bChanged = FALSE;
    switch (eProperty)
    {
    case IMAGE_PROPERTY_INTERNAL_ID:
    case IMAGE_PROPERTY_INTERNAL_VERSION:
    {
        uint16_t& rField =
            (eProperty == IMAGE_PROPERTY_INTERNAL_ID) ? psData->un16ImageId : psData->un16ImageVersion;
        // The value is cut to 16 bits before the comparison, so 65537 is stored and compared as 1.
        const auto un16Value = static_cast<uint16_t>(sValue.uValue.un32Value);
        bChanged = (rField != un16Value) ? TRUE : FALSE;
        rField = un16Value;
        break;
    }
    case IMAGE_PROPERTY_INTERNAL_CAPTION:
    {
        const STRING_OBJECT hOld = psData->hCaption;
        const STRING_OBJECT hNew = sValue.uValue.hString;
        // Setting the handle that is already stored must do nothing, as destroying the old caption
        // would destroy the new one with it.
        if (hOld != hNew)
        {
            const bool bBothSet = (hOld != STRING_INVALID_OBJECT) && (hNew != STRING_INVALID_OBJECT);
            // The texts have to be compared before the old caption is destroyed. Two different
            // handles with equal text report no change, yet the new handle still replaces the old
            // one, because the image now owns it.
            bChanged = (!bBothSet || (STRING_n16Compare(hOld, hNew, TRUE) != 0)) ? TRUE : FALSE;
            if (hOld != STRING_INVALID_OBJECT)
            {
                STRING_vDestroyInternal(hOld);
            }
            psData->hCaption = hNew;
        }
        break;
    }
    default:
        // Leaves before *pbChanged is written, so the caller's flag keeps its earlier value on an
        // error.
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    // The file may have been written again under the same name.
    uint32_t un32Size = 0;
    // An unreadable file is no error here: the stored size stays and only the property decides
    // about the change. A file that grew from 900 to 1000 bytes reports a change even when the
    // same version is set again.
    if ((bReadFileSize(hImage, &un32Size) == TRUE) && (un32Size != psData->un32FileSize))
    {
        psData->un32FileSize = un32Size;
        bChanged = TRUE;
    }
    if (pbChanged != nullptr)
    {
        *pbChanged = bChanged;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// The entries are matched to the fields of IMAGE_FORMAT_INTERFACE_STRUCT by position, so their
// order must follow that struct.
const IMAGE_FORMAT_INTERFACE_STRUCT ARTIMG = {
    sizeof(ART_IMAGE_DATA_STRUCT), // un32DataSize
    ARTIMG_bCopyData,              // bInit
    ARTIMG_bFileSize,              // bCheck
    ARTIMG_vRelease,               // vRelease
    ARTIMG_bFileNameLength,        // bFileNameSize
    ARTIMG_bFileName,              // bFileName
    ARTIMG_eGetProperty,           // eGetProperty
    ARTIMG_eSetProperty,           // eSetProperty
};
