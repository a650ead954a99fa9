// Fuzz target: arbitrary album-art units (cut from the input, with a correct CRC where the input
// asks for one) through the album-art handler, so that segments of one image meet across units.
// Every read stays inside the unit, no collected image passes the size cap, and once the handler
// is gone no block and no named memory is left.
#include <cstddef>
#include <cstdint>

#include "dataservices/art/albart.h"
#include "fuzz_art_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static OSAL_BLOCK_POOL_OBJECT hPool = fuzz_art::hSetUp("fuzz_albart");
    static KRA_OBJECT hOwner = KRAO_hCreate("FuzzArtOwner", 8, nullptr, 0);
    FUZZ_CHECK((hPool != nullptr) && (hOwner != nullptr));
    const uint32_t un32Named = FUZZ_un32NamedBlocks();
    ALBART_OBJECT hHandler = ALBART_hCreate(nullptr, hOwner);
    FUZZ_CHECK(hHandler != nullptr);
    for (const auto& rUnit : fuzz_art::aUnits(pun8Data, tSize))
    {
        OSAL_BUFFER_OBJECT hAu = fuzz_art::hBuffer(hPool, rUnit);
        if (hAu == nullptr)
        {
            continue;
        }
        (void)ALBART_bProcessAccessUnit(hHandler, &hAu);
        if (hAu != nullptr)
        {
            FUZZ_CHECK(OSAL_eBufferFree(hAu) == OSAL_SUCCESS);
        }
    }
    ALBART_vDestroy(hHandler);
    FUZZ_CHECK(fuzz_art::un32BlocksInUse(hPool) == 0);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Named);
    return 0;
}
