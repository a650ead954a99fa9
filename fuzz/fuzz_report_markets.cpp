// Fuzz target: the report market list, a decoder's chosen market and its favourite teams restored
// from arbitrary "kra.cfg" trees. Each input is the tree text of the configuration file (the
// harness adds the checksum trailer, so the loader takes what parses); the library starts on it,
// the restored markets are walked and read, a market table is confirmed and stored over them, the
// traffic-and-weather-now service and the game alert start on a decoder whose tag the tree may
// hold, and the library stops. Whatever the tree held, every shown market has texts and a market
// identifier, a restored market is a market identifier, every restored favourite is a pair of
// sports identifiers, and nothing stays allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/audio_seams.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/game_alert/game_alert.h"
#include "audio/report/report.h"
#include "audio/report/report_now.h"
#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "link/module_version.h"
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

void vNoReport(DECODER_OBJECT, int32_t, BOOLEAN, CID_OBJECT, void*) {}
void vNoGame(DECODER_OBJECT, uint32_t, const GAME_ALERT_GAME_STRUCT*, void*) {}

BOOLEAN bCheckFavorite(CID_OBJECT hLeague, CID_OBJECT hTeam, void* pvCount)
{
    FUZZ_CHECK(CID_eType(hLeague) == CID_VQR_SPORTS_ID && CID_eType(hTeam) == CID_VQR_SPORTS_ID);
    ++*static_cast<uint32_t*>(pvCount);
    return TRUE;
}

// The decoder's services start on the decoder tag "DECODER" (instance "Audio") of the tree.
void vDecoderServices()
{
    audio_fakes::ModuleDouble oModule;
    audio_fakes::RadioDouble oRadio;
    oModule.hVersion = MODULE_VERSION_hCreate(oModule.h(), nullptr);
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    sRecord.aun8Protocol[0] = 3;
    sRecord.aun8Single[2] = 8;
    sRecord.aun8Single[3] = 1;
    FUZZ_CHECK(oModule.hVersion != nullptr && MODULE_VERSION_bStore(oModule.hVersion, &sRecord) == TRUE);
    {
        audio_fakes::DecoderDouble oDecoder("Audio");
        FUZZ_CHECK(oDecoder.bReady());
        oDecoder.hModule = oModule.h();
        FUZZ_CHECK(TAG_eGet("DECODER", CM_hRootTag(), &oDecoder.hConfigTag, "Audio", TRUE) ==
                   KRA_RETURN_CODE_SUCCESS);
        const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
        oDecoder.tnOnEvent = [&](const audio_fakes::DecoderDouble::Event& rEvent)
        {
            if (rEvent.un32Type == DECODER_EVENT_TYPE_GAME_ALERT && oDecoder.hGameAlert != nullptr)
            {
                (void)rSeams.bGameAlertHandleRequest(oDecoder.hGameAlert, rEvent.aun8.data());
            }
            if (rEvent.un32Type == DECODER_EVENT_TYPE_REPORTS)
            {
                (void)rSeams.bReportNowHandleRequest(oDecoder.h(), oDecoder.hReportNow, rEvent.aun8.data());
            }
        };
        FUZZ_CHECK(REPORT_NOW_eStart(oDecoder.h(), vNoReport, nullptr) == KRA_RETURN_CODE_SUCCESS);
        CID_OBJECT hMarket = REPORT_NOW_hMarketCID(oDecoder.h());
        FUZZ_CHECK(hMarket == nullptr || CID_eType(hMarket) == CID_VQR_MARKET_ID);
        if (hMarket != nullptr)
        {
            CID_vDestroy(hMarket);
        }
        FUZZ_CHECK(GAME_ALERT_eStart(oDecoder.h(), nullptr, vNoGame, nullptr) == KRA_RETURN_CODE_SUCCESS);
        FUZZ_CHECK(oDecoder.bPumpUntil(DECODER_EVENT_TYPE_GAME_ALERT));
        uint32_t un32Favorites = 0;
        FUZZ_CHECK(GAME_ALERT_eIterateTeams(oDecoder.h(), bCheckFavorite, &un32Favorites) ==
                   KRA_RETURN_CODE_SUCCESS);
        FUZZ_CHECK(un32Favorites <= GAME_ALERT_MAX_FAVORITES);
        rSeams.vGameAlertDestroy(oDecoder.hGameAlert);
        oDecoder.hGameAlert = nullptr;
        REPORT_NOW_vStop(oDecoder.h());
    }
    MODULE_VERSION_vDestroy(oModule.hVersion);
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
    vDecoderServices();
    FUZZ_CHECK(KRA_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    return FUZZ_iRoundWithinBaseline(vRound, pun8Data, tSize);
}
