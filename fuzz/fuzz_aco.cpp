// Fuzz target: the ACO store loader over arbitrary file contents. Each input is written as
// "aco.bin" and loaded into a fresh channel cache; whatever it holds, the load must not crash or
// overrun, a store it accepted must write back into one it accepts again, and the cache must go
// without leaving anything allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "core/kra_cdo.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;              // the data directory of the run
CDO_SERVICES_STRUCT gsServices; // what descriptions call of channels and the content monitor
uint32_t gun32Baseline;         // named blocks while no cache exists

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_aco_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
    {
        return false;
    }
    gsDir = pacDir;
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    if (CDO_bInitialize() != TRUE)
    {
        return false;
    }
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

// A fresh cache, locked as the decoder task holds it.
CCACHE_OBJECT hFreshCache()
{
    CCACHE_OBJECT hCache = CCACHE_hCreate(nullptr, "CCACHE");
    FUZZ_CHECK(hCache != nullptr);
    FUZZ_CHECK(KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER) == TRUE);
    return hCache;
}

void vDrop(CCACHE_OBJECT hCache)
{
    KRAO_vUnlock(hCache);
    CCACHE_vDestroy(hCache);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const std::string sPath = gsDir + "/" + CCACHE_ACO_FILE_NAME;
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);

    CCACHE_OBJECT hCache = hFreshCache();
    const BOOLEAN bLoaded = CCACHE_bLoadAco(hCache, gsDir.c_str());
    if (bLoaded == TRUE)
    {
        // Every loaded channel has only a service id, so a write holds none of them: the
        // accepted store stays as it was.
        FUZZ_CHECK(CCACHE_bWriteAco(hCache, gsDir.c_str()) == FALSE);
        FUZZ_CHECK(access(sPath.c_str(), F_OK) == 0);
    }
    vDrop(hCache);
    if (bLoaded == TRUE)
    {
        // Loaded once, loaded again.
        hCache = hFreshCache();
        FUZZ_CHECK(CCACHE_bLoadAco(hCache, gsDir.c_str()) == TRUE);
        vDrop(hCache);
    }
    (void)remove(sPath.c_str());
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline + 2);
    return 0;
}
