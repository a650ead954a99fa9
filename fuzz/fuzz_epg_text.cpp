// Fuzz target: arbitrary programme guide cache files read through the text cache (header sizes
// as they come, checked against the file), and the same bytes as a raw stream with a size taken
// from the input. Every text handed out lies inside its slot, the loaded count never passes the
// maximum, and destroying the cache leaves no memory behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/epg/epg_files.h"
#include "audio/epg/epg_text_cache.h"
#include "fuzz_support.h"
#include "osal/osal_fs.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDataDir;
EPG_FILES_OBJECT ghFiles = nullptr;

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-epg-XXXXXX";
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
    ghFiles = EPG_FILES_hCreate(gsDataDir.c_str(), 2);
    return ghFiles != nullptr && EPG_FILES_bUsable(ghFiles) == TRUE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    if (!bReady || tSize < 1)
    {
        return 0;
    }
    const uint32_t un32Blocks = FUZZ_un32NamedBlocks();
    EPG_TEXT_CACHE_OBJECT hCache = EPG_TEXT_hCreateCache(nullptr, EPG_TEXT_SLOTS, 3);
    STRING_OBJECT hString = STRING_hCreate("", 0);
    FUZZ_CHECK(hCache != nullptr && hString != nullptr);
    const uint32_t un32Slot = pun8Data[0] % (EPG_TEXT_SLOTS + 1);
    const char* pacPath = EPG_FILES_pacPath(ghFiles, EPG_FILE_CACHE, un32Slot % EPG_TEXT_SLOTS);
    FUZZ_CHECK(pacPath != nullptr);
    FILE* psFile = std::fopen(pacPath, "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8Data + 1, 1, tSize - 1, psFile) == tSize - 1);
    FUZZ_CHECK(std::fclose(psFile) == 0);
    for (uint32_t un32Text = 0; un32Text < 4; ++un32Text)
    {
        if (EPG_FILES_bGetText(ghFiles, hCache, un32Slot, un32Text, hString) == TRUE)
        {
            FUZZ_CHECK(un32Slot < EPG_TEXT_SLOTS && EPG_TEXT_bLoaded(hCache, un32Slot) == TRUE);
            FUZZ_CHECK(STRING_tSize(hString) <= tSize * 1032u + 16u);
        }
        FUZZ_CHECK(hCache->un8Loaded <= hCache->un8MaxLoaded);
    }
    // The bytes as a raw stream into other slots.
    const uint32_t un32Size = tSize > 3 ? (static_cast<uint32_t>(pun8Data[1]) << 8 | pun8Data[2]) : 0;
    for (uint32_t un32Other = 0; un32Other < 4; ++un32Other)
    {
        (void)EPG_TEXT_bDecompress(hCache, un32Other + 1, pun8Data, static_cast<uint32_t>(tSize), un32Size);
        FUZZ_CHECK(hCache->un8Loaded <= EPG_TEXT_SLOTS);
    }
    for (uint32_t un32Other = 0; un32Other < EPG_TEXT_SLOTS; ++un32Other)
    {
        const EPG_TEXT_SLOT_STRUCT& rSlot = hCache->asSlot[un32Other];
        for (uint32_t un32S = 0; rSlot.pacText != nullptr && un32S < rSlot.un16Strings; ++un32S)
        {
            FUZZ_CHECK(rSlot.pacText[rSlot.psIndex[un32S].un32Offset + rSlot.psIndex[un32S].un32Length] ==
                       '\0');
        }
    }
    EPG_TEXT_vDestroyCache(hCache);
    STRING_vDestroy(hString);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Blocks);
    return 0;
}
