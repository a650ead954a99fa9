// Fuzz target: the report market list restored from arbitrary "kra.cfg" trees. Each input is the
// tree text of the configuration file (the harness adds the checksum trailer, so the loader takes
// what parses); the library starts on it, the restored markets are walked and read, a market
// table is confirmed and stored over them, and the library stops. Whatever the tree held, every
// shown market has texts and a market identifier, and nothing stays allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/report/report.h"
#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir; // the library's data directory of the run

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_report_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    gsDir = pacDir;
    return true;
}

BOOLEAN bCheck(const char* pacId, const char* pacName, CID_OBJECT hMarket, void* pvCount)
{
    FUZZ_CHECK(pacId != nullptr && pacName != nullptr && CID_eType(hMarket) == CID_VQR_MARKET_ID);
    return ++*static_cast<uint32_t*>(pvCount) < 4096 ? TRUE : FALSE;
}

void vRound(const std::string& sTree)
{
    FUZZ_CHECK(cfg_test::bWriteFile(gsDir + "/" + CM_FILE_NAME, cfg_test::sWithTrailer(sTree)));
    (void)std::remove((gsDir + "/" + CM_FILE_NAME + ".new").c_str());
    FUZZ_CHECK(KRA_eInitialize(gsDir.c_str(), nullptr, nullptr, nullptr) == KRA_RETURN_CODE_SUCCESS);
    uint32_t un32Count = 0;
    (void)REPORT_bIterateMarkets(bCheck, &un32Count);
    FUZZ_CHECK(un32Count <= REPORT_un16CurrentCount());
    // A new table over what was restored: one market, complete, stored.
    REPORT_vClearMarkets();
    const MARKET_DESCRIPTOR_STRUCT sMarket = {"NYC", "New York"};
    FUZZ_CHECK(REPORT_bAddMarket(REPORT_hCreateMarketCid(29), &sMarket, TRUE) == TRUE);
    REPORT_vMarketListComplete();
    un32Count = 0;
    FUZZ_CHECK(REPORT_bIterateMarkets(bCheck, &un32Count) == TRUE && un32Count == 1);
    FUZZ_CHECK(KRA_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    return FUZZ_iRoundWithinBaseline(vRound, pun8Data, tSize);
}
