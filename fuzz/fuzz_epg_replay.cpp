// Fuzz target: arbitrary stored guide files (two grid files, two cache files and the midnight
// file, cut from the input) replayed through the parser into a schedule. The replay ends with one
// of its three results, a loaded schedule is never beyond its segments, every event lies in a
// channel of its own service, and destroying the parser and the grid leaves no memory behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_files.h"
#include "audio/epg/epg_service.h"
#include "core/kra_object.h"
#include "fuzz_support.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t kun32Now = 20000u * EPG_SECONDS_PER_DAY + 3600; // day 20000, 01:00
constexpr uint8_t kun8Segments = 2;

std::string gsDataDir;

bool bSetUp()
{
    if (!kernel_test::bOsalStart() || OSAL_eTimeSet(kun32Now) != OSAL_SUCCESS)
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-epgreplay-XXXXXX";
    if (mkdtemp(acTemplate) == nullptr)
    {
        return false;
    }
    gsDataDir = acTemplate;
    std::atexit(
        []
        {
            std::error_code sError;
            std::filesystem::remove_all(gsDataDir, sError);
        });
    return true;
}

void vWrite(const std::string& rName, const uint8_t* pun8Data, size_t tSize)
{
    const std::string sPath = gsDataDir + "/epg/" + rName;
    FILE* psFile = std::fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8Data, 1, tSize, psFile) == tSize);
    FUZZ_CHECK(std::fclose(psFile) == 0);
}

BOOLEAN bCheckEvent(EPG_EVENT_OBJECT hEvent, void* /*pvArg*/)
{
    FUZZ_CHECK(hEvent->psChannel != nullptr && hEvent->psChannel->n16ServiceId == hEvent->sForm.n16ServiceId);
    return TRUE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    constexpr size_t ktFiles = 5;
    if (!bReady || tSize < ktFiles)
    {
        return 0;
    }
    const uint32_t un32Blocks = FUZZ_un32NamedBlocks();
    EPG_SERVICE_STRUCT sService = {};
    sService.un8SegmentCount = kun8Segments;
    sService.psGrid = EPG_psCreateGrid(gsDataDir.c_str(), kun8Segments);
    FUZZ_CHECK(sService.psGrid != nullptr && EPG_FILES_bUsable(sService.psGrid->psFiles) == TRUE);
    sService.hParser = EPG1_hCreate(EPG_psCallbacks(&sService), kun8Segments, EPG_PARSER_START_OPTIONS);
    sService.psLoader = static_cast<EPG_LOADER_STRUCT*>(
        KRAO_hCreate("EPG:LOADER", sizeof(EPG_LOADER_STRUCT), nullptr, KRAO_OWN_LOCK));
    FUZZ_CHECK(sService.hParser != nullptr && sService.psLoader != nullptr);
    KRAO_vUnlock(sService.psLoader);

    // The first bytes give each file's share of the rest.
    const char* const apacNames[ktFiles] = {"epg_grid_0.bin", "epg_grid_1.bin", "epg_cache_0.bin",
                                            "epg_cache_1.bin", "epg_midnight.bin"};
    const uint8_t* pun8At = pun8Data + ktFiles;
    size_t tLeft = tSize - ktFiles;
    for (size_t tF = 0; tF < ktFiles; ++tF)
    {
        const size_t tShare = tF + 1 == ktFiles ? tLeft : tLeft * pun8Data[tF] / 255;
        vWrite(apacNames[tF], pun8At, tShare);
        pun8At += tShare;
        tLeft -= tShare;
    }

    const uint32_t un32Result = EPG_un32Replay(&sService);
    FUZZ_CHECK(un32Result == EPG_LOADER_FINISHED || un32Result == EPG_LOADER_FAILED);
    FUZZ_CHECK(sService.psGrid->psReceiving == nullptr);
    EPG_SCHEDULE_ROOT_STRUCT* psCurrent = sService.psGrid->psCurrent;
    if (psCurrent != nullptr)
    {
        FUZZ_CHECK(un32Result == EPG_LOADER_FINISHED);
        FUZZ_CHECK(psCurrent->un8Completed >= 1 && psCurrent->un8Completed <= kun8Segments);
        psCurrent->un8Completed = kun8Segments;
        FUZZ_CHECK(EPG_eWalkSchedule(psCurrent, nullptr, bCheckEvent, nullptr) == KRA_RETURN_CODE_SUCCESS);
    }

    KRAO_vDestroy(sService.psLoader);
    EPG1_vDestroy(sService.hParser);
    EPG_vDestroyGrid(sService.psGrid);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Blocks);
    return 0;
}
