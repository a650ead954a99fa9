// Fuzz target: arbitrary bytes read as the records of a location update file, as the
// tabular-weather protocol reads them from its file buffer: each record is a 2-bit type, a
// location id and, for additions and replacements, the location record. Every read ends; an
// accepted record holds both texts and coordinates within the codes' ranges; nothing is left
// allocated.
#include <cstddef>
#include <cstdint>

#include "data/au.h"
#include "dataservices/weather/weather1_private.h"
#include "fuzz_support.h"
#include "osal/osal_buffer.h"
#include "osal/osal_fixed.h"
#include "osal/test_task_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = kernel_test::bOsalStart();
    FUZZ_CHECK(bReady);
    static OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    if (hPool == nullptr)
    {
        FUZZ_CHECK(OSAL_eBlockPoolCreate(&hPool, "FuzzWeatherUpdate", 2048, 64, 0) == OSAL_SUCCESS);
    }
    if (tSize > 64 * 2048)
    {
        return 0;
    }
    const uint32_t un32Before = FUZZ_un32NamedBlocks();
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hBuffer != nullptr);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hBuffer, pun8Data, tSize, FALSE) == tSize);
    uint32_t un32Version = 0;
    if (DSUTIL_bReadField(&un32Version, hBuffer, 6) == TRUE)
    {
        for (;;)
        {
            const size_t tBitsBefore = OSAL_tBufferGetSizeInBits(hBuffer);
            uint32_t un32Type = 0;
            uint32_t un32Id = 0;
            if (DSUTIL_bReadField(&un32Type, hBuffer, 2) != TRUE || un32Type == 3 ||
                DSUTIL_bReadField(&un32Id, hBuffer, 13) != TRUE)
            {
                break;
            }
            if (un32Type == 0)
            {
                continue;
            }
            WEATHER_LOCATION_RECORD_STRUCT sRecord = {};
            if (WEATHER1_bReadLocationRecord(hBuffer, &sRecord) != TRUE)
            {
                break;
            }
            FUZZ_CHECK(OSAL_tBufferGetSizeInBits(hBuffer) < tBitsBefore);
            FUZZ_CHECK(sRecord.hAreaName != nullptr && sRecord.hIcao != nullptr && sRecord.bSki <= 1);
            const int32_t n32Lat = OSAL_n32FixedGetScaledValue(sRecord.hLat, 13);
            const int32_t n32Lon = OSAL_n32FixedGetScaledValue(sRecord.hLon, 13);
            FUZZ_CHECK(n32Lat >= 0 && n32Lat < (1 << 20));
            FUZZ_CHECK(n32Lon <= -50 * 8192 && n32Lon > -50 * 8192 - (1 << 20));
            STRING_vDestroy(sRecord.hAreaName);
            STRING_vDestroy(sRecord.hIcao);
            OSAL_vFixedDestroy(sRecord.hLat);
            OSAL_vFixedDestroy(sRecord.hLon);
        }
    }
    (void)OSAL_eBufferFree(hBuffer);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before);
    return 0;
}
