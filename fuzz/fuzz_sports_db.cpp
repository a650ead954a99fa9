// Fuzz target: arbitrary bytes as "sports.db". The sports services start over the file (a file
// they cannot use is made again), load both tables, take a record of each kind, commit a version
// and stop; whatever the file held, every step returns and the file left behind is whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "audio/sports/league.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDb; // the database file of the run

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_sports_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() ||
        KRA_eInitialize(pacDir, nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    // Library start made the directory and the file; each input starts the services itself.
    SPORTS_vUninitialize();
    gsDb = std::string(pacDir) + "/sports/sports.db";
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    (void)unlink((gsDb + "-journal").c_str());
    FILE* psFile = fopen(gsDb.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);

    FUZZ_CHECK(SPORTS_bInitialize() == TRUE);
    (void)LEAGUE_bLoad(CID_VQR_SPORTS_ID);
    (void)TEAM_bLoad(CID_VQR_SPORTS_ID);
    const uint32_t un32Id = 3;
    CID_OBJECT hId = CID_hCreate(CID_VQR_SPORTS_ID, &un32Id);
    FUZZ_CHECK(hId != nullptr);
    const uint8_t aun8Leagues[] = {3, 5};
    (void)LEAGUE_hCreate(LEAGUE_SPORT_UNKNOWN, 'H', hId, 9, "League", "LG", TRUE, 1);
    (void)TEAM_hCreate(hId, 9, "Team", "Nick", "TM", 2, aun8Leagues, 0, nullptr);
    CID_vRelease(hId);
    (void)LEAGUE_un32SetTableVersion(9, nullptr, 1);
    (void)LEAGUE_bCommit(9);
    (void)TEAM_bCommit(9);
    SPORTS_vUninitialize();
    return 0;
}
