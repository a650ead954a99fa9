// What the fuel-price and EV-charging fuzz targets share: a stand-in file-delivery interface
// that takes every payload (the protocols only hand units on), access units built from the
// input with their DSI in front and a correct CRC behind, so the parsers are reached, and the
// private directory with the reference copies an update file is run against.
#pragma once

#include <zlib.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/include/fuel_if.h"
#include "dataservices/include/rfd_client_if.h"
#include "fuzz_support.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"

namespace fuzz_fuel
{

inline int giClient = 0; // the stand-in client's handle

inline RFDINT_CLIENT_OBJECT hCreateClient(uint8_t, uint16_t, uint32_t, RFDINT_UPDATE_CALLBACK,
                                          const RFDINT_CALLBACKS_STRUCT*, void*)
{
    return &giClient;
}
inline BOOLEAN bPutPayload(RFDINT_CLIENT_OBJECT, OSAL_BUFFER_OBJECT hPayload)
{
    (void)OSAL_eBufferFree(hPayload);
    return TRUE;
}
inline BOOLEAN bSetProgressIndex(RFDINT_CLIENT_OBJECT hClient, uint32_t)
{
    FUZZ_CHECK(hClient == &giClient);
    return TRUE;
}
inline void vDestroyClient(RFDINT_CLIENT_OBJECT) {}

// Installs the stand-in for the whole process.
inline void vInstallFileDelivery()
{
    static const DATASERVICES_RFD_STRUCT sRfd = {hCreateClient, bPutPayload, bSetProgressIndex,
                                                 vDestroyClient, nullptr};
    DATASERVICES_vSetRfd(&sRfd);
}

// An access unit of DSI un16Dsi (little-endian in front) with the bytes and their CRC-32 behind.
inline OSAL_BUFFER_OBJECT hUnit(OSAL_BLOCK_POOL_OBJECT hPool, uint16_t un16Dsi, const uint8_t* pun8Data,
                                size_t tLength)
{
    OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hAu != nullptr);
    const uint8_t aun8Dsi[2] = {static_cast<uint8_t>(un16Dsi & 0xFF), static_cast<uint8_t>(un16Dsi >> 8)};
    const uLong ulCrc = crc32(0L, pun8Data, static_cast<uInt>(tLength));
    const uint8_t aun8Crc[4] = {static_cast<uint8_t>(ulCrc >> 24), static_cast<uint8_t>(ulCrc >> 16),
                                static_cast<uint8_t>(ulCrc >> 8), static_cast<uint8_t>(ulCrc)};
    FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, aun8Dsi, sizeof(aun8Dsi), FALSE) == sizeof(aun8Dsi));
    FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, pun8Data, tLength, FALSE) == tLength);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, aun8Crc, sizeof(aun8Crc), FALSE) == sizeof(aun8Crc));
    return hAu;
}

// The target's private directory: the reference copy in use, the spare an update writes.
inline std::string gsDir;
inline std::string gsInUse;
inline std::string gsSpare;

inline std::string UpdateFile()
{
    return gsDir + "/update.bin";
}

// The database layer's paths, as the stand-in copies.
inline BOOLEAN bRefPaths(FUEL_DB_OBJECT, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    *phInUse = STRING_hCreate(gsInUse.c_str(), 0);
    *phOther = STRING_hCreate(gsSpare.c_str(), 0);
    return TRUE;
}

// The private directory goes with the process.
inline void vRemoveDir()
{
    for (const std::string& sFile : {gsInUse, gsSpare, gsSpare + "-journal", UpdateFile()})
    {
        (void)std::remove(sFile.c_str());
    }
    (void)rmdir(gsDir.c_str());
}

// Makes "/tmp/<pacName>.XXXXXX" with the names of the two copies in it, removed at exit.
inline bool bMakeDir(const char* pacName, const char* pacInUse, const char* pacSpare)
{
    std::string sTemplate = std::string("/tmp/") + pacName + ".XXXXXX";
    if (mkdtemp(sTemplate.data()) == nullptr)
    {
        return false;
    }
    gsDir = sTemplate;
    (void)std::atexit(vRemoveDir);
    gsInUse = gsDir + "/" + pacInUse;
    gsSpare = gsDir + "/" + pacSpare;
    return true;
}

// Writes the input as the update file and runs the update callback over the control record from
// its start through at most un32MaxCalls continuations, then its end. A finished spare copy must
// carry the file's version (read by n32RefVersion) and pass the full checks; a failed one must be
// gone.
inline void vRunUpdate(RFDINT_UPDATE_CALLBACK eUpdate, void* pvControl, const uint8_t* pun8Data, size_t tSize,
                       uint16_t un16Version, uint32_t un32MaxCalls, int32_t (*n32RefVersion)(SQL_OBJECT))
{
    std::FILE* psFile = std::fopen(UpdateFile().c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8Data, 1, tSize, psFile) == tSize);
    std::fclose(psFile);
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(UpdateFile().c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    const uint32_t un32Progress = tSize > 0 ? pun8Data[0] % 3 : 0;
    uint32_t eResult =
        eUpdate(&giClient, RFDINT_UPDATE_STATE_START, hFile, un16Version, un32Progress, pvControl);
    for (uint32_t i = 0; eResult == RFDINT_UPDATE_RESULT_MORE && i < un32MaxCalls; ++i)
    {
        eResult =
            eUpdate(&giClient, RFDINT_UPDATE_STATE_CONTINUE, hFile, un16Version, un32Progress, pvControl);
    }
    FUZZ_CHECK(eResult <= RFDINT_UPDATE_RESULT_FAILED);
    FUZZ_CHECK(eUpdate(&giClient, RFDINT_UPDATE_STATE_END, hFile, un16Version, 0, pvControl) ==
               RFDINT_UPDATE_RESULT_MORE);
    (void)OSAL_iFclose(hFile);
    if (eResult == RFDINT_UPDATE_RESULT_DONE)
    {
        SQL_OBJECT hSql = SQL_hOpen(gsSpare.c_str(), 0, nullptr);
        FUZZ_CHECK(hSql != nullptr);
        FUZZ_CHECK(n32RefVersion(hSql) == un16Version);
        SQL_vClose(hSql);
    }
    else if (eResult == RFDINT_UPDATE_RESULT_FAILED)
    {
        FUZZ_CHECK(access(gsSpare.c_str(), F_OK) != 0);
    }
}

} // namespace fuzz_fuel
