// Fuzz target: arbitrary bytes as a broadcast gzip file, decompressed with a small output bound,
// and read again through the stream calls (getc, gets, seeks). Nothing reads or writes out of
// bounds, nothing expands past the bound, a failed decompression leaves no output behind, and
// every stream comes back to the allocator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "data/rfd/rfd_gzip.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint64_t OUTPUT_BOUND = 65536; // small, so bombs stop early
std::string gsDir;                       // files of the run
uint32_t gun32Baseline = 0;              // named blocks before any input

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-rfd-gzip-XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr)
    {
        return false;
    }
    gsDir = pacDir;
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const std::string sGz = gsDir + "/in.gz";
    const std::string sOut = gsDir + "/out";
    FILE* psFile = fopen(sGz.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);

    const RFD_STATUS eStatus = RFD_DecompressFileBounded(sOut.c_str(), sGz.c_str(), nullptr, OUTPUT_BOUND);
    FUZZ_CHECK(eStatus == RFD_STATUS_OK || eStatus == RFD_GZ_DATA_ERROR || eStatus == RFD_GZ_WRITE_FAILED);
    if (eStatus == RFD_STATUS_OK)
    {
        FILE* psOut = fopen(sOut.c_str(), "rb");
        FUZZ_CHECK(psOut != nullptr);
        fseek(psOut, 0, SEEK_END);
        FUZZ_CHECK(static_cast<uint64_t>(ftell(psOut)) <= OUTPUT_BOUND);
        fclose(psOut);
        unlink(sOut.c_str());
    }
    else
    {
        FUZZ_CHECK(access(sOut.c_str(), F_OK) != 0);
    }

    RFD_GZ_FILE hGz = rfd_gzopen(sGz.c_str(), "rb");
    FUZZ_CHECK(hGz != nullptr);
    char acLine[64];
    uint64_t un64Read = 0;
    for (int i = 0; i < 64 && un64Read < OUTPUT_BOUND; ++i)
    {
        const int iChar = rfd_gzgetc(hGz);
        if (iChar < 0)
        {
            break;
        }
        ++un64Read;
        if (i == 3)
        {
            FUZZ_CHECK(rfd_gzungetc(iChar, hGz) == iChar);
            --un64Read;
        }
        if (rfd_gzgets(hGz, acLine, sizeof acLine) != nullptr)
        {
            un64Read += std::string(acLine).size();
        }
    }
    (void)rfd_gzseek(hGz, 100, SEEK_SET);
    (void)rfd_gzseek(hGz, 1, SEEK_SET);
    int iErr = 0;
    (void)rfd_gzerror(hGz, &iErr);
    (void)rfd_gzeof(hGz);
    (void)rfd_gzclose(hGz);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline + 2);
    return 0;
}
