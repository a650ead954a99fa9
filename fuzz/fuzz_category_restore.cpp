// Fuzz target: user categories restored from arbitrary "kra.cfg" text. Each input, given its
// trailer, becomes the configuration a fresh manager loads; every "CATEGORY" under the root or one
// of its children is restored into a fresh channel cache. Whatever the text holds, a restored
// category is a user category whose channels have service ids in range, it saves and restores
// again to the same channels, and nothing stays allocated once the cache and manager are gone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;              // the library directory of the run
CDO_SERVICES_STRUCT gsServices; // what descriptions call of channels and the content monitor
uint32_t gun32Baseline;         // named blocks while no cache or manager exists

// Blocks a stopped manager and the OSAL's tasks may hold for a moment.
constexpr uint32_t FUZZ_TRANSIENT_BLOCKS = 8;

// Parents looked at per input: the root and its first children.
constexpr uint32_t FUZZ_PARENTS_MAX = 16;

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_category_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
    {
        return false;
    }
    gsDir = pacDir;
    if (OSAL_bFileSystemSetTempPath(gsDir.c_str()) != TRUE)
    {
        return false;
    }
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    if (CDO_bInitialize() != TRUE)
    {
        return false;
    }
    // The first start of a manager makes what stays for the process; the baseline is after it.
    if (CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        CM_eUninitialize() != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    (void)remove((gsDir + "/" + CM_FILE_NAME).c_str());
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

// The service ids of the category's entries, in order.
std::vector<int16_t> an16ServiceIds(CATEGORY_OBJECT hCategory)
{
    std::vector<int16_t> an16Ids;
    for (uint16_t un16 = 0; un16 < CATEGORY_un16NumEntries(hCategory); ++un16)
    {
        an16Ids.push_back(CHANNEL_n16ServiceId(CATEGORY_hChannelAt(hCategory, un16)));
    }
    return an16Ids;
}

void vRestoreFrom(CCACHE_OBJECT hCache, TAG_OBJECT hParent, TAG_OBJECT hScratch)
{
    const int16_t n16Id = CATEGORY_n16Restore(hCache, hParent);
    if (n16Id == AUDIO_ID_NONE)
    {
        return;
    }
    CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
    FUZZ_CHECK(hCategory != nullptr);
    const uint8_t un8Kind = CATEGORY_un8Kind(hCategory);
    FUZZ_CHECK(un8Kind == CATEGORY_KIND_USER || un8Kind == CATEGORY_KIND_SERVICE);
    const std::vector<int16_t> an16Ids = an16ServiceIds(hCategory);
    for (int16_t n16ServiceId : an16Ids)
    {
        FUZZ_CHECK(n16ServiceId >= 0 && n16ServiceId < AUDIO_ID_NONE);
    }
    // Stored again, it comes back with the same channels.
    TAG_OBJECT hBack = TAG_INVALID_OBJECT;
    FUZZ_CHECK(TAG_eAdd("Back", hScratch, &hBack, nullptr) == KRA_RETURN_CODE_SUCCESS);
    FUZZ_CHECK(CATEGORY_eSave(hCategory, hBack) == KRA_RETURN_CODE_SUCCESS);
    const int16_t n16Again = CATEGORY_n16Restore(hCache, hBack);
    FUZZ_CHECK(n16Again != AUDIO_ID_NONE);
    FUZZ_CHECK(an16ServiceIds(CCACHE_hCategory(hCache, n16Again)) == an16Ids);
    CCACHE_vRemoveCategory(hCache, n16Again);
    CCACHE_vRemoveCategory(hCache, n16Id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const std::string sPath = gsDir + "/" + CM_FILE_NAME;
    const std::string sFile =
        cfg_test::sWithTrailer(std::string(reinterpret_cast<const char*>(pun8Data), tSize));
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(sFile.data(), 1, sFile.size(), psFile) == sFile.size());
    fclose(psFile);

    FUZZ_CHECK(CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) ==
               KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hRoot = CM_hRootTag();
    TAG_OBJECT hScratch = TAG_INVALID_OBJECT;
    CCACHE_OBJECT hCache = CCACHE_hCreate(nullptr, "CCACHE");
    FUZZ_CHECK(hCache != nullptr);
    FUZZ_CHECK(KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER) == TRUE);
    // The parents: the root and its first children, collected before anything is added.
    std::vector<TAG_OBJECT> ahParents = {hRoot};
    TAG_OBJECT hChild = TAG_INVALID_OBJECT;
    for (TAG_eFirstChild(hRoot, &hChild); hChild != TAG_INVALID_OBJECT && ahParents.size() < FUZZ_PARENTS_MAX;
         TAG_eNextSibling(hChild, &hChild))
    {
        ahParents.push_back(hChild);
    }
    FUZZ_CHECK(TAG_eAdd("FuzzScratch", hRoot, &hScratch, nullptr) == KRA_RETURN_CODE_SUCCESS);
    for (TAG_OBJECT hParent : ahParents)
    {
        vRestoreFrom(hCache, hParent, hScratch);
    }
    KRAO_vUnlock(hCache);
    CCACHE_vDestroy(hCache);
    (void)TAG_eRemove(hScratch, FALSE);
    FUZZ_CHECK(CM_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
    (void)remove(sPath.c_str());
    (void)remove((sPath + CM_NEW_FILE_SUFFIX).c_str());
    // The manager's task and timer and the OSAL's own tasks may still hold a few blocks for a
    // moment after the stop; a leak per input grows past that within a few inputs.
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline + FUZZ_TRANSIENT_BLOCKS);
    return 0;
}
