// The album-art protocol handler.
#include "dataservices/art/albart.h"

#include "core/kra_string.h"
#include "data/baudot.h"
#include "data/dsm_service.h"
#include "dataservices/art/art_au.h"
#include "osal/osal_crc.h"

namespace
{

// Tells an album-art handler from other library objects.
constexpr uint32_t kHandlerSignature = 0x414C4252; // "ALBR"
constexpr const char* kHandlerName = "AlbArt:WQ";

constexpr uint32_t kDsi = 315;
constexpr uint32_t kBufferSize = 61440;

// Message types (3 bits).
constexpr uint32_t kTypeImageB = 0;
constexpr uint32_t kTypeImageA = 1;
constexpr uint32_t kTypeList = 2;

// Content kinds of an image.
constexpr uint32_t kKindContent = 0; // the image of the content on a channel
constexpr uint32_t kKindStored = 4;  // a stored image

// Width of the service id, the image id and the list's entry count. Ten bits hold 0 to 1023,
// enough for the service ids up to 999 in the table at the end.
constexpr uint32_t kIdBits = 10;

// The handler's body.
struct ALBART_STRUCT
{
    uint32_t un32Signature;      // kHandlerSignature while alive
    ART_SERVICE_OBJECT hService; // the art service
    OSAL_CRC_OBJECT hCrc;        // ISO 3309 CRC-32
    // Each message type has a slot of its own, so segments of the two types may arrive interleaved
    // without breaking each other's sequence.
    ALBART_SLOT_STRUCT sSlotA;   // message type 1
    ALBART_SLOT_STRUCT sSlotB;   // message type 0
    // Counts images with too many segments as well as those with too many bytes. An image lost to
    // a gap or a failed append is not counted.
    uint32_t un32Dropped;        // images dropped for their size (only the "DSM" task counts)
};

// Turns a handle into the body, or null when the object is invalid or carries another signature.
// The public functions go through it before they touch a field.
ALBART_STRUCT* psHandler(ALBART_OBJECT hHandler)
{
    if (KRAO_bValid(hHandler) != TRUE)
    {
        return nullptr;
    }
    auto* psH = static_cast<ALBART_STRUCT*>(hHandler);
    return (psH->un32Signature == kHandlerSignature) ? psH : nullptr;
}

const ART_SERVICE_HANDLER_SERVICES_STRUCT& rSlots()
{
    return *ART_SERVICE_psHandlerServices();
}

// Frees what the slot has collected and marks it empty. The header is left as it was, since
// un16LastIndex alone tells whether it counts.
void vResetSlot(ALBART_SLOT_STRUCT& rSlot)
{
    if (rSlot.hBuffer != nullptr)
    {
        DATA_vFreePayload(rSlot.hBuffer);
        rSlot.hBuffer = nullptr;
    }
    rSlot.un16LastIndex = ALBART_NO_SEGMENT;
    rSlot.un16Taken = 0;
}

// Fields that a kind does not carry stay zero in both headers, so one comparison serves content
// images and stored images alike.
bool bSameImage(const ART_ALBUM_ITEM_STRUCT& rA, const ART_ALBUM_ITEM_STRUCT& rB)
{
    return (rA.un16ServiceId == rB.un16ServiceId) && (rA.un32ContentId == rB.un32ContentId) &&
           (rA.un16ImageId == rB.un16ImageId) && (rA.un16ImageVersion == rB.un16ImageVersion);
}

// Reads an association list inside one begin/end pair of the service. Once begun, each way out has
// to end the transaction.
BOOLEAN bList(ALBART_STRUCT* psH, OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Count = 0;
    if ((ARTAU_bSkipBits(hAu, 8) != TRUE) || (ARTAU_bRead(hAu, kIdBits, &un32Count) != TRUE))
    {
        return FALSE;
    }
    const ART_SERVICE_HANDLER_SERVICES_STRUCT& rS = rSlots();
    (void)rS.bBeginAlbumAssociations(psH->hService);
    // The list carries one entry more than its count says.
    for (uint32_t i = 1; i <= un32Count + 1; i++)
    {
        uint32_t un32Flags = 0;
        ART_ALBUM_ITEM_STRUCT sItem{};
        // The service id is not in the data but follows from the position: a count of 2 means
        // three entries, for services 1, 2 and 3.
        sItem.un16ServiceId = static_cast<uint16_t>(i);
        if (ARTAU_bRead(hAu, 4, &un32Flags) != TRUE)
        {
            // The transaction the list opened is still ended.
            (void)rS.bEndAlbumAssociations(psH->hService);
            return FALSE;
        }
        // An image id follows only when one of the two low flag bits is set. Flags 5 (0101) bring
        // one; flags 4 (0100) do not, and the entry is passed on with image id 0.
        if (((un32Flags & 0x3) != 0) && (ARTAU_bRead(hAu, kIdBits, &sItem.un16ImageId) != TRUE))
        {
            (void)rS.bEndAlbumAssociations(psH->hService);
            return FALSE;
        }
        (void)rS.eUpdateAlbumAssociation(psH->hService, &sItem, nullptr);
    }
    return rS.bEndAlbumAssociations(psH->hService);
}

// Hands a complete image to the service.
BOOLEAN bDeliver(ALBART_STRUCT* psH, const ART_ALBUM_ITEM_STRUCT& rHeader, OSAL_BUFFER_OBJECT hImage,
                 uint32_t un32Kind)
{
    const ART_SERVICE_HANDLER_SERVICES_STRUCT& rS = rSlots();
    // A stored image belongs to no channel yet, so it skips the association step and goes straight
    // to the store.
    if (un32Kind == kKindStored)
    {
        return rS.bStoreAlbumImage(psH->hService, &rHeader, hImage, nullptr, nullptr);
    }
    ART_OBJECT hArt = nullptr;
    const uint32_t eResult = rS.eUpdateAlbumAssociation(psH->hService, &rHeader, &hArt);
    if (eResult == 0)
    {
        return FALSE;
    }
    // Result 1 without an art object ends the delivery as a success with nothing stored. Otherwise
    // the art object goes along with the image below.
    if ((eResult == 1) && (hArt == nullptr))
    {
        return TRUE;
    }
    return rS.bStoreAlbumImage(psH->hService, &rHeader, hImage, nullptr, &hArt);
}

// Reads the header field by field, then adds the rest of the unit to the slot. TRUE also covers
// units that are ignored; FALSE means a bad field or the service's refusal. Only a first segment
// clears *phPayload; otherwise the unit stays with the caller.
BOOLEAN bImage(ALBART_STRUCT* psH, ALBART_SLOT_STRUCT& rSlot, OSAL_BUFFER_OBJECT* phPayload)
{
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    uint32_t un32Kind = 0;
    if (ARTAU_bRead(hAu, 4, &un32Kind) != TRUE)
    {
        return FALSE;
    }
    if ((un32Kind != kKindContent) && (un32Kind != kKindStored))
    {
        // Kinds 1 to 3 are passed over as a success, 5 to 15 count as bad. Neither touches the
        // slot.
        return (un32Kind < kKindStored) ? TRUE : FALSE;
    }
    uint32_t un32Reserved = 0;
    if (ARTAU_bRead(hAu, 3, &un32Reserved) != TRUE)
    {
        return FALSE;
    }
    if (un32Reserved != 0)
    {
        return TRUE;
    }
    ART_ALBUM_ITEM_STRUCT sHeader{};
    if (un32Kind == kKindContent)
    {
        if ((ARTAU_bRead(hAu, kIdBits, &sHeader.un16ServiceId) != TRUE) ||
            (ARTAU_bRead(hAu, 32, &sHeader.un32ContentId) != TRUE))
        {
            return FALSE;
        }
    }
    else if ((ARTAU_bRead(hAu, kIdBits, &sHeader.un16ImageId) != TRUE) ||
             (ARTAU_bRead(hAu, 8, &sHeader.un16ImageVersion) != TRUE))
    {
        return FALSE;
    }
    uint32_t un32Present = 0;
    if (ARTAU_bRead(hAu, 1, &un32Present) != TRUE)
    {
        return FALSE;
    }
    if (un32Present != 0)
    {
        // A caption the service does not keep: read up to its end code and dropped.
        STRING_OBJECT hText = BAUDOT_hReadString(nullptr, hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, nullptr);
        STRING_vDestroy(hText);
    }
    if (ARTAU_bRead(hAu, 1, &un32Present) != TRUE)
    {
        return FALSE;
    }
    if (un32Present != 0)
    {
        // A field of L + 1 bytes whose content is not used.
        uint32_t un32Length = 0;
        if ((ARTAU_bRead(hAu, 8, &un32Length) != TRUE) ||
            (ARTAU_bSkipBits(hAu, (static_cast<size_t>(un32Length) + 1) * 8) != TRUE))
        {
            return FALSE;
        }
    }
    // Without the segment fields the image is complete in this one unit: one segment, index 0.
    uint32_t un32Count = 1;
    uint32_t un32Index = 0;
    if (ARTAU_bRead(hAu, 1, &un32Present) != TRUE)
    {
        return FALSE;
    }
    if (un32Present != 0)
    {
        // The width is sent less one, and so is the count. Width 3 gives two 4-bit fields; a count
        // field of 5 then means six segments with indexes 0 to 5.
        uint32_t un32Width = 0;
        if ((ARTAU_bRead(hAu, 4, &un32Width) != TRUE) ||
            (ARTAU_bRead(hAu, un32Width + 1, &un32Count) != TRUE) ||
            (ARTAU_bRead(hAu, un32Width + 1, &un32Index) != TRUE))
        {
            return FALSE;
        }
        un32Count++;
    }
    // The image data starts on a byte boundary. With 8003 bits left, 3 padding bits are read,
    // which must be zero, and 1000 bytes of image remain.
    const auto tPad = static_cast<size_t>(ARTAU_tBitsLeft(hAu) % 8);
    uint32_t un32Pad = 0;
    if ((tPad != 0) && ((ARTAU_bRead(hAu, static_cast<uint32_t>(tPad), &un32Pad) != TRUE) || (un32Pad != 0)))
    {
        return FALSE;
    }
    if ((un32Count > ALBART_MAX_SEGMENTS) || (un32Index >= un32Count))
    {
        // Too many segments to collect, or an index that can never complete the image.
        if (un32Count > ALBART_MAX_SEGMENTS)
        {
            psH->un32Dropped++;
        }
        vResetSlot(rSlot);
        return TRUE;
    }
    // A segment continues the slot only with the same header and the very next index. After index
    // 2, a repeated 2 or a jump to 4 throws the collection away, and the image has to start again
    // from index 0.
    const bool bContinues = (rSlot.un16LastIndex != ALBART_NO_SEGMENT) &&
                            bSameImage(rSlot.sHeader, sHeader) &&
                            (un32Index == static_cast<uint32_t>(rSlot.un16LastIndex) + 1);
    if (!bContinues)
    {
        vResetSlot(rSlot);
        rSlot.sHeader = sHeader;
    }
    if (un32Index == 0)
    {
        // The unit's own buffer becomes the collection, so *phPayload is cleared to keep the
        // caller from using it too. The slot is empty here, because index 0 never continues one.
        rSlot.hBuffer = hAu;
        *phPayload = nullptr;
        rSlot.un16Taken = 0;
    }
    else if (rSlot.hBuffer == nullptr)
    {
        // The start of this image was missed, so the segment is ignored.
        return TRUE;
    }
    else if (OSAL_eBufferAppend(rSlot.hBuffer, hAu) != OSAL_SUCCESS)
    {
        vResetSlot(rSlot);
        return TRUE;
    }
    // Checked after each segment, the first included, so no slot keeps more than the limit between
    // units. Exactly 262144 bytes still pass.
    if (OSAL_tBufferGetSize(rSlot.hBuffer) > ALBART_MAX_IMAGE_BYTES)
    {
        psH->un32Dropped++;
        vResetSlot(rSlot);
        return TRUE;
    }
    rSlot.un16Taken++;
    // The segment limit keeps the index at 255 or below, so it cannot be mistaken for
    // ALBART_NO_SEGMENT.
    rSlot.un16LastIndex = static_cast<uint16_t>(un32Index);
    // Complete when the last index has come and as many segments were taken as this unit
    // announces: for a count of 3, index 2 with three taken.
    if ((un32Index != un32Count - 1) || (rSlot.un16Taken != un32Count))
    {
        return TRUE;
    }
    const BOOLEAN bResult = bDeliver(psH, rSlot.sHeader, rSlot.hBuffer, un32Kind);
    // The slot is emptied whether or not the service accepted the image, so a refused image is not
    // offered again.
    vResetSlot(rSlot);
    return bResult;
}

} // namespace

ALBART_OBJECT ALBART_hCreate(ART_SERVICE_OBJECT hService, KRA_OBJECT hOwner)
{
    uint32_t un32Mask = 0;
    OSAL_CRC_OBJECT hCrc = nullptr;
    auto* psH = static_cast<ALBART_STRUCT*>(
        ARTAU_pvCreateHandler(hOwner, kHandlerName, sizeof(ALBART_STRUCT), &un32Mask, &hCrc));
    if (psH == nullptr)
    {
        return nullptr;
    }
    psH->un32Signature = kHandlerSignature;
    psH->hService = hService;
    psH->hCrc = hCrc;
    // Zero is a valid last index, so both slots must be marked empty before the first unit
    // arrives.
    vResetSlot(psH->sSlotA);
    vResetSlot(psH->sSlotB);
    psH->un32Dropped = 0;
    return psH;
}

// The CRC calculator and the buffers are reached only through the body, so they go first and the
// object last.
void ALBART_vDestroy(ALBART_OBJECT hHandler)
{
    ALBART_STRUCT* psH = psHandler(hHandler);
    if (psH == nullptr)
    {
        return;
    }
    (void)OSAL_eCrcDelete(psH->hCrc);
    psH->hCrc = nullptr;
    vResetSlot(psH->sSlotA);
    vResetSlot(psH->sSlotB);
    // From here on psHandler refuses the handle.
    psH->un32Signature = 0;
    KRAO_vDestroy(hHandler);
}

BOOLEAN ALBART_bProcessAccessUnit(ALBART_OBJECT hHandler, OSAL_BUFFER_OBJECT* phPayload)
{
    ALBART_STRUCT* psH = psHandler(hHandler);
    if ((psH == nullptr) || (phPayload == nullptr) || (*phPayload == nullptr))
    {
        return FALSE;
    }
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    uint32_t un32Type = 0;
    // The check runs over the whole unit before the first field is read, since reading moves on
    // through the buffer.
    if ((ARTAU_bCheck(psH->hCrc, hAu) != TRUE) || (ARTAU_bRead(hAu, 3, &un32Type) != TRUE))
    {
        return ARTAU_bDiscard(phPayload);
    }
    switch (un32Type)
    {
    case kTypeImageB:
        return bImage(psH, psH->sSlotB, phPayload);
    case kTypeImageA:
        return bImage(psH, psH->sSlotA, phPayload);
    case kTypeList:
        // The list is used up within the call, so *phPayload is left to the caller.
        return bList(psH, hAu);
    default:
        // Types 3 to 7 are discarded like a unit that fails the check.
        return ARTAU_bDiscard(phPayload);
    }
}

uint32_t ALBART_un32DroppedImages(ALBART_OBJECT hHandler)
{
    ALBART_STRUCT* psH = psHandler(hHandler);
    return (psH != nullptr) ? psH->un32Dropped : 0;
}

// The values are matched by position and must keep the order of the fields in
// ALBART_INTERFACE_STRUCT.
const ALBART_INTERFACE_STRUCT ALBART = {
    kDsi,                      // un16Dsi
    kBufferSize,               // un32BufferSize
    1,                         // un16FirstServiceId
    999,                       // un16LastServiceId
    ALBART_hCreate,            // hCreate
    ALBART_vDestroy,           // vDestroy
    ALBART_bProcessAccessUnit, // bProcessAccessUnit
};
