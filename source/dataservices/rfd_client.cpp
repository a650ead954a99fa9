// The record through which data services reach file delivery, empty until library start joins it.
#include <atomic>

#include "dataservices/include/rfd_client_if.h"

namespace
{

RFDINT_CLIENT_OBJECT hNoClient(uint8_t, uint16_t, uint32_t, RFDINT_UPDATE_CALLBACK,
                               const RFDINT_CALLBACKS_STRUCT*, void*)
{
    return nullptr;
}

// The payload belongs to the interface whatever happens, so the empty form frees it.
BOOLEAN bDropPayload(RFDINT_CLIENT_OBJECT, OSAL_BUFFER_OBJECT hPayload)
{
    if (hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(hPayload);
    }
    return FALSE;
}

BOOLEAN bNoProgress(RFDINT_CLIENT_OBJECT, uint32_t)
{
    return FALSE;
}

void vNoClient(RFDINT_CLIENT_OBJECT) {}

// Without file delivery no file set is collected.
uint32_t eNoDecision(uint32_t, uint32_t, uint32_t, uint32_t, BOOLEAN)
{
    return 0;
}

constexpr DATASERVICES_RFD_STRUCT kEmptyRfd = {
    hNoClient,    // hCreateClient
    bDropPayload, // bPutPayload
    bNoProgress,  // bSetProgressIndex
    vNoClient,    // vDestroyClient
    eNoDecision,  // eDecideUpdate
};

// The installed calls, with the empty form in every slot the installer left empty. Written only
// at library start and after the services stopped, so no caller sees it change.
DATASERVICES_RFD_STRUCT gsInstalled = kEmptyRfd;
std::atomic<const DATASERVICES_RFD_STRUCT*> gpsRfd{&kEmptyRfd};

template <typename T> void vSlot(T& rSlot, T tInstalled, T tEmpty)
{
    rSlot = tInstalled != nullptr ? tInstalled : tEmpty;
}

} // namespace

void DATASERVICES_vSetRfd(const DATASERVICES_RFD_STRUCT* psRfd)
{
    gpsRfd.store(&kEmptyRfd, std::memory_order_release);
    if (psRfd == nullptr)
    {
        return;
    }
    vSlot(gsInstalled.hCreateClient, psRfd->hCreateClient, kEmptyRfd.hCreateClient);
    vSlot(gsInstalled.bPutPayload, psRfd->bPutPayload, kEmptyRfd.bPutPayload);
    vSlot(gsInstalled.bSetProgressIndex, psRfd->bSetProgressIndex, kEmptyRfd.bSetProgressIndex);
    vSlot(gsInstalled.vDestroyClient, psRfd->vDestroyClient, kEmptyRfd.vDestroyClient);
    vSlot(gsInstalled.eDecideUpdate, psRfd->eDecideUpdate, kEmptyRfd.eDecideUpdate);
    gpsRfd.store(&gsInstalled, std::memory_order_release);
}

const DATASERVICES_RFD_STRUCT* DATASERVICES_psRfd(void)
{
    return gpsRfd.load(std::memory_order_acquire);
}
