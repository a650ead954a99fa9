// Fuzz target: content identifiers parsed from arbitrary text forms and file forms. Every CID the
// text parser accepts must write its text form within its string size and parse back equal; the
// parser must never read past the input's terminator. The same bytes are then read as a file
// form; whatever is accepted must write and read back equal. Nothing may be left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/kra_cid.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

// An integer type as the module link registers its own.
constexpr CID_TYPE_INTERFACE_STRUCT ksArtistIdType = {
    CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};

std::string gsDir; // where the file forms go

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_cid_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || !CID_bInitialize(nullptr) ||
        !CID_bRegisterType(&ksArtistIdType))
    {
        return false;
    }
    gsDir = pacDir;
    return true;
}

void vCheckTextRoundTrip(CID_OBJECT hCid)
{
    const size_t tSize = CID_tStringSize(hCid);
    std::vector<char> acBuffer(tSize + 1, '\0');
    char* pacCursor = acBuffer.data();
    const int32_t n32Written = CID_n32ToString(hCid, &pacCursor);
    FUZZ_CHECK(n32Written > 0 && static_cast<size_t>(n32Written) <= tSize);
    const char* pacRead = acBuffer.data();
    CID_OBJECT hBack = CID_hFromString(&pacRead);
    FUZZ_CHECK(hBack != CID_INVALID_OBJECT && CID_n16Equal(hCid, hBack) == 0);
    FUZZ_CHECK(pacRead == acBuffer.data() + n32Written);
    CID_vRelease(hBack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const uint32_t un32Before = FUZZ_un32NamedBlocks();

    // Text forms, one after another, in an exactly sized terminated copy.
    std::vector<char> acText(pun8Data, pun8Data + tSize);
    acText.push_back('\0');
    const char* pacCursor = acText.data();
    const char* pacEnd = acText.data() + tSize;
    while (pacCursor < pacEnd)
    {
        const char* pacBefore = pacCursor;
        CID_OBJECT hCid = CID_hFromString(&pacCursor);
        if (hCid == CID_INVALID_OBJECT)
        {
            FUZZ_CHECK(pacCursor == pacBefore);
            break;
        }
        FUZZ_CHECK(pacCursor > pacBefore && pacCursor <= pacEnd + 1);
        vCheckTextRoundTrip(hCid);
        CID_vRelease(hCid);
        if (pacCursor > pacEnd)
        {
            break;
        }
    }

    // File forms.
    const std::string sPath = gsDir + "/input.cid";
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    CID_OBJECT hCid = CID_hReadFromFile(hFile);
    OSAL_iFclose(hFile);
    if (hCid != CID_INVALID_OBJECT)
    {
        const std::string sCopy = gsDir + "/copy.cid";
        hFile = OSAL_hFopen(sCopy.c_str(), "wb");
        FUZZ_CHECK(hFile != nullptr && CID_n32WriteToFile(hCid, hFile) > 0);
        OSAL_iFclose(hFile);
        hFile = OSAL_hFopen(sCopy.c_str(), "rb");
        CID_OBJECT hBack = CID_hReadFromFile(hFile);
        OSAL_iFclose(hFile);
        FUZZ_CHECK(hBack != CID_INVALID_OBJECT && CID_n16Equal(hCid, hBack) == 0);
        CID_vDestroy(hBack);
        CID_vDestroy(hCid);
    }
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before + 2);
    return 0;
}
