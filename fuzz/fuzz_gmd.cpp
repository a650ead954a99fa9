// Fuzz target: arbitrary 0x0302 payloads (behind the status byte) through the global-metadata
// decoder. The decoder never grows the payload, and once the record is released no list or entry
// it took is still in use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "fuzz_support.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_fs.h"
#include "osal/test_task_support.h"

namespace
{

// The payload pool: a frame's payload fits in its blocks.
constexpr uint32_t kun32BlockBytes = 64;
constexpr uint32_t kun32Blocks = 128;
constexpr size_t ktMaxPayload = kun32BlockBytes * (kun32Blocks / 2);

TAG_OBJECT ghConfig = nullptr;
TAG_OBJECT ghMarketTag = nullptr;
void* ghGmd = nullptr;
OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
// The pool figures (entries free and used, lists free and used) while no record holds anything.
uint32_t gaun32Idle[4] = {};

const GMD_SERVICES_STRUCT* psServices()
{
    static const GMD_SERVICES_STRUCT sServices = []
    {
        GMD_SERVICES_STRUCT s{};
        s.hConfigTag = [] { return ghConfig; };
        s.hMarketRadioTag = [] { return ghMarketTag; };
        return s;
    }();
    return &sServices;
}

// The sports identifiers need services only to register.
const VQR_CONTENT_SERVICES_STRUCT* psContent()
{
    static const VQR_CONTENT_SERVICES_STRUCT sContent = []
    {
        VQR_CONTENT_SERVICES_STRUCT s{};
        s.bSportsAddSport = [](CID_OBJECT hSport, const char*, const char*) -> BOOLEAN
        {
            CID_vRelease(hSport);
            return TRUE;
        };
        s.bLeagueLoad = [](uint32_t) -> BOOLEAN { return TRUE; };
        return s;
    }();
    return &sContent;
}

bool bPools(uint32_t (&aun32Counts)[4])
{
    return GMD_bPoolCounts(ghGmd, &aun32Counts[0], &aun32Counts[1], &aun32Counts[2], &aun32Counts[3]) == TRUE;
}

bool bSetUp()
{
    char acDir[] = "/tmp/fuzz-gmd-XXXXXX";
    if (!kernel_test::bOsalStart() || mkdtemp(acDir) == nullptr || !OSAL_bFileSystemSetTempPath(acDir) ||
        CM_eInitialize(CM_FILE_NAME, acDir, nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        TAG_eGet("KRA", CM_hRootTag(), &ghConfig, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        TAG_eGet("Markets", ghConfig, &ghMarketTag, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    GMD_vServicesSet(psServices());
    VQR_vContentServicesSet(psContent());
    if (!CID_bInitialize(nullptr) || !CID_bRegisterType(&VQR_SPORTS_ID_TYPE))
    {
        return false;
    }
    (void)CID_bRegisterType(&VQR_MARKET_ID_TYPE);
    ghGmd = GMD_hCreate();
    return ghGmd != nullptr &&
           OSAL_eBlockPoolCreate(&ghPool, "fuzz_gmd", kun32BlockBytes, kun32Blocks, 0) == OSAL_SUCCESS &&
           bPools(gaun32Idle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    if (!bReady || tSize > ktMaxPayload)
    {
        return 0;
    }
    static VQR_INDICATION_RECORD_STRUCT sRecord;
    std::memset(&sRecord, 0, sizeof(sRecord));
    sRecord.un16Code = VQR_IND_GLOBAL_METADATA;
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hBuffer != nullptr);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hBuffer, pun8Data, tSize, FALSE) == tSize);
    (void)GMD_bDecodeWith(ghGmd, hBuffer, &sRecord);
    FUZZ_CHECK(OSAL_tBufferGetSize(hBuffer) <= tSize);
    FUZZ_CHECK(OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS);
    if (sRecord.tnRelease != nullptr)
    {
        sRecord.tnRelease(&sRecord.uBody);
    }
    uint32_t aun32Now[4] = {};
    FUZZ_CHECK(bPools(aun32Now));
    // The pools grow on demand, so only what is in use must be as before.
    FUZZ_CHECK(aun32Now[1] == gaun32Idle[1] && aun32Now[3] == gaun32Idle[3]);
    return 0;
}
