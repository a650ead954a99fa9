// Fuzz target: league-team identifiers read from arbitrary file forms. Pairs nest pairs, so the
// reader must stop at its depth bound without exhausting the stack; whatever it accepts must
// write and read back equal, and nothing may be left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/sports/league_team_id.h"
#include "core/kra_cid.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

// The sports identifier type as the module link registers it, without its content hooks.
constexpr CID_TYPE_INTERFACE_STRUCT ksSportsIdType = {
    CID_VQR_SPORTS_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};

std::string gsDir; // where the file forms go

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_pair_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    CID_vProvideLeagueTeamType(&CID_LEAGUE_TEAM_ID_TYPE);
    if (!CID_bInitialize(nullptr) || !CID_bRegisterType(&ksSportsIdType))
    {
        return false;
    }
    gsDir = pacDir;
    return true;
}

CID_OBJECT hRead(const std::string& sPath)
{
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    CID_OBJECT hCid = CID_hReadFromFile(hFile);
    OSAL_iFclose(hFile);
    return hCid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const uint32_t un32Before = FUZZ_un32NamedBlocks();

    const std::string sPath = gsDir + "/input.cid";
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);
    CID_OBJECT hCid = hRead(sPath);
    if (hCid != CID_INVALID_OBJECT)
    {
        const std::string sCopy = gsDir + "/copy.cid";
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sCopy.c_str(), "wb");
        FUZZ_CHECK(hFile != nullptr && CID_n32WriteToFile(hCid, hFile) > 0);
        OSAL_iFclose(hFile);
        CID_OBJECT hBack = hRead(sCopy);
        FUZZ_CHECK(hBack != CID_INVALID_OBJECT && CID_n16Equal(hCid, hBack) == 0);
        CID_OBJECT hDuplicate = CID_hDuplicate(hCid);
        FUZZ_CHECK(hDuplicate != CID_INVALID_OBJECT && CID_n16Equal(hDuplicate, hCid) == 0);
        CID_vDestroy(hDuplicate);
        CID_vDestroy(hBack);
        CID_vDestroy(hCid);
    }
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before + 2);
    return 0;
}
