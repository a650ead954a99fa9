// The reference update as the fuel-price and EV-charging protocols both run it over their control
// records (FUEL1_UPDATE_STRUCT, EV1_UPDATE_STRUCT: the same fields under the same names): the file
// read into a pool buffer, the other copy written a region at a time with its progress index, the
// version marked and the copy proved readable at the end, the copy removed when an attempt fails.
// What differs, the file's header (read by each protocol's start) and one region's records, each
// protocol passes in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/fuel/fuel_file_read.h"
#include "dataservices/include/rfd_client_if.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"

// Releases what an update holds; the control record, its client and its versions stay.
template <typename UPDATE> void FUEL_UPDATE_vFree(UPDATE* psUpdate, uint32_t un32BrandCodes)
{
    if (psUpdate == nullptr)
    {
        return;
    }
    SQL_vClose(psUpdate->hSql);
    psUpdate->hSql = nullptr;
    STRING_vDestroy(psUpdate->hPath);
    psUpdate->hPath = nullptr;
    OSAL_vMemoryFree(psUpdate->pacSql);
    psUpdate->pacSql = nullptr;
    psUpdate->tSqlSize = 0;
    if (psUpdate->pahBrands != nullptr)
    {
        for (uint32_t i = 0; i < un32BrandCodes; ++i)
        {
            STRING_vDestroy(psUpdate->pahBrands[i]);
        }
        OSAL_vMemoryFree(psUpdate->pahBrands);
        psUpdate->pahBrands = nullptr;
    }
    if (psUpdate->hPool != nullptr || psUpdate->hBuffer != nullptr)
    {
        DATA_vDestroyFileBuffer(psUpdate->hPool, psUpdate->hBuffer);
        psUpdate->hPool = nullptr;
        psUpdate->hBuffer = nullptr;
    }
    psUpdate->un32RegionsDone = 0;
    psUpdate->un32Progress = 0;
    psUpdate->un16Regions = 0;
}

// A failed attempt: the copy is closed and removed, so no half-written copy is ever taken up.
template <typename UPDATE> uint32_t FUEL_UPDATE_eFail(UPDATE* psUpdate)
{
    SQL_vClose(psUpdate->hSql);
    psUpdate->hSql = nullptr;
    FUEL_READ_vRemoveCopy(psUpdate->hPath != nullptr ? STRING_pacCStr(psUpdate->hPath) : nullptr);
    return RFDINT_UPDATE_RESULT_FAILED;
}

// Reads the file on until the buffer holds tBytes or the file ends.
template <typename UPDATE> void FUEL_UPDATE_vRefill(UPDATE* psUpdate, OSAL_FILE_OBJECT hFile, size_t tBytes)
{
    while (OSAL_tBufferGetSize(psUpdate->hBuffer) < tBytes &&
           DATA_bReadFileIntoBuffer(hFile, psUpdate->hBuffer) == TRUE)
    {
    }
}

// The end: the copy takes the file's version, is closed and must open again read-only.
template <typename UPDATE> uint32_t FUEL_UPDATE_eFinish(UPDATE* psUpdate, uint16_t un16FileVersion)
{
    const bool bMarked =
        psUpdate->psDbTable->bSetRefVersion(psUpdate->hSql, psUpdate->pacSql, psUpdate->tSqlSize,
                                            static_cast<uint8_t>(un16FileVersion)) == TRUE;
    SQL_vClose(psUpdate->hSql);
    psUpdate->hSql = nullptr;
    SQL_OBJECT hProof =
        bMarked ? SQL_hOpen(STRING_pacCStr(psUpdate->hPath), SQL_OPEN_READ_ONLY, nullptr) : nullptr;
    if (hProof == nullptr)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    SQL_vClose(hProof);
    return RFDINT_UPDATE_RESULT_DONE;
}

// One region through bRegion(psUpdate, hFile, bWrite): regions below the resumed progress index are
// read but not written; each written one moves the index on. The last one finishes the update.
template <typename UPDATE, typename REGION>
uint32_t FUEL_UPDATE_eNextRegion(UPDATE* psUpdate, OSAL_FILE_OBJECT hFile, uint16_t un16FileVersion,
                                 REGION bRegion)
{
    if (psUpdate->un32RegionsDone >= psUpdate->un16Regions)
    {
        return FUEL_UPDATE_eFinish(psUpdate, un16FileVersion);
    }
    const bool bWrite = psUpdate->un32RegionsDone >= psUpdate->un32Progress;
    if (!bRegion(psUpdate, hFile, bWrite))
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    ++psUpdate->un32RegionsDone;
    if (psUpdate->un32RegionsDone > psUpdate->un32Progress &&
        DATASERVICES_psRfd()->bSetProgressIndex(psUpdate->hClient, psUpdate->un32RegionsDone) != TRUE)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    return psUpdate->un32RegionsDone >= psUpdate->un16Regions ? FUEL_UPDATE_eFinish(psUpdate, un16FileVersion)
                                                              : RFDINT_UPDATE_RESULT_MORE;
}

// The file-delivery client's update callback over the control record pvArg: the end frees what the
// update holds (the client handle stays: the record belongs to the client until it is destroyed),
// the start begins through eStart(psUpdate, hClient, hFile, un32ProgressIndex), a continuation
// needs the copy its start opened; then the next region.
template <typename UPDATE, typename START, typename REGION>
uint32_t FUEL_UPDATE_eStep(void* pvArg, RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                           uint16_t un16FileVersion, uint32_t un32ProgressIndex, uint32_t un32BrandCodes,
                           START eStart, REGION bRegion)
{
    auto* psUpdate = static_cast<UPDATE*>(pvArg);
    if (psUpdate == nullptr || psUpdate->psDbTable == nullptr)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    if (eState == RFDINT_UPDATE_STATE_END)
    {
        FUEL_UPDATE_vFree(psUpdate, un32BrandCodes);
        return RFDINT_UPDATE_RESULT_MORE;
    }
    if (eState == RFDINT_UPDATE_STATE_START)
    {
        const uint32_t eResult = eStart(psUpdate, hClient, hFile, un32ProgressIndex);
        if (eResult != RFDINT_UPDATE_RESULT_MORE)
        {
            return eResult;
        }
    }
    else if (eState != RFDINT_UPDATE_STATE_CONTINUE || psUpdate->hSql == nullptr)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    return FUEL_UPDATE_eNextRegion(psUpdate, hFile, un16FileVersion, bRegion);
}
