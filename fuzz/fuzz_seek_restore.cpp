// Fuzz target: the seek services restored from arbitrary "kra.cfg" trees. Each input is the tree
// text of the configuration file (the harness adds the checksum trailer, so the loader takes what
// parses); the library starts on it, a decoder double with its tag "DECODER" "Audio" starts the
// three seek services, every restored item is read, and everything stops again. Whatever the tree
// held, a service that starts holds only items of its own kind with an identifier, and nothing
// stays allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/fakes/fake_decoder.h"
#include "audio/seek/seek.h"
#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir; // the library's data directory of the run

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_seek_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    gsDir = pacDir;
    return true;
}

BOOLEAN bCheckItem(DECODER_OBJECT /*hDecoder*/, uint32_t eService, SEEK_REG_ITEM_OBJECT hItem, void* pvCount)
{
    FUZZ_CHECK(SEEK_REG_ITEM_eService(hItem) == eService);
    FUZZ_CHECK(CAL_CONTENT_hCID(hItem) != nullptr);
    if (eService == SEEK_SERVICE_ARTIST_TITLE)
    {
        FUZZ_CHECK(AT_SEEK_eKind(hItem) < AT_SEEK_UNKNOWN);
    }
    else if (eService == SEEK_SERVICE_TRAFFIC_WEATHER)
    {
        FUZZ_CHECK(TW_SEEK_hMarketCID(hItem) != nullptr && SEEK_REG_ITEM_bEnabled(hItem) == FALSE);
    }
    else
    {
        FUZZ_CHECK(SP_SEEK_eKind(hItem) < SP_SEEK_UNKNOWN && SP_SEEK_hLeagueCID(hItem) != nullptr);
        FUZZ_CHECK((SP_SEEK_eKind(hItem) == SP_SEEK_LEAGUE) == (SP_SEEK_hTeamCID(hItem) == nullptr));
    }
    return ++*static_cast<uint32_t*>(pvCount) < 4096 ? TRUE : FALSE;
}

void vRound(const std::string& sTree)
{
    FUZZ_CHECK(cfg_test::bWriteFile(gsDir + "/" + CM_FILE_NAME, cfg_test::sWithTrailer(sTree)));
    (void)std::remove((gsDir + "/" + CM_FILE_NAME + ".new").c_str());
    FUZZ_CHECK(KRA_eInitialize(gsDir.c_str(), nullptr, nullptr, nullptr) == KRA_RETURN_CODE_SUCCESS);
    {
        audio_fakes::DecoderDouble oDecoder("Audio");
        FUZZ_CHECK(oDecoder.bReady());
        (void)TAG_eGet("DECODER", CM_hRootTag(), &oDecoder.hConfigTag, "Audio", TRUE);
        for (uint32_t eService = 0; eService < SEEK_SERVICES; ++eService)
        {
            const KRA_RETURN_CODE_ENUM eStart = SEEK_eStart(oDecoder.h(), eService);
            FUZZ_CHECK(eStart == KRA_RETURN_CODE_SUCCESS || eStart == KRA_RETURN_CODE_ERROR);
            uint32_t un32Count = 0;
            const KRA_RETURN_CODE_ENUM eWalk =
                SEEK_eIterateItems(oDecoder.h(), eService, bCheckItem, &un32Count);
            FUZZ_CHECK((eStart == KRA_RETURN_CODE_SUCCESS) == (eWalk == KRA_RETURN_CODE_SUCCESS));
            FUZZ_CHECK(un32Count == SEEK_un32Items(oDecoder.h(), eService));
        }
        for (uint32_t eService = 0; eService < SEEK_SERVICES; ++eService)
        {
            SEEK_vStop(oDecoder.h(), eService);
        }
    }
    FUZZ_CHECK(KRA_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    return FUZZ_iRoundWithinBaseline(vRound, pun8Data, tSize);
}
