// Fuzz target: the "kra.cfg" loader over arbitrary file contents. Each input is written to a file
// and checked by the loader of a running manager; whatever it answers, the running tree must stay
// as it was and nothing of the checked tree may remain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;      // the library directory of the run
KRA_OBJECT ghManager;   // the running manager
uint32_t gun32Baseline; // named blocks while nothing is being loaded

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_cfg_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    gsDir = pacDir;
    if (CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    ghManager = KRAO_hParent(CM_hRootTag());
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const std::string sPath = gsDir + "/input.cfg";
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);

    const KRA_RETURN_CODE_ENUM eResult = CM_eLoadFile(sPath.c_str(), ghManager);
    FUZZ_CHECK(eResult == KRA_RETURN_CODE_SUCCESS || eResult == KRA_RETURN_CODE_CONFIG_CHECKSUM ||
               eResult == KRA_RETURN_CODE_CONFIG_SYNTAX || eResult == KRA_RETURN_CODE_INVALID_INPUT ||
               eResult == KRA_RETURN_CODE_INVALID_VALUE || eResult == KRA_RETURN_CODE_ERROR);
    // The running tree is untouched and the checked tree is gone (a grown scratch buffer replaces
    // the old one; the OSAL's own tasks may hold a block or two for a moment).
    uint32_t un32Children = 99;
    FUZZ_CHECK(TAG_eNumChildren(CM_hRootTag(), &un32Children) == KRA_RETURN_CODE_SUCCESS &&
               un32Children == 0);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline + 2);
    return 0;
}
