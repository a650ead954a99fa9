// The channel-art protocol handler.
#include "dataservices/art/chanart.h"

#include "dataservices/art/art_au.h"
#include "osal/osal_crc.h"

namespace
{

// Tells a channel-art handler from other library objects.
constexpr uint32_t kHandlerSignature = 0x43484152; // "CHAR"
constexpr const char* kHandlerName = "ChanArt:WQ";

constexpr uint32_t kDsi = 311;
constexpr uint32_t kBufferSize = 61440;

// Message types.
constexpr uint8_t kTypeCategoryTable = 1;
constexpr uint8_t kTypeChannelTable = 2;
constexpr uint8_t kTypeAlternateTable = 8;
constexpr uint8_t kTypeImage = 9;
constexpr uint8_t kTypeCategoryImage = 10;
constexpr uint8_t kTypeHighTable = 112;
constexpr uint8_t kTypeHighAlternateTable = 118;
constexpr uint8_t kTypeHighImage = 119;
constexpr uint8_t kNoType = 255;
// Types 100 to 111 are the types 0 to 11.
constexpr uint8_t kAliasFirst = 100;
constexpr uint8_t kAliasLast = 111;

// Image types of the records.
constexpr uint8_t kImageTypeChannel = 0;   // a channel's primary image
constexpr uint8_t kImageTypeSecondary = 1; // a channel's secondary image
constexpr uint8_t kImageTypeCategory = 2;  // category images and type-10 images

constexpr size_t kTables = 5; // types 1, 2, 112, 8 and 118, in this order

constexpr uint16_t kHighRangeOffset = 256; // sources and image ids of the high range
constexpr uint16_t kHighIdLimit = 128;     // high-range image bytes below this are raised by 256
constexpr uint16_t kHighestHighImageId = 384;
constexpr uint16_t kImageIdFlag = 0x200;     // bit 9 of an image id
constexpr uint16_t kNoMinor = 0x8000;        // a version without its minor part
constexpr uint8_t kRemovedMajor = 127;       // the major version of a removed image
constexpr uint8_t kTrailerMaskTag = 0x43;    // 'C': the trailer carries a product mask
constexpr uint32_t kTrailerMaskBytes = 5;    // the tag and the 32-bit mask
constexpr uint32_t kShortestMaskTrailer = 4; // trailers this long or shorter are skipped unread
constexpr uint32_t kColourAndBitmapFlag = 0x80;
constexpr uint32_t kColourOnlyIndex = 15;

// One table type: its state, its entries and flags.
struct TABLE_KIND_STRUCT
{
    uint8_t un8Type;      // message type
    size_t tState;        // index of its CHANART_TABLE_STATE_STRUCT
    uint32_t un32Entry;   // bytes of an entry
    uint8_t bCategory;    // 1: category table (source type 1)
    uint8_t bAlternate;   // 1: alternate table
    uint8_t bHighRange;   // 1: sources + 256
    uint32_t un32MinBits; // fewer bits than these left after an entry end the table
};

constexpr TABLE_KIND_STRUCT kTableKinds[] = {
    {kTypeCategoryTable, 0, 3, 1, 0, 0, 24},      {kTypeChannelTable, 1, 5, 0, 0, 0, 16},
    {kTypeHighTable, 2, 5, 0, 0, 1, 16},          {kTypeAlternateTable, 3, 5, 0, 1, 0, 16},
    {kTypeHighAlternateTable, 4, 5, 0, 1, 1, 16},
};

// The handler's body.
struct CHANART_STRUCT
{
    uint32_t un32Signature;      // kHandlerSignature while alive
    ART_SERVICE_OBJECT hService; // the art service
    uint32_t un32ProductMask;    // 1 << (discovery - 1), or 0
    OSAL_CRC_OBJECT hCrc;        // ISO 3309 CRC-32
    uint32_t un32PrimaryLength;  // data bytes of the primary image of the message in progress
    uint8_t bSecondary;          // the message in progress announces a secondary image
    uint8_t un8MessageType;      // the current association-table type (255 before any)
    // The entry being parsed.
    uint8_t bRemove;                              // the image's major was 127
    uint8_t bAlternate;                           // alternate table
    uint16_t un16Source;                          // service or category id
    uint16_t un16ImageIdByte;                     // image id byte (high range applied)
    uint8_t bF;                                   // the F bit
    uint16_t un16Major;                           // 7-bit major version
    uint8_t un8ImageType;                         // image type of the association
    uint8_t un8TableVersion;                      // the table's version
    uint8_t bHighPriority;                        // high-priority flag
    uint8_t un8Phase;                             // 0: image A of a 5-byte entry, 1: image B
    uint8_t bTwinPending;                         // the twin of the association just handed is due
    uint8_t bContinue;                            // the service's continue flag
    uint8_t un8ExtensionLength;                   // bytes after each entry
    CHANART_TABLE_STATE_STRUCT asTables[kTables]; // types 1, 2, 112, 8, 118
};

CHANART_STRUCT* psHandler(CHANART_OBJECT hHandler)
{
    if (KRAO_bValid(hHandler) != TRUE)
    {
        return nullptr;
    }
    auto* psH = static_cast<CHANART_STRUCT*>(hHandler);
    return (psH->un32Signature == kHandlerSignature) ? psH : nullptr;
}

const ART_SERVICE_HANDLER_SERVICES_STRUCT& rSlots()
{
    return *ART_SERVICE_psHandlerServices();
}

uint8_t un8Alias(uint32_t un32Type)
{
    return static_cast<uint8_t>(
        ((un32Type >= kAliasFirst) && (un32Type <= kAliasLast)) ? un32Type - kAliasFirst : un32Type);
}

const TABLE_KIND_STRUCT* psKind(uint8_t un8Type)
{
    for (const TABLE_KIND_STRUCT& rKind : kTableKinds)
    {
        if (rKind.un8Type == un8Type)
        {
            return &rKind;
        }
    }
    return nullptr;
}

// Results of the trailer.
enum class TRAILER_ENUM
{
    USED,    // skipped; the table or message applies
    FOREIGN, // a product mask without a bit of this hardware
    SHORT    // the trailer ran past the unit
};

TRAILER_ENUM eTrailer(const CHANART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu, uint32_t un32Length)
{
    if (un32Length > kShortestMaskTrailer)
    {
        uint32_t un32Tag = 0;
        if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Tag, 8, 0) != TRUE)
        {
            return TRAILER_ENUM::SHORT;
        }
        if (un32Tag == kTrailerMaskTag)
        {
            uint32_t un32Mask = 0;
            if ((ARTAU_bSkipBits(hAu, 8) != TRUE) || (ARTAU_bRead(hAu, 32, &un32Mask) != TRUE))
            {
                return TRAILER_ENUM::SHORT;
            }
            if ((un32Mask & psH->un32ProductMask) == 0)
            {
                return TRAILER_ENUM::FOREIGN;
            }
            un32Length -= kTrailerMaskBytes;
        }
    }
    return (ARTAU_bSkipBits(hAu, static_cast<size_t>(un32Length) * 8) == TRUE) ? TRAILER_ENUM::USED
                                                                               : TRAILER_ENUM::SHORT;
}

BOOLEAN bCloseTable(const CHANART_STRUCT* psH)
{
    return rSlots().bEndAssociationTable(psH->hService);
}

// Hands one association to the service unless it asked to skip it. FALSE: the service refused.
BOOLEAN bHand(CHANART_STRUCT* psH, const TABLE_KIND_STRUCT& rKind, uint16_t un16ImageId)
{
    if (psH->bContinue == 0)
    {
        psH->bContinue = 1;
        return TRUE;
    }
    ART_ASSOCIATION_STRUCT sAssociation{};
    sAssociation.bRemove = psH->bRemove;
    sAssociation.bAlternate = psH->bAlternate;
    sAssociation.un8SourceType = (rKind.bCategory != 0) ? ART_SOURCE_CATEGORY : ART_SOURCE_CHANNEL;
    sAssociation.un16Source = psH->un16Source;
    sAssociation.un16ImageId = un16ImageId;
    sAssociation.un16ImageVersion = static_cast<uint16_t>(kNoMinor | (psH->un16Major << 8));
    sAssociation.un8ImageType = psH->un8ImageType;
    sAssociation.bDefault = 0;
    sAssociation.un8AssocVersion = psH->un8TableVersion;
    sAssociation.bConfirmed = 1;
    sAssociation.bHighPriority = psH->bHighPriority;
    return rSlots().bUpdateAssociation(psH->hService, &sAssociation, &psH->bContinue);
}

// The associations of one image of an entry: a removal, or the image and its twin with bit 9
// inverted. FALSE: the service refused one.
BOOLEAN bHandImage(CHANART_STRUCT* psH, const TABLE_KIND_STRUCT& rKind, uint8_t un8ImageType)
{
    psH->un8ImageType = un8ImageType;
    psH->bRemove = (psH->un16Major == kRemovedMajor) ? 1 : 0;
    const uint16_t un16Flag = (psH->bF != 0) ? kImageIdFlag : 0;
    psH->bHighPriority = 1;
    if (bHand(psH, rKind, static_cast<uint16_t>(psH->un16ImageIdByte | un16Flag)) != TRUE)
    {
        return FALSE;
    }
    if (psH->bRemove != 0)
    {
        return TRUE;
    }
    psH->bTwinPending = 1;
    psH->bHighPriority = 0;
    const BOOLEAN bOk =
        bHand(psH, rKind, static_cast<uint16_t>(psH->un16ImageIdByte | (un16Flag ^ kImageIdFlag)));
    psH->bTwinPending = 0;
    return bOk;
}

// Reads image id byte, F and major of one image. FALSE: too few bits.
BOOLEAN bReadImage(CHANART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu)
{
    return ((ARTAU_bRead(hAu, 8, &psH->un16ImageIdByte) == TRUE) && (ARTAU_bRead(hAu, 1, &psH->bF) == TRUE) &&
            (ARTAU_bRead(hAu, 7, &psH->un16Major) == TRUE))
               ? TRUE
               : FALSE;
}

// Results of one entry.
enum class ENTRY_ENUM
{
    DONE,   // handed over
    SHORT,  // the entry ran past the unit
    REFUSED // the service refused an association
};

ENTRY_ENUM eEntry(CHANART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu, const TABLE_KIND_STRUCT& rKind)
{
    if (ARTAU_bRead(hAu, 8, &psH->un16Source) != TRUE)
    {
        return ENTRY_ENUM::SHORT;
    }
    if (rKind.bHighRange != 0)
    {
        psH->un16Source = static_cast<uint16_t>(psH->un16Source + kHighRangeOffset);
    }
    if (rKind.bCategory != 0)
    {
        if (bReadImage(psH, hAu) != TRUE)
        {
            return ENTRY_ENUM::SHORT;
        }
        if (bHandImage(psH, rKind, kImageTypeCategory) != TRUE)
        {
            return ENTRY_ENUM::REFUSED;
        }
    }
    else
    {
        // Each image is handed over before the next bits are read.
        for (psH->un8Phase = 0; psH->un8Phase < 2; psH->un8Phase++)
        {
            if (bReadImage(psH, hAu) != TRUE)
            {
                return ENTRY_ENUM::SHORT;
            }
            if ((psH->un8Phase == 0) && (rKind.bHighRange != 0) && (psH->un16ImageIdByte < kHighIdLimit))
            {
                psH->un16ImageIdByte = static_cast<uint16_t>(psH->un16ImageIdByte + kHighRangeOffset);
            }
            const uint8_t un8Type = (psH->un8Phase == 0) ? kImageTypeChannel : kImageTypeCategory;
            if (bHandImage(psH, rKind, un8Type) != TRUE)
            {
                return ENTRY_ENUM::REFUSED;
            }
        }
        psH->un8Phase = 0;
    }
    return (ARTAU_bSkipBits(hAu, static_cast<size_t>(psH->un8ExtensionLength) * 8) == TRUE)
               ? ENTRY_ENUM::DONE
               : ENTRY_ENUM::SHORT;
}

BOOLEAN bTable(CHANART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu)
{
    uint8_t un8Raw = 0;
    if (ARTAU_bRead(hAu, 8, &un8Raw) != TRUE)
    {
        return bCloseTable(psH);
    }
    const TABLE_KIND_STRUCT* psK = psKind(un8Alias(un8Raw));
    if (psK == nullptr)
    {
        return TRUE;
    }
    const TABLE_KIND_STRUCT& rKind = *psK;
    CHANART_TABLE_STATE_STRUCT& rState = psH->asTables[rKind.tState];
    psH->un8MessageType = rKind.un8Type;
    psH->bAlternate = rKind.bAlternate;
    if (ARTAU_bRead(hAu, 8, &psH->un8TableVersion) != TRUE)
    {
        return bCloseTable(psH);
    }
    if ((rState.bReceived != 0) && (rState.n16Version == psH->un8TableVersion))
    {
        return bCloseTable(psH);
    }
    uint32_t un32Count = 0;
    uint32_t un32Trailer = 0;
    if ((ARTAU_bRead(hAu, 8, &un32Count) != TRUE) ||
        (ARTAU_bRead(hAu, 8, &psH->un8ExtensionLength) != TRUE) ||
        (ARTAU_bRead(hAu, 8, &un32Trailer) != TRUE))
    {
        return bCloseTable(psH);
    }
    if (eTrailer(psH, hAu, un32Trailer) != TRAILER_ENUM::USED)
    {
        return bCloseTable(psH);
    }
    const size_t tExpected = static_cast<size_t>(un32Count) * (rKind.un32Entry + psH->un8ExtensionLength) * 8;
    if (ARTAU_tBitsLeft(hAu) != tExpected)
    {
        return bCloseTable(psH);
    }
    const uint8_t bChanged =
        ((rState.bVersionKnown != 0) && (rState.n16Version != psH->un8TableVersion)) ? 1 : 0;
    rState.bReceived = 0;
    rState.n16Version = psH->un8TableVersion;

    const ART_SERVICE_HANDLER_SERVICES_STRUCT& rS = rSlots();
    const uint8_t un8ImageType = (rKind.bCategory != 0) ? kImageTypeCategory : kImageTypeChannel;
    const uint32_t eBegin =
        rS.eBeginAssociationTable(psH->hService, un8ImageType, bChanged, rKind.bCategory, rKind.bHighRange);
    if (eBegin == ART_TABLE_SKIP)
    {
        return bCloseTable(psH);
    }
    if (eBegin != ART_TABLE_GO_ON)
    {
        (void)bCloseTable(psH);
        return FALSE;
    }
    if (un32Count == 0)
    {
        (void)rS.bCompleteAssociationTable(psH->hService, rKind.bAlternate, rKind.bHighRange,
                                           rKind.bCategory);
        return bCloseTable(psH);
    }
    psH->bContinue = 1;
    while (ARTAU_tBitsLeft(hAu) >= rKind.un32MinBits)
    {
        const ENTRY_ENUM eResult = eEntry(psH, hAu, rKind);
        if (eResult == ENTRY_ENUM::REFUSED)
        {
            (void)bCloseTable(psH);
            return FALSE;
        }
        if (eResult == ENTRY_ENUM::SHORT)
        {
            break;
        }
    }
    return bCloseTable(psH);
}

// The image data length that follows; FALSE when it is missing or longer than the rest.
BOOLEAN bDataLength(OSAL_BUFFER_OBJECT hAu, uint32_t* pun32Length)
{
    return ((ARTAU_bRead(hAu, 16, pun32Length) == TRUE) &&
            (static_cast<size_t>(*pun32Length) * 8 <= ARTAU_tBitsLeft(hAu)))
               ? TRUE
               : FALSE;
}

// Image attribute messages. A parsing failure ends the message with TRUE.
BOOLEAN bAttributes(CHANART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu)
{
    uint8_t un8Type = 0;
    uint32_t un32IdByte = 0;
    uint32_t un32Major = 0;
    uint32_t un32Minor = 0;
    if ((ARTAU_bRead(hAu, 8, &un8Type) != TRUE) || (ARTAU_bRead(hAu, 8, &un32IdByte) != TRUE))
    {
        return TRUE;
    }
    un8Type = un8Alias(un8Type);
    if (un8Type == kTypeHighImage)
    {
        un32IdByte += kHighRangeOffset;
        if (un32IdByte > kHighestHighImageId)
        {
            return TRUE;
        }
    }
    if ((ARTAU_bSkipBits(hAu, 1) != TRUE) || (ARTAU_bRead(hAu, 7, &un32Major) != TRUE) ||
        (ARTAU_bRead(hAu, 8, &un32Minor) != TRUE))
    {
        return TRUE;
    }
    ART_IMAGE_ATTRIBUTES_STRUCT sRecord{};
    sRecord.un16ImageId = static_cast<uint16_t>(un32IdByte | kImageIdFlag);
    sRecord.un16ImageVersion = static_cast<uint16_t>((un32Major << 8) | un32Minor);
    uint32_t un32Option = 0;
    if ((un8Type != kTypeCategoryImage) && (ARTAU_bRead(hAu, 8, &un32Option) != TRUE))
    {
        return TRUE;
    }
    uint32_t un32Red = 0;
    uint32_t un32Green = 0;
    uint32_t un32Blue = 0;
    if ((ARTAU_bRead(hAu, 8, &un32Red) != TRUE) || (ARTAU_bRead(hAu, 8, &un32Green) != TRUE) ||
        (ARTAU_bRead(hAu, 8, &un32Blue) != TRUE))
    {
        return TRUE;
    }
    sRecord.un32BackgroundColor = (un32Red << 16) | (un32Green << 8) | un32Blue;
    psH->bSecondary = 0;
    if (un8Type != kTypeCategoryImage)
    {
        if ((ARTAU_bSkipBits(hAu, 1) != TRUE) || (ARTAU_bRead(hAu, 1, &psH->bSecondary) != TRUE) ||
            (ARTAU_bSkipBits(hAu, 6) != TRUE))
        {
            return TRUE;
        }
    }
    uint32_t un32Trailer = 0;
    if ((ARTAU_bRead(hAu, 8, &un32Trailer) != TRUE) ||
        (eTrailer(psH, hAu, un32Trailer) != TRAILER_ENUM::USED) ||
        (bDataLength(hAu, &psH->un32PrimaryLength) != TRUE))
    {
        return TRUE;
    }
    if (un8Type == kTypeCategoryImage)
    {
        sRecord.un8ImageType = kImageTypeCategory;
        sRecord.un8CodeType = 1;
        sRecord.un8BackgroundOptions = 0x1;
    }
    else
    {
        sRecord.un8ImageType = kImageTypeChannel;
        sRecord.un8CodeType = 0;
        const uint32_t un32Index = un32Option & 0x0F;
        if (un32Index == kColourOnlyIndex)
        {
            sRecord.un8BackgroundOptions = 0x1;
        }
        else
        {
            sRecord.un32LineBitmapIndex = un32Index;
            sRecord.un8BackgroundOptions = ((un32Option & kColourAndBitmapFlag) != 0) ? 0x3 : 0x2;
        }
        sRecord.bSecondaryPresent = psH->bSecondary;
    }
    const ART_SERVICE_HANDLER_SERVICES_STRUCT& rS = rSlots();
    if (rS.bUpdateImage(psH->hService, &sRecord, psH->un32PrimaryLength, hAu) != TRUE)
    {
        return FALSE;
    }
    if (psH->bSecondary == 0)
    {
        return TRUE;
    }
    // The service reads the image data in place; the secondary's length follows the primary's data.
    uint32_t un32SecondaryLength = 0;
    if ((ARTAU_bSkipBits(hAu, static_cast<size_t>(psH->un32PrimaryLength) * 8) != TRUE) ||
        (bDataLength(hAu, &un32SecondaryLength) != TRUE))
    {
        return TRUE;
    }
    sRecord.un8ImageType = kImageTypeSecondary;
    sRecord.bSecondaryPresent = 0;
    sRecord.un8BackgroundOptions = 0;
    sRecord.un32LineBitmapIndex = 0;
    return rS.bUpdateImage(psH->hService, &sRecord, un32SecondaryLength, hAu);
}

} // namespace

uint32_t CHANART_un32ProductMask(uint8_t un8Discovery)
{
    return ((un8Discovery >= 1) && (un8Discovery <= 32)) ? (1u << (un8Discovery - 1u)) : 0u;
}

CHANART_OBJECT CHANART_hCreate(ART_SERVICE_OBJECT hService, KRA_OBJECT hOwner)
{
    uint32_t un32Mask = 0;
    OSAL_CRC_OBJECT hCrc = nullptr;
    auto* psH = static_cast<CHANART_STRUCT*>(
        ARTAU_pvCreateHandler(hOwner, kHandlerName, sizeof(CHANART_STRUCT), &un32Mask, &hCrc));
    if (psH == nullptr)
    {
        return nullptr;
    }
    psH->un32Signature = kHandlerSignature;
    psH->hService = hService;
    psH->un32ProductMask = un32Mask;
    psH->hCrc = hCrc;
    psH->un8MessageType = kNoType;
    psH->bContinue = 1;
    for (const TABLE_KIND_STRUCT& rKind : kTableKinds)
    {
        CHANART_TABLE_STATE_STRUCT& rState = psH->asTables[rKind.tState];
        rState.bReceived = 0;
        rState.n16Version = -1;
        rState.bVersionKnown = (rKind.bAlternate != 0) ? 0 : 1;
    }
    return psH;
}

void CHANART_vDestroy(CHANART_OBJECT hHandler)
{
    CHANART_STRUCT* psH = psHandler(hHandler);
    if (psH == nullptr)
    {
        return;
    }
    (void)OSAL_eCrcDelete(psH->hCrc);
    psH->hCrc = nullptr;
    psH->un32Signature = 0;
    KRAO_vDestroy(hHandler);
}

BOOLEAN CHANART_bProcessAccessUnit(CHANART_OBJECT hHandler, OSAL_BUFFER_OBJECT* phPayload)
{
    CHANART_STRUCT* psH = psHandler(hHandler);
    if ((psH == nullptr) || (phPayload == nullptr) || (*phPayload == nullptr))
    {
        return FALSE;
    }
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    uint32_t un32Reserved = 0;
    uint32_t un32Flag = 0;
    if ((ARTAU_bCheck(psH->hCrc, hAu) != TRUE) || (ARTAU_bRead(hAu, 3, &un32Reserved) != TRUE) ||
        (un32Reserved != 0) || (ARTAU_bRead(hAu, 1, &un32Flag) != TRUE))
    {
        return ARTAU_bDiscard(phPayload);
    }
    uint32_t un32Type = 0;
    if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Type, 8, 0) != TRUE)
    {
        return TRUE;
    }
    switch (un8Alias(un32Type))
    {
    case kTypeImage:
    case kTypeCategoryImage:
    case kTypeHighImage:
        return bAttributes(psH, hAu);
    case kTypeCategoryTable:
    case kTypeChannelTable:
    case kTypeAlternateTable:
    case kTypeHighTable:
    case kTypeHighAlternateTable:
        return bTable(psH, hAu);
    default:
        return TRUE;
    }
}

void CHANART_vSetTableReceived(CHANART_OBJECT hHandler)
{
    CHANART_STRUCT* psH = psHandler(hHandler);
    if (psH == nullptr)
    {
        return;
    }
    const TABLE_KIND_STRUCT* psK = psKind(psH->un8MessageType);
    if (psK != nullptr)
    {
        psH->asTables[psK->tState].bReceived = 1;
    }
}

void CHANART_vClearTablesReceived(CHANART_OBJECT hHandler)
{
    CHANART_STRUCT* psH = psHandler(hHandler);
    if (psH == nullptr)
    {
        return;
    }
    for (CHANART_TABLE_STATE_STRUCT& rState : psH->asTables)
    {
        rState.bReceived = 0;
    }
}

BOOLEAN CHANART_bCompareAssociations(const ART_ASSOCIATION_STRUCT* psStored,
                                     const ART_ASSOCIATION_STRUCT* psReceived, uint8_t* pbUnconfirmed)
{
    if ((psStored == nullptr) || (psReceived == nullptr))
    {
        return FALSE;
    }
    if (pbUnconfirmed != nullptr)
    {
        *pbUnconfirmed = (psStored->bConfirmed == 0) ? 1 : 0;
    }
    return ((psStored->un8AssocVersion == psReceived->un8AssocVersion) &&
            ((psStored->bHighPriority != 0) || (psReceived->bHighPriority == 0)))
               ? TRUE
               : FALSE;
}

BOOLEAN CHANART_bCompareImageVersions(uint16_t un16Stored, uint16_t un16Received, uint8_t* pbSameMajor)
{
    constexpr uint16_t kMajorMask = 0x7F00;
    constexpr uint16_t kMinorMask = 0x00FF;
    const bool bSameMajor = (un16Stored & kMajorMask) == (un16Received & kMajorMask);
    if (pbSameMajor != nullptr)
    {
        *pbSameMajor = bSameMajor ? 1 : 0;
    }
    if (!bSameMajor)
    {
        return FALSE;
    }
    return (((un16Stored & kNoMinor) != 0) || ((un16Received & kNoMinor) != 0) ||
            ((un16Stored & kMinorMask) == (un16Received & kMinorMask)))
               ? TRUE
               : FALSE;
}

const CHANART_INTERFACE_STRUCT CHANART = {
    kDsi,                          // un16Dsi
    kBufferSize,                   // un32BufferSize
    1,                             // un16FirstServiceId
    255,                           // un16LastServiceId
    256,                           // un16FirstHighServiceId
    383,                           // un16LastHighServiceId
    CHANART_hCreate,               // hCreate
    CHANART_vDestroy,              // vDestroy
    CHANART_bProcessAccessUnit,    // bProcessAccessUnit
    CHANART_vSetTableReceived,     // vSetTableReceived
    CHANART_vClearTablesReceived,  // vClearTablesReceived
    CHANART_bCompareAssociations,  // bCompareAssociations
    CHANART_bCompareImageVersions, // bCompareImageVersions
};
