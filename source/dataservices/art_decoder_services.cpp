// The record through which the art service calls into the audio services, empty until library
// start joins it.
#include <atomic>

#include "dataservices/include/art_service.h"

namespace
{

KRAE_EVENT_STRUCT* hNoEvent(KRA_OBJECT, uint32_t, uint32_t, void** ppvPayload)
{
    if (ppvPayload != nullptr)
    {
        *ppvPayload = nullptr;
    }
    return nullptr;
}

KRA_OBJECT hNoCache(KRA_OBJECT)
{
    return nullptr;
}

void vNoArtService(KRA_OBJECT, ART_SERVICE_OBJECT, uint32_t) {}

KRA_OBJECT hNoMember(KRA_OBJECT, uint16_t)
{
    return nullptr;
}

void vNoUpdate(KRA_OBJECT, BOOLEAN) {}

void vNoContentUpdate(KRA_OBJECT) {}

constexpr ART_DECODER_SERVICES_STRUCT kEmptyServices = {
    hNoEvent,         // hAllocateEvent
    hNoCache,         // hCCache
    vNoArtService,    // vSetArtService
    hNoMember,        // hChannel
    hNoMember,        // hCategory
    vNoUpdate,        // vUpdateChannelArt
    vNoUpdate,        // vUpdateCategoryArt
    vNoContentUpdate, // vUpdateContentArt
};

// The installed calls, with the empty form in every slot the installer left empty. Written only
// at library start and after the services stopped, so no caller sees it change.
ART_DECODER_SERVICES_STRUCT gsInstalled = kEmptyServices;
std::atomic<const ART_DECODER_SERVICES_STRUCT*> gpsServices{&kEmptyServices};

template <typename T> void vSlot(T& rSlot, T tInstalled, T tEmpty)
{
    rSlot = tInstalled != nullptr ? tInstalled : tEmpty;
}

} // namespace

void ART_SERVICE_vDecoderServicesSet(const ART_DECODER_SERVICES_STRUCT* psServices)
{
    gpsServices.store(&kEmptyServices, std::memory_order_release);
    if (psServices == nullptr)
    {
        return;
    }
    vSlot(gsInstalled.hAllocateEvent, psServices->hAllocateEvent, kEmptyServices.hAllocateEvent);
    vSlot(gsInstalled.hCCache, psServices->hCCache, kEmptyServices.hCCache);
    vSlot(gsInstalled.vSetArtService, psServices->vSetArtService, kEmptyServices.vSetArtService);
    vSlot(gsInstalled.hChannel, psServices->hChannel, kEmptyServices.hChannel);
    vSlot(gsInstalled.hCategory, psServices->hCategory, kEmptyServices.hCategory);
    vSlot(gsInstalled.vUpdateChannelArt, psServices->vUpdateChannelArt, kEmptyServices.vUpdateChannelArt);
    vSlot(gsInstalled.vUpdateCategoryArt, psServices->vUpdateCategoryArt, kEmptyServices.vUpdateCategoryArt);
    vSlot(gsInstalled.vUpdateContentArt, psServices->vUpdateContentArt, kEmptyServices.vUpdateContentArt);
    gpsServices.store(&gsInstalled, std::memory_order_release);
}

const ART_DECODER_SERVICES_STRUCT* ART_SERVICE_psDecoderServices(void)
{
    return gpsServices.load(std::memory_order_acquire);
}
