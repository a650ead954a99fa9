// IMAGE objects: creation through the format interface, reference counting, file name and
// properties.
#include "core/kra_image.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "osal/osal_fs.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// The body of an image; the format data area follows it.
struct IMAGE_STRUCT
{
    uint32_t eFormat;                                 // IMAGE_FORMAT_ENUM as given at creation
    // Made over pacFileNameBuffer, so it has to be destroyed before that buffer is freed.
    STRING_OBJECT hFileName;                          // constant STRING over the file-name buffer
    char* pacFileNameBuffer;                          // child object holding the file name
    // Once this reaches 0 the image is being released, and IMAGE_hAddReference refuses to raise it
    // again.
    std::atomic<uint32_t> un32References;             // 1 at creation
    // Points into the image's own allocation, so it is not freed separately. Null also marks a
    // failed init, which keeps the format's check and release hooks from being called.
    void* pvSpecificData;                             // the area after the fields, null for none
    // Kept as a pointer, not a copy, so the format's table must outlive every image made with it.
    const IMAGE_FORMAT_INTERFACE_STRUCT* psInterface; // the format interface
};

// vRelease hands the memory back without running ~IMAGE_STRUCT. A member that needs a destructor
// stops the build here until vRelease calls it.
static_assert(std::is_trivially_destructible_v<IMAGE_STRUCT>, "bodies are freed without destructors");

// The format data starts at the allocator's alignment after the fields.
constexpr size_t IMAGE_DATA_OFFSET = (sizeof(IMAGE_STRUCT) + alignof(std::max_align_t) - 1) /
                                     alignof(std::max_align_t) * alignof(std::max_align_t);

// Object names: "IMAGE:%p:%u" and the file-name buffer "IMAGE:%p:%u:Filename".
constexpr const char* IMAGE_NAME_FORMAT = "IMAGE:%p:%u";
constexpr const char* IMAGE_FILENAME_NAME_FORMAT = "IMAGE:%p:%u:Filename";

// Public property -> internal property.
constexpr IMAGE_PROPERTY_INTERNAL_ENUM IMAGE_PUBLIC_TO_INTERNAL[IMAGE_PROPERTY_MAX + 1] = {
    IMAGE_PROPERTY_INTERNAL_WIDTH,          // IMAGE_PROPERTY_WIDTH
    IMAGE_PROPERTY_INTERNAL_HEIGHT,         // IMAGE_PROPERTY_HEIGHT
    IMAGE_PROPERTY_INTERNAL_BITS_PER_PIXEL, // IMAGE_PROPERTY_BITS_PER_PIXEL
    IMAGE_PROPERTY_INTERNAL_CAPTION,        // IMAGE_PROPERTY_CAPTION
};

// The highest internal property the format interfaces are asked for.
constexpr uint32_t IMAGE_PROPERTY_INTERNAL_MAX = IMAGE_PROPERTY_INTERNAL_CAPTION;

// Turns a handle into its body for the public functions. A handle refused by KRAO_bValid becomes
// null, which each caller tests before touching a field.
IMAGE_STRUCT* psImage(IMAGE_OBJECT hImage)
{
    return KRAO_bValid(hImage) ? static_cast<IMAGE_STRUCT*>(hImage) : nullptr;
}

// Frees everything an image holds, then the image.
void vRelease(IMAGE_STRUCT* psImg)
{
    // The format's hook goes first, while the file name and the body still exist for it to use.
    // Each part is tested because IMAGE_hCreate also calls this for an image that is only partly
    // built.
    if ((psImg->psInterface != nullptr) && (psImg->psInterface->vRelease != nullptr) &&
        (psImg->pvSpecificData != nullptr))
    {
        psImg->psInterface->vRelease(psImg, psImg->pvSpecificData);
    }
    // The STRING goes before the buffer whose characters it covers.
    if (psImg->hFileName != STRING_INVALID_OBJECT)
    {
        STRING_vDestroyInternal(psImg->hFileName);
        psImg->hFileName = STRING_INVALID_OBJECT;
    }
    if (psImg->pacFileNameBuffer != nullptr)
    {
        KRAO_vDestroy(psImg->pacFileNameBuffer);
        psImg->pacFileNameBuffer = nullptr;
    }
    // The format data shares this allocation and goes with it, so nothing may use pvSpecificData
    // afterwards.
    KRAO_vDestroy(psImg);
}

// Builds the file name and its STRING. FALSE on any failure.
BOOLEAN bBuildFileName(IMAGE_STRUCT* psImg, const char* pacPath)
{
    const IMAGE_FORMAT_INTERFACE_STRUCT* psIf = psImg->psInterface;
    size_t tSize = 0;
    // First of two calls to the format: it states the size here, then writes the name in bFileName
    // below. The size counts the terminator, so "a.png" needs 6, and 0 could not hold even an
    // empty name.
    if ((psIf->bFileNameSize(psImg, pacPath, psImg->pvSpecificData, &tSize) != TRUE) || (tSize == 0))
    {
        return FALSE;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), IMAGE_FILENAME_NAME_FORMAT, static_cast<const void*>(psIf),
                   static_cast<unsigned>(psImg->eFormat));
    // Stored in the image at once, so that on a later failure the caller's vRelease finds the
    // buffer and frees it. This function therefore cleans up nothing itself.
    psImg->pacFileNameBuffer = static_cast<char*>(KRAO_hCreate(acName, tSize, psImg, 0));
    if (psImg->pacFileNameBuffer == nullptr)
    {
        return FALSE;
    }
    if (psIf->bFileName(psImg, pacPath, psImg->pvSpecificData, psImg->pacFileNameBuffer, tSize) != TRUE)
    {
        return FALSE;
    }
    // The STRING covers the name itself, not the spare bytes of the buffer; a name the format did
    // not terminate inside its buffer is refused rather than read past the end.
    const size_t tLength = strnlen(psImg->pacFileNameBuffer, tSize);
    // With a 6-byte buffer, "a.png" gives length 5 and passes. Six bytes without a NUL give 6,
    // equal to the size, and fail.
    if (tLength == tSize)
    {
        return FALSE;
    }
    psImg->hFileName = STRING_hCreateConst(psImg->pacFileNameBuffer, tLength);
    return (psImg->hFileName != STRING_INVALID_OBJECT) ? TRUE : FALSE;
}

// TRUE when the path names something that exists and is not a directory.
BOOLEAN bFileExists(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    // A failed attribute query counts as a missing file, whatever the cause.
    if (OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) != TRUE)
    {
        return FALSE;
    }
    return ((un8Attributes & OSAL_FILE_ATTR_DIRECTORY) == 0) ? TRUE : FALSE;
}

// The image whose format has the property hook a call needs; null, with the code to return, when
// the handle is no image or the format lacks the hook.
template <typename Hook>
IMAGE_STRUCT* psImageWithHook(IMAGE_OBJECT hImage, Hook IMAGE_FORMAT_INTERFACE_STRUCT::*ptHook,
                              KRA_RETURN_CODE_ENUM* peResult)
{
    // The hook is given as a pointer to member, so one function serves both the get and the set
    // operation. *peResult is written only on failure; on success the caller's starting value
    // stays.
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        *peResult = KRA_RETURN_CODE_INVALID_OBJECT;
        return nullptr;
    }
    // ->* binds tighter than ==, so this compares the selected hook with null.
    if (psImg->psInterface->*ptHook == nullptr)
    {
        *peResult = KRA_RETURN_CODE_NOT_SUPPORTED;
        return nullptr;
    }
    return psImg;
}

// The format's background record; null when it cannot be had.
const IMAGE_BACKGROUND_STRUCT* psBackground(IMAGE_STRUCT* psImg, KRA_RETURN_CODE_ENUM* peResult)
{
    if (psImg->psInterface->eGetProperty == nullptr)
    {
        *peResult = KRA_RETURN_CODE_NOT_SUPPORTED;
        return nullptr;
    }
    // Zeroed so that a hook which reports success without filling the record leaves type 0, a
    // number. The type test below then answers NOT_AVAILABLE instead of following a stray pointer.
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};
    *peResult = psImg->psInterface->eGetProperty(psImg, IMAGE_PROPERTY_INTERNAL_BACKGROUND,
                                                 psImg->pvSpecificData, &sValue);
    if (*peResult != KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    // The type is tested first because psBackground shares its storage with the number and the
    // STRING handle.
    if ((sValue.eType != IMAGE_PROPERTY_TYPE_BACKGROUND) || (sValue.uValue.psBackground == nullptr))
    {
        *peResult = KRA_RETURN_CODE_NOT_AVAILABLE;
        return nullptr;
    }
    // The record is the format's, not a copy. Callers here read it straight away and do not keep
    // it.
    return sValue.uValue.psBackground;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

const IMAGE_INTERFACE_STRUCT IMAGE = {
    IMAGE_eFormat, IMAGE_hFileName, IMAGE_eProperty, IMAGE_eBackground, IMAGE_bBackgroundPalette,
};

IMAGE_FORMAT_ENUM IMAGE_eFormat(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    return (psImg != nullptr) ? static_cast<IMAGE_FORMAT_ENUM>(psImg->eFormat) : IMAGE_INVALID_FORMAT;
}

STRING_OBJECT IMAGE_hFileName(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    // No reference is added for the caller: the STRING is destroyed with the image, so the caller
    // must hold the image for as long as it uses the name.
    return (psImg != nullptr) ? psImg->hFileName : STRING_INVALID_OBJECT;
}

KRA_RETURN_CODE_ENUM IMAGE_eProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                     IMAGE_PROPERTY_VALUE_STRUCT* psValue)
{
    // The range test must come before the lookup below, since eProperty indexes a table of four
    // entries.
    if ((psValue == nullptr) || (eProperty > IMAGE_PROPERTY_MAX))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_RETURN_CODE_ENUM eFound = KRA_RETURN_CODE_SUCCESS;
    IMAGE_STRUCT* psImg = psImageWithHook(hImage, &IMAGE_FORMAT_INTERFACE_STRUCT::eGetProperty, &eFound);
    if (psImg == nullptr)
    {
        return eFound;
    }
    // The format writes into a local record, so the caller's one stays untouched on an error or a
    // background value.
    IMAGE_PROPERTY_VALUE_STRUCT sValue = {};
    // The table translates the number: public 3 (caption) becomes internal 6. The id, version and
    // background have no public number and cannot be asked for here.
    const KRA_RETURN_CODE_ENUM eResult = psImg->psInterface->eGetProperty(
        psImg, IMAGE_PUBLIC_TO_INTERNAL[eProperty], psImg->pvSpecificData, &sValue);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    switch (sValue.eType)
    {
    case IMAGE_PROPERTY_TYPE_UINT:
    case IMAGE_PROPERTY_TYPE_STRING:
        *psValue = sValue;
        return KRA_RETURN_CODE_SUCCESS;
    // The pointer to the format's record is not handed out through this call.
    case IMAGE_PROPERTY_TYPE_BACKGROUND:
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    default:
        return KRA_RETURN_CODE_SUCCESS;
    }
}

KRA_RETURN_CODE_ENUM IMAGE_eBackground(IMAGE_OBJECT hImage, uint8_t* pun8ColourPresent,
                                       uint8_t* pun8BitmapPresent, uint32_t* pun32PaletteEntries,
                                       uint8_t* pun8Colour)
{
    if ((pun8ColourPresent == nullptr) || (pun8BitmapPresent == nullptr) ||
        (pun32PaletteEntries == nullptr) || (pun8Colour == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    const IMAGE_BACKGROUND_STRUCT* psBg = psBackground(psImg, &eResult);
    if (psBg == nullptr)
    {
        return eResult;
    }
    *pun8ColourPresent = psBg->un8ColourPresent;
    *pun8BitmapPresent = psBg->un8BitmapPresent;
    // Only the exact value 1 counts as present. The flags are copied as they are, so a flag of 2
    // would reach the caller without a colour being written.
    if (psBg->un8ColourPresent == 1)
    {
        pun8Colour[0] = psBg->un8Red;
        pun8Colour[1] = psBg->un8Green;
        pun8Colour[2] = psBg->un8Blue;
    }
    // Otherwise *pun32PaletteEntries keeps its old value, so callers must look at the flag before
    // using the count.
    if (psBg->un8BitmapPresent == 1)
    {
        *pun32PaletteEntries = psBg->un32PaletteEntries;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN IMAGE_bBackgroundPalette(IMAGE_OBJECT hImage, uint8_t* pun8Buffer, size_t tBufferSize)
{
    if (pun8Buffer == nullptr)
    {
        return FALSE;
    }
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        return FALSE;
    }
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    const IMAGE_BACKGROUND_STRUCT* psBg = psBackground(psImg, &eResult);
    if ((psBg == nullptr) || (psBg->un8BitmapPresent != 1))
    {
        return FALSE;
    }
    // 64-bit arithmetic: a 32-bit count times three cannot wrap here.
    const uint64_t un64Bytes = static_cast<uint64_t>(psBg->un32PaletteEntries) * IMAGE_COLOUR_BYTES;
    // For 256 entries 768 bytes are needed: a buffer of 768 passes, one of 767 is refused with
    // nothing written.
    if (un64Bytes > tBufferSize)
    {
        return FALSE;
    }
    // An empty palette succeeds without writing. This comes before the pointer test because a null
    // palette is acceptable when there are no entries.
    if (un64Bytes == 0)
    {
        return TRUE;
    }
    if (psBg->pun8Palette == nullptr)
    {
        return FALSE;
    }
    // The cast loses nothing, as the byte count was found to be no larger than tBufferSize, itself
    // a size_t.
    memcpy(pun8Buffer, psBg->pun8Palette, static_cast<size_t>(un64Bytes));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Services' operations
// ---------------------------------------------------------------------------------------------

IMAGE_OBJECT IMAGE_hCreate(KRA_OBJECT hOwner, const char* pacPath, IMAGE_FORMAT_ENUM eFormat,
                           const IMAGE_FORMAT_INTERFACE_STRUCT* psInterface, const void* pvArgument,
                           uint8_t un8FileRequired)
{
    // Only the two file-name hooks are called without a test later on, so they are demanded here.
    // The other hooks are tested where they are used.
    if ((pacPath == nullptr) || (psInterface == nullptr) || (psInterface->bFileNameSize == nullptr) ||
        (psInterface->bFileName == nullptr))
    {
        return IMAGE_INVALID_OBJECT;
    }
    if ((psInterface->un32DataSize != 0) && (psInterface->bInit == nullptr))
    {
        return IMAGE_INVALID_OBJECT;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), IMAGE_NAME_FORMAT, static_cast<const void*>(psInterface),
                   static_cast<unsigned>(eFormat));
    // One allocation holds fields and format data. The offset rounds up to the alignment: at 16,
    // field sizes of 41 to 48 bytes give 48, so 20 bytes of data would ask for 68.
    void* pvBody = KRAO_hCreate(acName, IMAGE_DATA_OFFSET + psInterface->un32DataSize, hOwner, 0);
    if (pvBody == nullptr)
    {
        return IMAGE_INVALID_OBJECT;
    }
    // Nulls every field, which vRelease relies on if creation stops early. The data area behind
    // the fields is not cleared; filling it is left to bInit.
    IMAGE_STRUCT* psImg = new (pvBody) IMAGE_STRUCT{};
    psImg->eFormat = eFormat;
    psImg->un32References.store(1);
    // Set before any hook runs, because the hooks receive the image handle and vRelease needs the
    // interface.
    psImg->psInterface = psInterface;

    BOOLEAN bOk = TRUE;
    if (psInterface->un32DataSize != 0)
    {
        psImg->pvSpecificData = static_cast<uint8_t*>(pvBody) + IMAGE_DATA_OFFSET;
        // Init comes before the file name because both file-name hooks are given this data.
        bOk = psInterface->bInit(psImg, psImg->pvSpecificData, pvArgument);
        if (bOk != TRUE)
        {
            // A failed init kept nothing the release would have to free.
            psImg->pvSpecificData = nullptr;
        }
    }
    if (bOk == TRUE)
    {
        bOk = bBuildFileName(psImg, pacPath);
    }
    // A format without data is not checked, even if it supplies bCheck.
    if ((bOk == TRUE) && (psInterface->bCheck != nullptr) && (psImg->pvSpecificData != nullptr))
    {
        bOk = psInterface->bCheck(psImg, psImg->pvSpecificData);
    }
    if ((bOk == TRUE) && (un8FileRequired == IMAGE_FILE_REQUIRED))
    {
        // Tests the name the format built, not the path the caller passed.
        bOk = bFileExists(psImg->pacFileNameBuffer);
    }
    if (bOk != TRUE)
    {
        // Calls vRelease directly, since no one else has been given a reference yet. After a
        // successful init this also runs the format's release hook.
        vRelease(psImg);
        return IMAGE_INVALID_OBJECT;
    }
    return psImg;
}

IMAGE_OBJECT IMAGE_hAddReference(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        return IMAGE_INVALID_OBJECT;
    }
    uint32_t un32Count = psImg->un32References.load();
    do
    {
        // Tested on every round, because a failed exchange reloads un32Count with the current
        // value. Zero means the release has begun, and adding to UINT32_MAX would wrap to 0.
        if ((un32Count == 0) || (un32Count == UINT32_MAX))
        {
            return IMAGE_INVALID_OBJECT;
        }
    } while (!psImg->un32References.compare_exchange_weak(un32Count, un32Count + 1));
    return psImg;
}

void IMAGE_vDestroy(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        return;
    }
    uint32_t un32Count = psImg->un32References.load();
    do
    {
        // Without this stop, a drop at 0 would wrap the count to UINT32_MAX.
        if (un32Count == 0)
        {
            return;
        }
    } while (!psImg->un32References.compare_exchange_weak(un32Count, un32Count - 1));
    // un32Count holds the value before the drop. If two holders drop from 2, one sees 2 and
    // leaves, the other sees 1 and releases, so the release runs once.
    if (un32Count == 1)
    {
        vRelease(psImg);
    }
}

uint32_t IMAGE_un32References(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    // A snapshot: another task may change the count right after the load, so it cannot be used to
    // decide that the image is unshared.
    return (psImg != nullptr) ? psImg->un32References.load() : 0;
}

KRA_RETURN_CODE_ENUM IMAGE_eGetInternalProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                                IMAGE_PROPERTY_VALUE_STRUCT* psValue)
{
    // Internal numbers go to the format without translation, so 6 (caption) is the last one
    // accepted and 7 is refused.
    if ((eProperty > IMAGE_PROPERTY_INTERNAL_MAX) || (psValue == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_RETURN_CODE_ENUM eFound = KRA_RETURN_CODE_SUCCESS;
    IMAGE_STRUCT* psImg = psImageWithHook(hImage, &IMAGE_FORMAT_INTERFACE_STRUCT::eGetProperty, &eFound);
    if (psImg == nullptr)
    {
        return eFound;
    }
    // Unlike IMAGE_eProperty, the format writes straight into the caller's record, and a
    // background pointer is passed on. What the record holds after an error depends on the format.
    return psImg->psInterface->eGetProperty(psImg, static_cast<IMAGE_PROPERTY_INTERNAL_ENUM>(eProperty),
                                            psImg->pvSpecificData, psValue);
}

KRA_RETURN_CODE_ENUM IMAGE_eSetInternalProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                                IMAGE_PROPERTY_VALUE_STRUCT sValue, BOOLEAN* pbChanged)
{
    BOOLEAN bLocal = FALSE;
    // The set hook thus gets a usable flag pointer even when the caller passes null.
    BOOLEAN* pbOut = (pbChanged != nullptr) ? pbChanged : &bLocal;
    *pbOut = FALSE;
    if (eProperty > IMAGE_PROPERTY_INTERNAL_MAX)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_RETURN_CODE_ENUM eFound = KRA_RETURN_CODE_SUCCESS;
    IMAGE_STRUCT* psImg = psImageWithHook(hImage, &IMAGE_FORMAT_INTERFACE_STRUCT::eSetProperty, &eFound);
    if (psImg == nullptr)
    {
        return eFound;
    }
    return psImg->psInterface->eSetProperty(psImg, static_cast<IMAGE_PROPERTY_INTERNAL_ENUM>(eProperty),
                                            psImg->pvSpecificData, sValue, pbOut);
}

const uint8_t* IMAGE_pvBackgroundPalette(IMAGE_OBJECT hImage)
{
    IMAGE_STRUCT* psImg = psImage(hImage);
    if (psImg == nullptr)
    {
        return nullptr;
    }
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    const IMAGE_BACKGROUND_STRUCT* psBg = psBackground(psImg, &eResult);
    // The bitmap flag is not consulted and the entry count is not returned, so a caller must get
    // both elsewhere before reading entries. The bytes stay the format's and must not be freed.
    return (psBg != nullptr) ? psBg->pun8Palette : nullptr;
}
