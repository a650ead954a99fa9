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

std::atomic<const ART_DECODER_SERVICES_STRUCT*> gpsServices{&kEmptyServices};

} // namespace

void ART_SERVICE_vDecoderServicesSet(const ART_DECODER_SERVICES_STRUCT* psServices)
{
    gpsServices.store(psServices != nullptr ? psServices : &kEmptyServices, std::memory_order_release);
}

const ART_DECODER_SERVICES_STRUCT* ART_SERVICE_psDecoderServices(void)
{
    return gpsServices.load(std::memory_order_acquire);
}
