// Fuzz target: arbitrary bytes as "cache.bin" when the tabular-weather protocol is created. The
// file is either taken (every slot in use then holds a unit of at most one block, received at
// most 30 minutes before now, and the file stays) or discarded whole (the file is deleted and no
// slot is in use). Creating and destroying the protocol leaves nothing allocated and, with nothing
// received, writes no file.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/kra.h"
#include "core/kra_object.h"
#include "dataservices/weather/weather1.h"
#include "fuzz_support.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t kNow = 1700000000; // the clock every round runs at
std::string gsCache;                  // <data>/weather/cache.bin

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_weather_cache_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    const std::string sData = std::string(pacDir) + "/data";
    if (KRA_eInitialize(sData.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    (void)::mkdir(sData.c_str(), 0700);
    (void)::mkdir((sData + "/weather").c_str(), 0700);
    gsCache = sData + "/weather/cache.bin";
    return true;
}

bool bExists(const std::string& sPath)
{
    struct stat sStat = {};
    return ::stat(sPath.c_str(), &sStat) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    static KRA_OBJECT hOwner = KRAO_hCreate("FuzzWeatherCache", 8, nullptr, 0);
    static int iService = 0;
    FUZZ_CHECK(hOwner != nullptr);
    FUZZ_CHECK(OSAL_eTimeSet(kNow) == OSAL_SUCCESS);
    FILE* psFile = std::fopen(gsCache.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8Data, 1, tSize, psFile) == tSize);
    std::fclose(psFile);

    const uint32_t un32Before = FUZZ_un32NamedBlocks();
    WEATHER1_OBJECT hProtocol = WEATHER1_hCreate(&iService, hOwner, 0, 0, 9);
    FUZZ_CHECK(hProtocol != nullptr);
    const WEATHER1_CACHE_SLOT_STRUCT* pasSlots = WEATHER1_pasSlots(hProtocol);
    bool bAnyInUse = false;
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        const WEATHER1_CACHE_SLOT_STRUCT& rsSlot = pasSlots[un32Slot];
        if (rsSlot.un32Time == 0)
        {
            continue;
        }
        bAnyInUse = true;
        FUZZ_CHECK(rsSlot.un32Length > 0 && rsSlot.un32Length <= WEATHER1_BLOCK_BYTES);
        FUZZ_CHECK(static_cast<int64_t>(kNow / 60) - rsSlot.un32Time / 60 <= WEATHER1_CACHE_MAX_AGE_MINUTES);
    }
    const bool bKept = bExists(gsCache);
    FUZZ_CHECK(!bAnyInUse || bKept);
    FUZZ_CHECK(bKept || !bAnyInUse);
    (void)std::remove(gsCache.c_str());
    WEATHER1_vDestroy(hProtocol);
    FUZZ_CHECK(!bExists(gsCache));
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before);
    return 0;
}
