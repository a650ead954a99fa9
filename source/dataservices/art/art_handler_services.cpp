// The art service's slots as the channel-art and album-art handlers reach them, empty until the
// service installs its own.
#include <atomic>

#include "dataservices/include/art_service.h"

namespace
{

uint32_t eNoTable(ART_SERVICE_OBJECT, uint8_t, uint8_t, uint8_t, uint8_t)
{
    return ART_TABLE_FAILED;
}

BOOLEAN bNoEnd(ART_SERVICE_OBJECT)
{
    return FALSE;
}

BOOLEAN bNoAssociation(ART_SERVICE_OBJECT, const ART_ASSOCIATION_STRUCT*, uint8_t*)
{
    return FALSE;
}

BOOLEAN bNoComplete(ART_SERVICE_OBJECT, uint8_t, uint8_t, uint8_t)
{
    return FALSE;
}

BOOLEAN bNoImage(ART_SERVICE_OBJECT, const ART_IMAGE_ATTRIBUTES_STRUCT*, uint32_t, OSAL_BUFFER_OBJECT)
{
    return FALSE;
}

// The art output is left unwritten, so a caller may rely on the FALSE alone.
BOOLEAN bNoAlbumImage(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT*, OSAL_BUFFER_OBJECT, KRA_OBJECT,
                      ART_OBJECT*)
{
    return FALSE;
}

uint32_t eNoAlbumAssociation(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT*, ART_OBJECT* phArt)
{
    if (phArt != nullptr)
    {
        *phArt = nullptr;
    }
    return 0;
}

BOOLEAN bNoAlbumTransaction(ART_SERVICE_OBJECT)
{
    return FALSE;
}

constexpr ART_SERVICE_HANDLER_SERVICES_STRUCT kEmptyServices = {
    eNoTable,            // eBeginAssociationTable
    bNoEnd,              // bEndAssociationTable
    bNoAssociation,      // bUpdateAssociation
    bNoComplete,         // bCompleteAssociationTable
    bNoImage,            // bUpdateImage
    bNoAlbumImage,       // bStoreAlbumImage
    eNoAlbumAssociation, // eUpdateAlbumAssociation
    bNoAlbumTransaction, // bBeginAlbumAssociations
    bNoAlbumTransaction, // bEndAlbumAssociations
};

// Written only while no handler runs (service start and stop), so no caller sees it change.
ART_SERVICE_HANDLER_SERVICES_STRUCT gsInstalled = kEmptyServices;
// Starts at the empty table, so a look-up before any installation still yields callable slots.
std::atomic<const ART_SERVICE_HANDLER_SERVICES_STRUCT*> gpsServices{&kEmptyServices};

template <typename T> void vSlot(T& rSlot, T tInstalled, T tEmpty)
{
    rSlot = tInstalled != nullptr ? tInstalled : tEmpty;
}

} // namespace

void ART_SERVICE_vHandlerServicesSet(const ART_SERVICE_HANDLER_SERVICES_STRUCT* psServices)
{
    // Readers are turned to the constant table before the slots are rewritten, so a new look-up
    // never finds a half-filled one. With null services it simply stays there.
    gpsServices.store(&kEmptyServices, std::memory_order_release);
    if (psServices == nullptr)
    {
        return;
    }
    const ART_SERVICE_HANDLER_SERVICES_STRUCT& e = kEmptyServices;
    vSlot(gsInstalled.eBeginAssociationTable, psServices->eBeginAssociationTable, e.eBeginAssociationTable);
    vSlot(gsInstalled.bEndAssociationTable, psServices->bEndAssociationTable, e.bEndAssociationTable);
    vSlot(gsInstalled.bUpdateAssociation, psServices->bUpdateAssociation, e.bUpdateAssociation);
    vSlot(gsInstalled.bCompleteAssociationTable, psServices->bCompleteAssociationTable,
          e.bCompleteAssociationTable);
    vSlot(gsInstalled.bUpdateImage, psServices->bUpdateImage, e.bUpdateImage);
    vSlot(gsInstalled.bStoreAlbumImage, psServices->bStoreAlbumImage, e.bStoreAlbumImage);
    vSlot(gsInstalled.eUpdateAlbumAssociation, psServices->eUpdateAlbumAssociation,
          e.eUpdateAlbumAssociation);
    vSlot(gsInstalled.bBeginAlbumAssociations, psServices->bBeginAlbumAssociations,
          e.bBeginAlbumAssociations);
    vSlot(gsInstalled.bEndAlbumAssociations, psServices->bEndAlbumAssociations, e.bEndAlbumAssociations);
    // The release store comes after the last slot write and pairs with the acquire load in the
    // look-up, which makes the filled slots visible to whoever gets this pointer.
    gpsServices.store(&gsInstalled, std::memory_order_release);
}

// The result is never null and points to static storage, so the caller frees nothing.
const ART_SERVICE_HANDLER_SERVICES_STRUCT* ART_SERVICE_psHandlerServices(void)
{
    return gpsServices.load(std::memory_order_acquire);
}
