// What the fuel-price and EV-charging fuzz targets share: a stand-in file-delivery interface
// that takes every payload (the protocols only hand units on), and access units built from the
// input with their DSI in front and a correct CRC behind, so the parsers are reached.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "dataservices/include/rfd_client_if.h"
#include "fuzz_support.h"
#include "osal/osal_buffer.h"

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

} // namespace fuzz_fuel
