// Fuzz target: arbitrary bytes read as the file forms of a LOCATION, a DISTANCE and a LOCID. A
// reader either refuses the bytes or gives an object that writes and reads back equal; a refusal
// leaves nothing allocated, and neither does an accepted object once destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/distance.h"
#include "core/location.h"
#include "core/locid.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir; // where the file forms go

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_location_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart())
    {
        return false;
    }
    gsDir = pacDir;
    return true;
}

// Runs the reader over a file holding the bytes.
template <typename T>
T tReadBytes(const std::string& sPath, const uint8_t* pun8Data, size_t tSize, T (*fnRead)(OSAL_FILE_OBJECT))
{
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(pun8Data, 1, tSize, psFile) == tSize);
    fclose(psFile);
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    T tObject = fnRead(hFile);
    OSAL_iFclose(hFile);
    return tObject;
}

// Writes the object to a file and reads it back.
template <typename T>
T tRoundTrip(const std::string& sPath, T tObject, int32_t (*fnWrite)(T, OSAL_FILE_OBJECT),
             T (*fnRead)(OSAL_FILE_OBJECT))
{
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "wb");
    FUZZ_CHECK(hFile != nullptr);
    FUZZ_CHECK(fnWrite(tObject, hFile) > 0);
    OSAL_iFclose(hFile);
    hFile = OSAL_hFopen(sPath.c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    T tBack = fnRead(hFile);
    OSAL_iFclose(hFile);
    return tBack;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const uint32_t un32Before = FUZZ_un32NamedBlocks();
    const std::string sInput = gsDir + "/input";
    const std::string sCopy = gsDir + "/copy";

    LOCATION_OBJECT hLocation = tReadBytes(sInput, pun8Data, tSize, LOCATION_hReadFromFile);
    if (hLocation != nullptr)
    {
        LOCATION_OBJECT hBack = tRoundTrip(sCopy, hLocation, LOCATION_n32WriteToFile, LOCATION_hReadFromFile);
        FUZZ_CHECK(hBack != nullptr && LOCATION_bEqual(hLocation, hBack) == TRUE);
        LOCATION_vDestroy(hBack);
        LOCATION_vDestroy(hLocation);
    }

    DISTANCE_OBJECT hDistance = tReadBytes(sInput, pun8Data, tSize, DISTANCE_hReadFromFile);
    if (hDistance != nullptr)
    {
        DISTANCE_OBJECT hBack = tRoundTrip(sCopy, hDistance, DISTANCE_n32WriteToFile, DISTANCE_hReadFromFile);
        FUZZ_CHECK(hBack != nullptr && DISTANCE_n16Compare(hDistance, hBack) == 0);
        DISTANCE_vDestroy(hBack);
        DISTANCE_vDestroy(hDistance);
    }

    LOCID_OBJECT hLocId = tReadBytes(sInput, pun8Data, tSize, LOCID_hReadFromFile);
    if (hLocId != nullptr)
    {
        LOCID_OBJECT hBack = tRoundTrip(sCopy, hLocId, LOCID_n32WriteToFile, LOCID_hReadFromFile);
        FUZZ_CHECK(hBack != nullptr && LOCID_n16Compare(hLocId, hBack) == 0);
        LOCID_vDestroy(hBack);
        LOCID_vDestroy(hLocId);
    }
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before);
    return 0;
}
