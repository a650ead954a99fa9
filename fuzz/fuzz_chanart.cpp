// Fuzz target: arbitrary channel-art units (cut from the input, with a correct CRC where the input
// asks for one) through the channel-art handler, tables marked received now and then. Every read
// stays inside the unit, every image length handed to the service lies inside the unit, and the
// handler leaves no block and no named memory behind.
#include <cstddef>
#include <cstdint>

#include "dataservices/art/chanart.h"
#include "fuzz_art_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static OSAL_BLOCK_POOL_OBJECT hPool = fuzz_art::hSetUp("fuzz_chanart");
    static KRA_OBJECT hOwner = KRAO_hCreate("FuzzArtOwner", 8, nullptr, 0);
    FUZZ_CHECK((hPool != nullptr) && (hOwner != nullptr));
    const uint32_t un32Named = FUZZ_un32NamedBlocks();
    CHANART_OBJECT hHandler = CHANART_hCreate(nullptr, hOwner);
    FUZZ_CHECK(hHandler != nullptr);
    size_t tUnit = 0;
    for (const auto& rUnit : fuzz_art::aUnits(pun8Data, tSize))
    {
        OSAL_BUFFER_OBJECT hAu = fuzz_art::hBuffer(hPool, rUnit);
        if (hAu == nullptr)
        {
            continue;
        }
        (void)CHANART_bProcessAccessUnit(hHandler, &hAu);
        if (hAu != nullptr)
        {
            FUZZ_CHECK(OSAL_eBufferFree(hAu) == OSAL_SUCCESS);
        }
        if ((++tUnit % 3) == 0)
        {
            CHANART_vSetTableReceived(hHandler);
        }
    }
    CHANART_vDestroy(hHandler);
    FUZZ_CHECK(fuzz_art::un32BlocksInUse(hPool) == 0);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Named);
    return 0;
}
