// Art objects: the descriptors of the images one channel, category or content shows.
#include "dataservices/art/artobj.h"

#include <atomic>
#include <cstdio>

#include "dataservices/art/artimg.h"

namespace
{

// Tells an art object from other library objects.
constexpr uint32_t kArtSignature = 0x4152544F; // "ARTO"

// ARTOBJ_hCreate fills in the running number from gun32ArtCounter, so the first art object of the
// process is named "Channel Art:0".
constexpr const char* kArtNameFormat = "Channel Art:%u";
constexpr const char* kDescriptorName = "Channel Art: Image Descriptor";
constexpr const char* kCopyName = "ImgDesc";

// Has to match the indexes iPair returns, 0 to 2, and the type table in ARTOBJ_bClearImages.
constexpr size_t kPairs = 3;        // image types 0 and 1, type 2, type 3
constexpr size_t kNormal = 0;       // member of a pair
constexpr size_t kAlternate = 1;    // member of a pair (the album descriptor in the type-3 pair)
// ARTOBJ_hImage checks against this limit so that iPair cannot give it -1 as an index.
constexpr uint8_t kHighestType = 3; // album art

// Numbers the art objects of the process.
std::atomic<uint32_t> gun32ArtCounter{0};

// A descriptor pair: the normal and the alternate descriptor of an image type.
struct ART_PAIR_STRUCT
{
    // The art object owns its descriptors, and no two art objects share one. What they can share
    // is the IMAGE inside, through an added reference.
    ART_IMAGE_DESCRIPTOR_STRUCT* apsMember[2]; // kNormal, kAlternate; null when absent
};

// The body of an art object.
struct ART_OBJECT_STRUCT
{
    uint32_t un32Signature;         // kArtSignature while alive
    ART_PAIR_STRUCT asPair[kPairs]; // types 0/1, 2 and 3
    // Only the pointer is kept, and ARTOBJ_hCopy passes it on to the copy, so the text must
    // outlive every art object made with it.
    const char* pacDirectory;       // directory of the image files (not owned)
    uint16_t un16UpdateMask;        // bit 1 << type for each type whose image changed
    // Removing an image raises the count as well as setting one, so a reader sees that something
    // happened even when the mask bit was cleared.
    uint32_t un32UpdateCount;       // one more with every change
};

ART_OBJECT_STRUCT* psArt(ART_OBJECT hArt)
{
    // The handle is the address of the body itself, so it must pass the library's check before the
    // signature is read through it. The signature then keeps out valid objects of another kind,
    // and the public functions here start with this test.
    if (KRAO_bValid(hArt) != TRUE)
    {
        return nullptr;
    }
    auto* psA = static_cast<ART_OBJECT_STRUCT*>(hArt);
    return (psA->un32Signature == kArtSignature) ? psA : nullptr;
}

// The pair of an image type; -1 for a type above 3.
int iPair(uint8_t un8ImageType)
{
    switch (un8ImageType)
    {
    case ARTIMG_TYPE_PRIMARY:
    case ARTIMG_TYPE_SECONDARY:
        // Types 0 and 1 share a pair because the secondary image has no descriptor of its own: it
        // sits in hSecondary beside the primary image it belongs to.
        return 0;
    case ARTIMG_TYPE_CATEGORY:
        return 1;
    case ARTIMG_TYPE_ALBUM:
        return 2;
    default:
        return -1;
    }
}

uint16_t un16Bit(uint8_t un8ImageType)
{
    // Types 0, 1, 2 and 3 give 0x1, 0x2, 0x4 and 0x8.
    return static_cast<uint16_t>(1u << un8ImageType);
}

void vCount(ART_OBJECT_STRUCT* psA, uint16_t un16Bit)
{
    // Setting a bit that is already set still raises the count: two new images of one type in a
    // row leave one bit and add 2 to the count.
    psA->un16UpdateMask = static_cast<uint16_t>(psA->un16UpdateMask | un16Bit);
    psA->un32UpdateCount++;
}

void vUncount(ART_OBJECT_STRUCT* psA, uint16_t un16Bit)
{
    // Clears the bit but counts upward like vCount, because a removal is a change too. Mask 0x5
    // with bit 0x4 and count 7 become mask 0x1 and count 8.
    psA->un16UpdateMask = static_cast<uint16_t>(psA->un16UpdateMask & ~un16Bit);
    psA->un32UpdateCount++;
}

// The IMAGEs of an art object are made under its owner, which every art object shares, so that an
// image another art object refers to outlives the art object that made it.
KRA_OBJECT hImageOwner(ART_OBJECT hArt)
{
    return KRAO_hParent(hArt);
}

ART_IMAGE_DESCRIPTOR_STRUCT* psNewDescriptor(const char* pacName)
{
    // The descriptor gets no parent, so nothing but bFreeDescriptor or KRAO_vDestroy ends it.
    // Callers test hPrimary and hSecondary right after creation without setting them, so the body
    // has to arrive zeroed.
    return static_cast<ART_IMAGE_DESCRIPTOR_STRUCT*>(
        KRAO_hCreate(pacName, sizeof(ART_IMAGE_DESCRIPTOR_STRUCT), nullptr, 0));
}

void vReleaseImage(IMAGE_OBJECT& rhImage)
{
    if (rhImage != IMAGE_INVALID_OBJECT)
    {
        IMAGE_vDestroy(rhImage);
        // The handle is cleared in the caller's field, since the rest of the code takes
        // IMAGE_INVALID_OBJECT to mean that no image is there and a second release must do
        // nothing.
        rhImage = IMAGE_INVALID_OBJECT;
    }
}

// Frees a descriptor with its references; TRUE when there was one.
BOOLEAN bFreeDescriptor(ART_IMAGE_DESCRIPTOR_STRUCT*& rpsDescriptor)
{
    if (rpsDescriptor == nullptr)
    {
        return FALSE;
    }
    // The images go first, because their handles are stored in the descriptor's memory and would
    // be lost with it.
    vReleaseImage(rpsDescriptor->hPrimary);
    vReleaseImage(rpsDescriptor->hSecondary);
    KRAO_vDestroy(rpsDescriptor);
    // The parameter is a reference to the slot, so this empties the slot in the pair itself and no
    // pointer to the freed descriptor stays behind.
    rpsDescriptor = nullptr;
    return TRUE;
}

BOOLEAN bReadNumber(IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, uint16_t* pun16Value)
{
    IMAGE_PROPERTY_VALUE_STRUCT sValue{};
    // The type is checked before the union is read, as un32Value only has a meaning for a UINT
    // property. On FALSE the output is left as it was.
    if ((IMAGE_eGetInternalProperty(hImage, eProperty, &sValue) != KRA_RETURN_CODE_SUCCESS) ||
        (sValue.eType != IMAGE_PROPERTY_TYPE_UINT))
    {
        return FALSE;
    }
    *pun16Value = static_cast<uint16_t>(sValue.uValue.un32Value);
    return TRUE;
}

BOOLEAN bIdAndVersion(IMAGE_OBJECT hImage, uint16_t* pun16Id, uint16_t* pun16Version)
{
    // The id is read first, so it may already be written when reading the version fails. Callers
    // must ignore both outputs on FALSE.
    return ((bReadNumber(hImage, IMAGE_PROPERTY_INTERNAL_ID, pun16Id) == TRUE) &&
            (bReadNumber(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, pun16Version) == TRUE))
               ? TRUE
               : FALSE;
}

// TRUE when the descriptor's primary image has the id.
bool bShowsId(const ART_IMAGE_DESCRIPTOR_STRUCT* psDescriptor, uint16_t un16ImageId)
{
    uint16_t un16Id = 0;
    // A null or empty descriptor counts as not showing the id, so callers can pass a slot without
    // testing it.
    return (psDescriptor != nullptr) && (psDescriptor->hPrimary != IMAGE_INVALID_OBJECT) &&
           (bReadNumber(psDescriptor->hPrimary, IMAGE_PROPERTY_INTERNAL_ID, &un16Id) == TRUE) &&
           (un16Id == un16ImageId);
}

// An art IMAGE of the attributes' id and version; null when it cannot be made (no file).
IMAGE_OBJECT hMakeImage(ART_OBJECT hArt, const ART_OBJECT_STRUCT* psA, uint16_t un16Id, uint16_t un16Version,
                        uint32_t un32ImageType, uint8_t un8CodeType,
                        const IMAGE_BACKGROUND_STRUCT* psBackground)
{
    // Everything starts at zero, so a new image has no caption and, without psBackground, neither
    // colour nor bitmap. The file size is not known here; ARTIMG_bFileSize fills it in.
    ART_IMAGE_DATA_STRUCT sData{};
    sData.un16ImageId = un16Id;
    sData.un16ImageVersion = un16Version;
    sData.un32ImageType = un32ImageType;
    if (psBackground != nullptr)
    {
        // The struct is copied but its palette pointer still refers to the attribute record's
        // bytes, which must stay in memory as long as the image uses them.
        sData.sBackground = *psBackground;
    }
    // The code type is passed on unchecked; a format that pacExtension does not know gets no file
    // name from ARTIMG.
    return IMAGE_hCreate(hImageOwner(hArt), psA->pacDirectory, static_cast<IMAGE_FORMAT_ENUM>(un8CodeType),
                         &ARTIMG, &sData, IMAGE_FILE_REQUIRED);
}

// The background an attribute record asks for.
IMAGE_BACKGROUND_STRUCT sBackgroundOf(const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    IMAGE_BACKGROUND_STRUCT sBackground{};
    if ((psAttributes->un8BackgroundOptions & 0x1) != 0)
    {
        sBackground.un8ColourPresent = 1;
        // The colour is packed as 0xRRGGBB and the casts keep the low byte of each shift: 0x123456
        // gives red 0x12, green 0x34 and blue 0x56.
        sBackground.un8Red = static_cast<uint8_t>(psAttributes->un32BackgroundColor >> 16);
        sBackground.un8Green = static_cast<uint8_t>(psAttributes->un32BackgroundColor >> 8);
        sBackground.un8Blue = static_cast<uint8_t>(psAttributes->un32BackgroundColor);
    }
    if ((psAttributes->un8BackgroundOptions & 0x2) != 0)
    {
        sBackground.un8BitmapPresent = 1;
        // The division drops an incomplete entry at the end of the bitmap. ARTOBJ_bImageAttributes
        // multiplies back, so it returns the byte count of whole entries only.
        sBackground.un32PaletteEntries =
            static_cast<uint32_t>(psAttributes->un32LineBitmapBytes / IMAGE_COLOUR_BYTES);
        sBackground.pun8Palette = psAttributes->pun8LineBitmap;
    }
    return sBackground;
}

// Makes the descriptor's secondary image (type 1, no background) as the primary's; TRUE when made.
BOOLEAN bMakeSecondary(ART_OBJECT hArt, const ART_OBJECT_STRUCT* psA,
                       ART_IMAGE_DESCRIPTOR_STRUCT* psDescriptor, uint16_t un16Id, uint16_t un16Version,
                       uint8_t un8CodeType)
{
    // The handle is overwritten without a release, so the descriptor must hold no secondary image
    // when this is called. On failure the field ends up as IMAGE_INVALID_OBJECT.
    psDescriptor->hSecondary =
        hMakeImage(hArt, psA, un16Id, un16Version, ARTIMG_TYPE_SECONDARY, un8CodeType, nullptr);
    return (psDescriptor->hSecondary != IMAGE_INVALID_OBJECT) ? TRUE : FALSE;
}

// Makes one descriptor a copy of the source's; *pbChanged tells whether the shown image changed.
BOOLEAN bTake(ART_OBJECT_STRUCT* psA, const ART_OBJECT_STRUCT* psSource, size_t tPair, size_t tMember,
              bool* pbChanged)
{
    *pbChanged = false;
    ART_IMAGE_DESCRIPTOR_STRUCT*& rpsOwn = psA->asPair[tPair].apsMember[tMember];
    const ART_IMAGE_DESCRIPTOR_STRUCT* psTheirs = psSource->asPair[tPair].apsMember[tMember];
    // A source without an image empties the own slot too. That is a change only if a descriptor
    // was there to free.
    if ((psTheirs == nullptr) || (psTheirs->hPrimary == IMAGE_INVALID_OBJECT))
    {
        *pbChanged = (bFreeDescriptor(rpsOwn) == TRUE);
        return TRUE;
    }
    // The copy is completed before the own descriptor is touched, so running out of memory or a
    // failed reference leaves the old image in place.
    ART_IMAGE_DESCRIPTOR_STRUCT* psCopy = psNewDescriptor(kCopyName);
    if (psCopy == nullptr)
    {
        return FALSE;
    }
    // Taken before the old descriptor is freed. If both show the same IMAGE, it keeps a reference
    // throughout and cannot disappear in between.
    psCopy->hPrimary = IMAGE_hAddReference(psTheirs->hPrimary);
    if (psCopy->hPrimary == IMAGE_INVALID_OBJECT)
    {
        KRAO_vDestroy(psCopy);
        return FALSE;
    }
    // The owner is passed on, not set to this art object. If B took an image from A and C takes it
    // from B, C's descriptor still names A, which keeps C from treating the association as its
    // own.
    psCopy->hOwner = psTheirs->hOwner;
    psCopy->un8AssocVersion = psTheirs->un8AssocVersion;
    psCopy->bConfirmed = 0;
    psCopy->bHighPriority = psTheirs->bHighPriority;
    // Must be worked out before the old descriptor is freed, since it reads the image and owner
    // from it. Taking the same image of the same owner again therefore reports no change, although
    // the descriptor is replaced.
    const bool bSame =
        (rpsOwn != nullptr) && (rpsOwn->hPrimary == psCopy->hPrimary) && (rpsOwn->hOwner == psCopy->hOwner);
    (void)bFreeDescriptor(rpsOwn);
    rpsOwn = psCopy;
    *pbChanged = !bSame;
    return TRUE;
}

// The descriptor of a slot: the type's pair, normal or alternate.
ART_IMAGE_DESCRIPTOR_STRUCT* psSlot(ART_OBJECT_STRUCT* psA, uint8_t bAlternate, uint8_t un8ImageType)
{
    const int iIndex = iPair(un8ImageType);
    if (iIndex < 0)
    {
        return nullptr;
    }
    // A null result can mean an unknown type or an empty slot; callers treat the two alike.
    return psA->asPair[iIndex].apsMember[(bAlternate != 0) ? kAlternate : kNormal];
}

} // namespace

ART_OBJECT ARTOBJ_hCreate(KRA_OBJECT hOwner, const char* pacDirectory)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kArtNameFormat,
                        static_cast<unsigned>(gun32ArtCounter.fetch_add(1, std::memory_order_relaxed)));
    // Only the signature and the directory are set below. The pair pointers, mask and count have
    // to come zeroed from the creation, because later code tests the pointers against null.
    auto* psA = static_cast<ART_OBJECT_STRUCT*>(KRAO_hCreate(acName, sizeof(ART_OBJECT_STRUCT), hOwner, 0));
    if (psA == nullptr)
    {
        return nullptr;
    }
    psA->un32Signature = kArtSignature;
    psA->pacDirectory = pacDirectory;
    return psA;
}

ART_OBJECT ARTOBJ_hCopy(KRA_OBJECT hOwner, ART_OBJECT hSource)
{
    const ART_OBJECT_STRUCT* psSource = psArt(hSource);
    if (psSource == nullptr)
    {
        return nullptr;
    }
    ART_OBJECT hArt = ARTOBJ_hCreate(hOwner, psSource->pacDirectory);
    // ARTOBJ_bCopyImages returns TRUE only when it took at least one image. A source without a
    // normal image therefore gives null, just like a failed copy, and the new object is destroyed
    // again.
    if ((hArt != nullptr) && (ARTOBJ_bCopyImages(hArt, hSource) != TRUE))
    {
        ARTOBJ_vDestroy(hArt);
        hArt = nullptr;
    }
    return hArt;
}

void ARTOBJ_vDestroy(ART_OBJECT hArt)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if (psA == nullptr)
    {
        return;
    }
    // The descriptors have no parent, so destroying the art object would not free them; it has to
    // be done here while the pairs can still be reached.
    for (ART_PAIR_STRUCT& rPair : psA->asPair)
    {
        (void)bFreeDescriptor(rPair.apsMember[kNormal]);
        (void)bFreeDescriptor(rPair.apsMember[kAlternate]);
    }
    psA->pacDirectory = nullptr;
    psA->un16UpdateMask = 0;
    // Cleared before the memory is given back, so psArt no longer accepts the body as an art
    // object.
    psA->un32Signature = 0;
    KRAO_vDestroy(hArt);
}

// Sets the normal or alternate image of type 0 or 2, together with the secondary image for type 0.
// The return value tells whether the wanted image is in place, and *pbChanged whether the image
// that is shown has changed. TRUE with 0 is normal: the image was there already, or an alternate
// image covers the new one.
BOOLEAN ARTOBJ_bSetImage(ART_OBJECT hArt, const ART_ASSOCIATION_STRUCT* psAssociation,
                         const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes, uint8_t* pbChanged)
{
    uint8_t bLocalChanged = 0;
    // Binding to a local variable when the caller passes null lets the rest of the function write
    // the flag without testing the pointer.
    uint8_t& rbChanged = (pbChanged != nullptr) ? *pbChanged : bLocalChanged;
    rbChanged = 0;
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psAssociation == nullptr) || (psAttributes == nullptr) ||
        ((psAssociation->un8ImageType != ARTIMG_TYPE_PRIMARY) &&
         (psAssociation->un8ImageType != ARTIMG_TYPE_CATEGORY)))
    {
        return FALSE;
    }
    const uint8_t un8Type = psAssociation->un8ImageType;
    // The index cannot be -1, since only types 0 and 2 get past the check above.
    ART_PAIR_STRUCT& rPair = psA->asPair[iPair(un8Type)];
    const size_t tMember = (psAssociation->bAlternate != 0) ? kAlternate : kNormal;
    ART_IMAGE_DESCRIPTOR_STRUCT*& rpsDescriptor = rPair.apsMember[tMember];
    if (rpsDescriptor == nullptr)
    {
        // The descriptor stays in its slot even if no image can be made below. Such an empty
        // descriptor is reused by the next call.
        rpsDescriptor = psNewDescriptor(kDescriptorName);
        if (rpsDescriptor == nullptr)
        {
            return FALSE;
        }
    }
    ART_IMAGE_DESCRIPTOR_STRUCT* psD = rpsDescriptor;
    if (psD->hPrimary != IMAGE_INVALID_OBJECT)
    {
        uint16_t un16Id = 0;
        uint16_t un16Version = 0;
        if (bIdAndVersion(psD->hPrimary, &un16Id, &un16Version) != TRUE)
        {
            return FALSE;
        }
        // With the same id and version only the association data is refreshed: no file is opened,
        // and neither mask nor count moves.
        if ((un16Id == psAttributes->un16ImageId) && (un16Version == psAttributes->un16ImageVersion))
        {
            psD->un8AssocVersion = psAssociation->un8AssocVersion;
            psD->bConfirmed = psAssociation->bConfirmed;
            return TRUE;
        }
    }
    const IMAGE_BACKGROUND_STRUCT sBackground = sBackgroundOf(psAttributes);
    // The new image is made before the old one is released, so a missing file leaves the old image
    // in use.
    IMAGE_OBJECT hNew = hMakeImage(hArt, psA, psAttributes->un16ImageId, psAttributes->un16ImageVersion,
                                   un8Type, psAttributes->un8CodeType, &sBackground);
    if (hNew == IMAGE_INVALID_OBJECT)
    {
        return FALSE;
    }
    vReleaseImage(psD->hPrimary);
    psD->hPrimary = hNew;
    // The descriptor now holds this object's own image, even if the earlier one was taken from
    // another art object. ARTOBJ_bStoredAssociation and ARTOBJ_vConfirm depend on this field.
    psD->hOwner = hArt;
    psD->un8AssocVersion = psAssociation->un8AssocVersion;
    psD->bConfirmed = psAssociation->bConfirmed;
    psD->bHighPriority = psAssociation->bHighPriority;
    // Keeps what the attributes say, not whether the secondary image could really be made; that is
    // told by hSecondary.
    psD->bSecondary = psAttributes->bSecondaryPresent;

    // While the alternate descriptor shows an image, a new normal image is not what is shown.
    const ART_IMAGE_DESCRIPTOR_STRUCT* psAlternate = rPair.apsMember[kAlternate];
    // If the alternate descriptor holds an image and a normal one is set, this is false: the
    // normal image is stored, but *pbChanged stays 0 and mask and count are left alone.
    const bool bReport = (tMember == kAlternate) || (psAlternate == nullptr) ||
                         (psAlternate->hPrimary == IMAGE_INVALID_OBJECT);
    if (bReport)
    {
        rbChanged = 1;
        vCount(psA, un16Bit(un8Type));
    }
    // Remembered before the release below, because afterwards the handle no longer tells whether a
    // secondary image was there.
    const bool bHadSecondary = (psD->hSecondary != IMAGE_INVALID_OBJECT);
    // The old secondary belongs to the previous id and version, so it goes in every case. It must
    // also go before bMakeSecondary, which overwrites the handle.
    vReleaseImage(psD->hSecondary);
    const bool bWanted = (un8Type == ARTIMG_TYPE_PRIMARY) && (psAttributes->bSecondaryPresent != 0);
    if (bWanted)
    {
        (void)bMakeSecondary(hArt, psA, psD, psAttributes->un16ImageId, psAttributes->un16ImageVersion,
                             psAttributes->un8CodeType);
    }
    // With no secondary image before and none wanted, nothing is counted. If one was there and is
    // no longer wanted, or the wanted one cannot be made, the bit is cleared; either way the count
    // goes up a second time for this call.
    if (bReport && (bHadSecondary || bWanted))
    {
        if (psD->hSecondary != IMAGE_INVALID_OBJECT)
        {
            vCount(psA, ARTOBJ_MASK_SECONDARY);
        }
        else
        {
            vUncount(psA, ARTOBJ_MASK_SECONDARY);
        }
    }
    return TRUE;
}

BOOLEAN ARTOBJ_bSetAlbumImage(ART_OBJECT hArt, const ART_ALBUM_ITEM_STRUCT* psItem, STRING_OBJECT* phCaption,
                              uint8_t* pbChanged)
{
    uint8_t bLocalChanged = 0;
    uint8_t& rbChanged = (pbChanged != nullptr) ? *pbChanged : bLocalChanged;
    rbChanged = 0;
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psItem == nullptr))
    {
        return FALSE;
    }
    // Album art set here goes in the alternate member of the type-3 pair, so the normal member
    // keeps what it has.
    ART_IMAGE_DESCRIPTOR_STRUCT*& rpsDescriptor = psA->asPair[iPair(ARTIMG_TYPE_ALBUM)].apsMember[kAlternate];
    if (rpsDescriptor == nullptr)
    {
        rpsDescriptor = psNewDescriptor(kDescriptorName);
        if (rpsDescriptor == nullptr)
        {
            return FALSE;
        }
    }
    ART_IMAGE_DESCRIPTOR_STRUCT* psD = rpsDescriptor;
    if (psD->hPrimary != IMAGE_INVALID_OBJECT)
    {
        uint16_t un16Id = 0;
        uint16_t un16Version = 0;
        if (bIdAndVersion(psD->hPrimary, &un16Id, &un16Version) != TRUE)
        {
            return FALSE;
        }
        // Returns without touching *phCaption, so the caption remains the caller's to destroy
        // although the result is TRUE.
        if ((un16Id == psItem->un16ImageId) && (un16Version == psItem->un16ImageVersion))
        {
            return TRUE;
        }
    }
    IMAGE_OBJECT hNew = hMakeImage(hArt, psA, psItem->un16ImageId, psItem->un16ImageVersion,
                                   ARTIMG_TYPE_ALBUM, IMAGE_FORMAT_JPEG, nullptr);
    if (hNew == IMAGE_INVALID_OBJECT)
    {
        return FALSE;
    }
    // The caption goes in only once the image exists, so a failure leaves it with the caller.
    if ((phCaption != nullptr) && (*phCaption != STRING_INVALID_OBJECT))
    {
        IMAGE_PROPERTY_VALUE_STRUCT sValue{};
        sValue.eType = IMAGE_PROPERTY_TYPE_STRING;
        sValue.uValue.hString = *phCaption;
        // On success the image owns the STRING and the caller's handle is cleared, so only one
        // side destroys it. If the caption is refused, the image is still used without it and the
        // caller keeps the handle.
        if (IMAGE_eSetInternalProperty(hNew, IMAGE_PROPERTY_INTERNAL_CAPTION, sValue, nullptr) ==
            KRA_RETURN_CODE_SUCCESS)
        {
            *phCaption = STRING_INVALID_OBJECT;
        }
    }
    // Released only now that the new image is ready, so every failure above leaves the old album
    // image in its slot.
    vReleaseImage(psD->hPrimary);
    psD->hPrimary = hNew;
    psD->hOwner = hArt;
    rbChanged = 1;
    vCount(psA, ARTOBJ_MASK_ALBUM);
    return TRUE;
}

BOOLEAN ARTOBJ_bRemoveImage(ART_OBJECT hArt, uint8_t bAlternate, uint8_t un8ImageType)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    const int iIndex = iPair(un8ImageType);
    if ((psA == nullptr) || (iIndex < 0))
    {
        return FALSE;
    }
    ART_PAIR_STRUCT& rPair = psA->asPair[iIndex];
    // The secondary image is removed from both descriptors whatever bAlternate says, while the
    // descriptors and their primary images stay. The change is counted once, even if both had one.
    if (un8ImageType == ARTIMG_TYPE_SECONDARY)
    {
        bool bFreed = false;
        for (ART_IMAGE_DESCRIPTOR_STRUCT* psD : rPair.apsMember)
        {
            if ((psD != nullptr) && (psD->hSecondary != IMAGE_INVALID_OBJECT))
            {
                vReleaseImage(psD->hSecondary);
                bFreed = true;
            }
        }
        if (bFreed)
        {
            vUncount(psA, ARTOBJ_MASK_SECONDARY);
        }
        return bFreed ? TRUE : FALSE;
    }
    if (bAlternate != 0)
    {
        // Removing only the alternate image sets the type's bit instead of clearing it, since the
        // slot's other member takes over as the image shown.
        if (bFreeDescriptor(rPair.apsMember[kAlternate]) != TRUE)
        {
            return FALSE;
        }
        // The normal image is shown again.
        vCount(psA, un16Bit(un8ImageType));
        return TRUE;
    }
    // Removing the normal image takes the alternate one with it. The two calls stand in separate
    // statements because joining them with || would skip the second once the first had freed
    // something.
    const BOOLEAN bNormal = bFreeDescriptor(rPair.apsMember[kNormal]);
    const BOOLEAN bAlternateFreed = bFreeDescriptor(rPair.apsMember[kAlternate]);
    if ((bNormal != TRUE) && (bAlternateFreed != TRUE))
    {
        return FALSE;
    }
    vUncount(psA, un16Bit(un8ImageType));
    return TRUE;
}

BOOLEAN ARTOBJ_bCopyImages(ART_OBJECT hArt, ART_OBJECT hSource)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    const ART_OBJECT_STRUCT* psSource = psArt(hSource);
    if ((psA == nullptr) || (psSource == nullptr))
    {
        return FALSE;
    }
    bool bAny = false;
    // One type for each pair: 0, 2 and 3 lead to the indexes 0, 1 and 2. Type 1 is absent because
    // it shares the pair of type 0.
    for (const uint8_t un8Type : {ARTIMG_TYPE_PRIMARY, ARTIMG_TYPE_CATEGORY, ARTIMG_TYPE_ALBUM})
    {
        const ART_IMAGE_DESCRIPTOR_STRUCT* psOwn = psA->asPair[iPair(un8Type)].apsMember[kNormal];
        // A descriptor that already names the source as its owner is left as it is and counts as
        // no change.
        if ((psOwn != nullptr) && (psOwn->hOwner == hSource))
        {
            continue;
        }
        bool bChanged = false;
        if (bTake(psA, psSource, static_cast<size_t>(iPair(un8Type)), kNormal, &bChanged) != TRUE)
        {
            // Stops at the first failure but keeps what was taken before. If the type-0 image was
            // copied and type 2 fails, the result is still TRUE and type 3 is not tried.
            break;
        }
        if (bChanged)
        {
            vCount(psA, un16Bit(un8Type));
            bAny = true;
        }
    }
    return bAny ? TRUE : FALSE;
}

BOOLEAN ARTOBJ_bTakeImage(ART_OBJECT hArt, ART_OBJECT hSource, uint8_t bAlternate, uint8_t un8ImageType)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    const ART_OBJECT_STRUCT* psSource = psArt(hSource);
    if ((psA == nullptr) || (psSource == nullptr))
    {
        return FALSE;
    }
    // Other types are accepted without doing anything: a secondary image has no slot of its own to
    // take.
    if ((un8ImageType != ARTIMG_TYPE_PRIMARY) && (un8ImageType != ARTIMG_TYPE_CATEGORY) &&
        (un8ImageType != ARTIMG_TYPE_ALBUM))
    {
        return TRUE;
    }
    bool bChanged = false;
    // The result below is TRUE even if the image could not be taken. It only says that both art
    // objects are valid; whether something changed shows in the mask and the count.
    if ((bTake(psA, psSource, static_cast<size_t>(iPair(un8ImageType)),
               (bAlternate != 0) ? kAlternate : kNormal, &bChanged) == TRUE) &&
        bChanged)
    {
        vCount(psA, un16Bit(un8ImageType));
    }
    return TRUE;
}

BOOLEAN ARTOBJ_bClearImages(ART_OBJECT hArt, uint8_t bAlternateOnly)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if (psA == nullptr)
    {
        return FALSE;
    }
    // Gives the image type for each index of asPair, the reverse of iPair, so the right mask bit
    // can be cleared for each pair.
    constexpr uint8_t kPairType[kPairs] = {ARTIMG_TYPE_PRIMARY, ARTIMG_TYPE_CATEGORY, ARTIMG_TYPE_ALBUM};
    for (size_t t = 0; t < kPairs; t++)
    {
        ART_PAIR_STRUCT& rPair = psA->asPair[t];
        if (bAlternateOnly != 0)
        {
            (void)bFreeDescriptor(rPair.apsMember[kAlternate]);
            continue;
        }
        // Has to be looked up before the descriptors are freed, as the handles go with them. Only
        // pair 0 can hold secondary images.
        const bool bHadSecondary =
            (t == 0) && (((rPair.apsMember[kNormal] != nullptr) &&
                          (rPair.apsMember[kNormal]->hSecondary != IMAGE_INVALID_OBJECT)) ||
                         ((rPair.apsMember[kAlternate] != nullptr) &&
                          (rPair.apsMember[kAlternate]->hSecondary != IMAGE_INVALID_OBJECT)));
        const BOOLEAN bNormal = bFreeDescriptor(rPair.apsMember[kNormal]);
        const BOOLEAN bAlternate = bFreeDescriptor(rPair.apsMember[kAlternate]);
        // Every bit goes, also one left from images freed earlier; only freed images count.
        psA->un16UpdateMask = static_cast<uint16_t>(psA->un16UpdateMask & ~un16Bit(kPairType[t]));
        if ((bNormal == TRUE) || (bAlternate == TRUE))
        {
            // One step for the pair, however many of its two descriptors were freed. With a
            // secondary image in pair 0 another step follows below, so a count of 5 becomes 7.
            psA->un32UpdateCount++;
        }
        if (t == 0)
        {
            psA->un16UpdateMask = static_cast<uint16_t>(psA->un16UpdateMask & ~ARTOBJ_MASK_SECONDARY);
            if (bHadSecondary)
            {
                psA->un32UpdateCount++;
            }
        }
    }
    return TRUE;
}

BOOLEAN ARTOBJ_bShowsOther(ART_OBJECT hArt, ART_OBJECT hOther, uint8_t bAlternate, uint8_t un8ImageType,
                           uint8_t* pbHasDescriptor)
{
    if (pbHasDescriptor != nullptr)
    {
        *pbHasDescriptor = 0;
    }
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if (psA == nullptr)
    {
        return FALSE;
    }
    const ART_IMAGE_DESCRIPTOR_STRUCT* psD = psSlot(psA, bAlternate, un8ImageType);
    if (psD == nullptr)
    {
        return FALSE;
    }
    if (pbHasDescriptor != nullptr)
    {
        *pbHasDescriptor = 1;
    }
    // The other handle is only compared with the stored owner and never looked into, so it does
    // not have to be a valid art object.
    return (psD->hOwner == hOther) ? TRUE : FALSE;
}

BOOLEAN ARTOBJ_bHasImage(ART_OBJECT hArt, uint16_t un16ImageId, uint8_t un8ImageType)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    const int iIndex = iPair(un8ImageType);
    if ((psA == nullptr) || (iIndex < 0))
    {
        return FALSE;
    }
    const ART_PAIR_STRUCT& rPair = psA->asPair[iIndex];
    // For type 1 this compares the id of the primary image, which is enough because a secondary
    // image is made with the id of its primary.
    return (bShowsId(rPair.apsMember[kNormal], un16ImageId) ||
            bShowsId(rPair.apsMember[kAlternate], un16ImageId))
               ? TRUE
               : FALSE;
}

BOOLEAN ARTOBJ_bForEachImage(ART_OBJECT hArt, const ART_IMAGE_ATTRIBUTES_STRUCT* psKey,
                             ARTOBJ_DESCRIPTOR_FUNCTION vFunction, void* pvArgument)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psKey == nullptr) || (vFunction == nullptr))
    {
        return FALSE;
    }
    const int iIndex = iPair(psKey->un8ImageType);
    if (iIndex < 0)
    {
        return FALSE;
    }
    bool bCalled = false;
    // The normal descriptor comes first. Each slot is read just before its turn, so a change the
    // function makes to the alternate slot during the first call is seen in the second step.
    for (size_t tMember : {kNormal, kAlternate})
    {
        ART_IMAGE_DESCRIPTOR_STRUCT* psD = psA->asPair[iIndex].apsMember[tMember];
        // The match also guarantees the function a descriptor with a primary image; vRefresh uses
        // hPrimary without testing it.
        if (bShowsId(psD, psKey->un16ImageId))
        {
            vFunction(hArt, psD, (tMember == kAlternate) ? 1 : 0, pvArgument);
            bCalled = true;
        }
    }
    return bCalled ? TRUE : FALSE;
}

namespace
{

// What ARTOBJ_bRefreshImage hands each descriptor.
struct REFRESH_STRUCT
{
    ART_OBJECT_STRUCT* psArt;                        // the art object
    const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes; // the new version and secondary flag
    bool bChanged;                                   // anything changed
};

BOOLEAN bSetVersion(IMAGE_OBJECT hImage, uint16_t un16Version)
{
    IMAGE_PROPERTY_VALUE_STRUCT sValue{};
    sValue.eType = IMAGE_PROPERTY_TYPE_UINT;
    sValue.uValue.un32Value = un16Version;
    // Starts as FALSE so that a refused property reads as no change. ARTIMG_eSetProperty also sets
    // it when the file size differs, so setting the same version can still report a change.
    BOOLEAN bChanged = FALSE;
    (void)IMAGE_eSetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, sValue, &bChanged);
    return bChanged;
}

void vRefresh(ART_OBJECT hArt, ART_IMAGE_DESCRIPTOR_STRUCT* psD, uint8_t, void* pvArgument)
{
    auto* psR = static_cast<REFRESH_STRUCT*>(pvArgument);
    const ART_IMAGE_ATTRIBUTES_STRUCT* psAttr = psR->psAttributes;
    ART_OBJECT_STRUCT* psA = psR->psArt;
    if (bSetVersion(psD->hPrimary, psAttr->un16ImageVersion) == TRUE)
    {
        vCount(psA, un16Bit(psAttr->un8ImageType));
        psR->bChanged = true;
    }
    // Only type 0 carries a secondary image, so the other types are finished once the version is
    // set.
    if (psAttr->un8ImageType != ARTIMG_TYPE_PRIMARY)
    {
        return;
    }
    const bool bHad = (psD->hSecondary != IMAGE_INVALID_OBJECT);
    const bool bWanted = (psAttr->bSecondaryPresent != 0);
    psD->bSecondary = psAttr->bSecondaryPresent;
    // Four cases follow from had and wanted: both means a new version for the existing image, only
    // wanted means making it, only had means removing it, and neither means nothing to do.
    if (bHad && bWanted)
    {
        if (bSetVersion(psD->hSecondary, psAttr->un16ImageVersion) == TRUE)
        {
            vCount(psA, ARTOBJ_MASK_SECONDARY);
            psR->bChanged = true;
        }
    }
    else if (bWanted)
    {
        // If the secondary image cannot be made, nothing is counted and the descriptor simply
        // stays without one.
        if (bMakeSecondary(hArt, psA, psD, psAttr->un16ImageId, psAttr->un16ImageVersion,
                           psAttr->un8CodeType) == TRUE)
        {
            vCount(psA, ARTOBJ_MASK_SECONDARY);
            psR->bChanged = true;
        }
    }
    else if (bHad)
    {
        vReleaseImage(psD->hSecondary);
        vUncount(psA, ARTOBJ_MASK_SECONDARY);
        psR->bChanged = true;
    }
}

} // namespace

BOOLEAN ARTOBJ_bRefreshImage(ART_OBJECT hArt, const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psAttributes == nullptr))
    {
        return FALSE;
    }
    REFRESH_STRUCT sRefresh{psA, psAttributes, false};
    (void)ARTOBJ_bForEachImage(hArt, psAttributes, vRefresh, &sRefresh);
    // Tells whether something changed, not whether the image was found: FALSE also comes back when
    // the descriptor was already up to date.
    return sRefresh.bChanged ? TRUE : FALSE;
}

BOOLEAN ARTOBJ_bImageAttributes(ART_OBJECT hArt, uint8_t un8Selector,
                                ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes, uint8_t* pbForeign)
{
    if (pbForeign != nullptr)
    {
        *pbForeign = 0;
    }
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psAttributes == nullptr))
    {
        return FALSE;
    }
    const int iIndex = iPair(psAttributes->un8ImageType);
    if (iIndex < 0)
    {
        return FALSE;
    }
    const ART_PAIR_STRUCT& rPair = psA->asPair[iIndex];
    // Stays null for an unknown selector, which then fails in the same test as an empty slot.
    const ART_IMAGE_DESCRIPTOR_STRUCT* psD = nullptr;
    switch (un8Selector)
    {
    case ARTOBJ_SELECT_NORMAL:
        psD = rPair.apsMember[kNormal];
        break;
    case ARTOBJ_SELECT_ALTERNATE:
        psD = rPair.apsMember[kAlternate];
        break;
    case ARTOBJ_SELECT_BY_ID:
        // The record is input and output here: its id picks the descriptor. If both descriptors
        // show that id, the normal one wins.
        psD = bShowsId(rPair.apsMember[kNormal], psAttributes->un16ImageId)      ? rPair.apsMember[kNormal]
              : bShowsId(rPair.apsMember[kAlternate], psAttributes->un16ImageId) ? rPair.apsMember[kAlternate]
                                                                                 : nullptr;
        break;
    default:
        break;
    }
    if ((psD == nullptr) || (psD->hPrimary == IMAGE_INVALID_OBJECT))
    {
        return FALSE;
    }
    uint16_t un16Id = 0;
    uint16_t un16Version = 0;
    // Id and version are read into local variables first, so the caller's record is still
    // unchanged whenever FALSE is returned.
    if (bIdAndVersion(psD->hPrimary, &un16Id, &un16Version) != TRUE)
    {
        return FALSE;
    }
    psAttributes->un16ImageId = un16Id;
    psAttributes->un16ImageVersion = un16Version;
    psAttributes->bSecondaryPresent = psD->bSecondary;
    IMAGE_PROPERTY_VALUE_STRUCT sValue{};
    // If the background cannot be read, the background fields keep the caller's values and the
    // call still succeeds. The type is checked before the union's pointer is used.
    if ((IMAGE_eGetInternalProperty(psD->hPrimary, IMAGE_PROPERTY_INTERNAL_BACKGROUND, &sValue) ==
         KRA_RETURN_CODE_SUCCESS) &&
        (sValue.eType == IMAGE_PROPERTY_TYPE_BACKGROUND) && (sValue.uValue.psBackground != nullptr))
    {
        const IMAGE_BACKGROUND_STRUCT* psB = sValue.uValue.psBackground;
        psAttributes->un8BackgroundOptions = 0;
        psAttributes->un32BackgroundColor = 0;
        if (psB->un8ColourPresent != 0)
        {
            psAttributes->un8BackgroundOptions |= 0x1;
            // The reverse of sBackgroundOf: red 0x12, green 0x34 and blue 0x56 become 0x123456
            // again.
            psAttributes->un32BackgroundColor = (static_cast<uint32_t>(psB->un8Red) << 16) |
                                                (static_cast<uint32_t>(psB->un8Green) << 8) | psB->un8Blue;
        }
        psAttributes->pun8LineBitmap = nullptr;
        psAttributes->un32LineBitmapBytes = 0;
        if (psB->un8BitmapPresent != 0)
        {
            psAttributes->un8BackgroundOptions |= 0x2;
            // The bitmap is lent, not copied: the pointer leads to the same bytes the image uses,
            // and the caller must not free them.
            psAttributes->pun8LineBitmap = psB->pun8Palette;
            psAttributes->un32LineBitmapBytes =
                static_cast<uint32_t>(psB->un32PaletteEntries * IMAGE_COLOUR_BYTES);
        }
    }
    if (pbForeign != nullptr)
    {
        *pbForeign = (psD->hOwner != hArt) ? 1 : 0;
    }
    return TRUE;
}

BOOLEAN ARTOBJ_bStoredAssociation(ART_OBJECT hArt, uint8_t bNormal, uint8_t un8ImageType,
                                  ART_ASSOCIATION_STRUCT* psAssociation)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if ((psA == nullptr) || (psAssociation == nullptr))
    {
        return FALSE;
    }
    // psSlot expects an alternate flag while this function gets a normal flag, so the value is
    // turned round: bNormal 1 becomes 0.
    const ART_IMAGE_DESCRIPTOR_STRUCT* psD = psSlot(psA, (bNormal != 0) ? 0 : 1, un8ImageType);
    // A descriptor taken from another art object is refused, because its association data
    // describes that object's image. The output is not touched then.
    if ((psD == nullptr) || (psD->hOwner != hArt))
    {
        return FALSE;
    }
    psAssociation->un8AssocVersion = psD->un8AssocVersion;
    psAssociation->bConfirmed = psD->bConfirmed;
    psAssociation->bHighPriority = psD->bHighPriority;
    return TRUE;
}

void ARTOBJ_vConfirm(ART_OBJECT hArt, uint8_t bNormal, uint8_t un8ImageType)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    if (psA == nullptr)
    {
        return;
    }
    ART_IMAGE_DESCRIPTOR_STRUCT* psD = psSlot(psA, (bNormal != 0) ? 0 : 1, un8ImageType);
    // Only an image this art object made itself can be confirmed; bTake leaves taken ones at 0. No
    // bit is set and nothing is counted, as the picture stays the same.
    if ((psD != nullptr) && (psD->hOwner == hArt))
    {
        psD->bConfirmed = 1;
    }
}

IMAGE_OBJECT ARTOBJ_hImage(ART_OBJECT hArt, uint8_t un8ImageType)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    // The range check has to come before iPair is used as an index, since -1 would reach outside
    // asPair.
    if ((psA == nullptr) || (un8ImageType > kHighestType))
    {
        return IMAGE_INVALID_OBJECT;
    }
    const ART_PAIR_STRUCT& rPair = psA->asPair[iPair(un8ImageType)];
    // An alternate descriptor takes precedence over the normal one, which is also how an image set
    // by ARTOBJ_bSetAlbumImage is found.
    const ART_IMAGE_DESCRIPTOR_STRUCT* psD =
        (rPair.apsMember[kAlternate] != nullptr) ? rPair.apsMember[kAlternate] : rPair.apsMember[kNormal];
    if (psD == nullptr)
    {
        return IMAGE_INVALID_OBJECT;
    }
    return (un8ImageType == ARTIMG_TYPE_SECONDARY) ? psD->hSecondary : psD->hPrimary;
}

uint16_t ARTOBJ_un16UpdateMask(ART_OBJECT hArt)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    // The handle is checked before the lock is tried. A result of 0 can mean an invalid object, a
    // lock that was not obtained, or simply no bit set.
    if ((psA == nullptr) || (KRAO_bLockInternal(hArt, KRAO_LOCK_WAIT_FOREVER) != TRUE))
    {
        return 0;
    }
    // Copied while the lock is held and returned after the unlock. Reading does not clear the
    // mask, so the bits stay until an image is removed or cleared.
    const uint16_t un16Mask = psA->un16UpdateMask;
    KRAO_vUnlock(hArt);
    return un16Mask;
}

uint32_t ARTOBJ_un32UpdateCount(ART_OBJECT hArt)
{
    ART_OBJECT_STRUCT* psA = psArt(hArt);
    // An invalid handle gives 0, the same as an art object without any change yet, so 0 alone does
    // not prove that the object exists.
    return (psA != nullptr) ? psA->un32UpdateCount : 0;
}
