// Fuzz target: a consumer directory and an item description from arbitrary bytes. The input
// is a list of entries {kind, name length, name, content length, content}: files (a
// description among them) and subdirectories with any name a directory can hold. The cleanup
// always ends, leaves no subdirectory, no ".tip", no name that is not five digits and an
// extension of ours (or "reset.req"), and never a ".dat" without its ".inf"; every ".hip" it
// keeps describes its data; the info reader gives a status for any 24 bytes; no memory stays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "data/rfd/rfd_consumer.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

namespace fs = std::filesystem;

std::string gsDir;          // the consumer directory of the runs
std::string gsTree;         // the run's private tree, removed when the process ends
uint32_t gun32Baseline = 0; // named blocks before any input

void vRemoveTree()
{
    std::error_code sError;
    fs::remove_all(gsTree, sError);
}

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-rfd-consumer-XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr)
    {
        return false;
    }
    gsTree = pacDir;
    gsDir = gsTree + "/fuel";
    (void)std::atexit(vRemoveTree);
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

// The next byte, 0 past the end.
uint8_t un8Next(const uint8_t*& pun8At, const uint8_t* pun8End)
{
    return pun8At < pun8End ? *pun8At++ : 0;
}

// A name a directory entry can have: no "/", no NUL, not "." or "..".
std::string sName(const uint8_t*& pun8At, const uint8_t* pun8End)
{
    const size_t tLength = 1 + un8Next(pun8At, pun8End) % 12;
    std::string s;
    for (size_t i = 0; i < tLength && pun8At < pun8End; ++i)
    {
        const char c = static_cast<char>(*pun8At++);
        s += (c == '/' || c == '\0') ? '0' : c;
    }
    if (s.empty() || s == "." || s == "..")
    {
        s = "x" + s;
    }
    return s;
}

std::string sExtension(const std::string& s)
{
    return s.size() == RFD_CONSUMER_ITEM_NAME_CHARS ? s.substr(5) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    if (tSize >= RFD_CONSUMER_INFO_BYTES)
    {
        RFD_CONSUMER_FILE_INFO_STRUCT sInfo;
        const RFD_STATUS eStatus = RFD_ConsumerDecodeInfo(pun8Data, RFD_CONSUMER_INFO_BYTES, &sInfo);
        FUZZ_CHECK(eStatus == RFD_STATUS_OK || eStatus == RFD_CONSUMER_NAME_TOO_LONG);
        FUZZ_CHECK(sInfo.acName[RFD_CONSUMER_NAME_FIELD] == '\0');
    }
    std::error_code sError;
    fs::remove_all(gsDir, sError);
    FUZZ_CHECK(mkdir(gsDir.c_str(), 0700) == 0);
    const uint8_t* pun8At = pun8Data;
    const uint8_t* pun8End = pun8Data + tSize;
    for (int iEntry = 0; iEntry < 24 && pun8At < pun8End; ++iEntry)
    {
        const uint8_t un8Kind = un8Next(pun8At, pun8End);
        const std::string sEntry = gsDir + "/" + sName(pun8At, pun8End);
        if (un8Kind % 5 == 0)
        {
            (void)mkdir(sEntry.c_str(), 0700);
            FILE* psFile = std::fopen((sEntry + "/inner").c_str(), "wb");
            if (psFile != nullptr)
            {
                std::fclose(psFile);
            }
            continue;
        }
        const size_t tContent =
            std::min<size_t>(un8Next(pun8At, pun8End), static_cast<size_t>(pun8End - pun8At));
        FILE* psFile = std::fopen(sEntry.c_str(), "wb");
        if (psFile != nullptr)
        {
            FUZZ_CHECK(std::fwrite(pun8At, 1, tContent, psFile) == tContent);
            std::fclose(psFile);
        }
        pun8At += tContent;
    }

    RFD_CLIENT_STRUCT sClient{};
    RFD_CONSUMER_STRUCT sConsumer{};
    sClient.hCollectMutex = RFD_CreateMutex();
    sClient.hCollectEvent = RFD_CreateEvent();
    FUZZ_CHECK(sClient.hCollectMutex != nullptr && sClient.hCollectEvent != nullptr);
    std::snprintf(sConsumer.acDirectory, sizeof sConsumer.acDirectory, "%s", gsDir.c_str());
    RFD_CONSUMER_HANDLE_STRUCT sHandle = {&sClient, &sConsumer};
    FUZZ_CHECK(RFD_ConsumerCleanupStorage(&sHandle) == RFD_STATUS_OK);
    // The deletions may stop at their limit; a second cleanup finishes what is left.
    FUZZ_CHECK(RFD_ConsumerCleanupStorage(&sHandle) == RFD_STATUS_OK);
    for (const auto& sEntry : fs::directory_iterator(gsDir))
    {
        const std::string s = sEntry.path().filename().string();
        FUZZ_CHECK(!sEntry.is_directory() || sEntry.is_symlink());
        if (s == "reset.req")
        {
            continue;
        }
        const int32_t n32Id = RFD_ConsumerItemId(s.c_str());
        const std::string sExt = sExtension(s);
        FUZZ_CHECK(n32Id >= 0);
        FUZZ_CHECK(sExt == RFD_CONSUMER_DAT || sExt == RFD_CONSUMER_INF || sExt == RFD_CONSUMER_HIP);
        const std::string sStem = gsDir + "/" + s.substr(0, 5);
        if (sExt == RFD_CONSUMER_DAT)
        {
            FUZZ_CHECK(fs::exists(sStem + RFD_CONSUMER_INF));
        }
        if (sExt == RFD_CONSUMER_HIP)
        {
            RFD_CONSUMER_FILE_INFO_STRUCT sInfo;
            FUZZ_CHECK(RFD_ConsumerReadItemInfo(gsDir.c_str(), static_cast<uint16_t>(n32Id), &sInfo) ==
                       RFD_STATUS_OK);
        }
    }
    FUZZ_CHECK(sConsumer.un8UnfinishedTransfer == 0 ||
               fs::exists(gsDir + "/" +
                          std::string(5 - std::to_string(sConsumer.un16UnfinishedFileId).size(), '0') +
                          std::to_string(sConsumer.un16UnfinishedFileId) + RFD_CONSUMER_HIP));
    (void)RFD_DeleteEvent(sClient.hCollectEvent);
    (void)RFD_DeleteMutex(sClient.hCollectMutex);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == gun32Baseline);
    return 0;
}
