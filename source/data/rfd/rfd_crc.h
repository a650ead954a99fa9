// CRC-32 of the file-delivery library: the checksum every fragment's metadata carries, computed
// with the host zlib's crc32 so that a decoded fragment can be checked before it is assembled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_storage.h"

// The start value of a CRC (crc32 over no bytes).
void RFD_Crc32Init(uint32_t* pun32Crc);
// The CRC continued over tLength bytes (any length; nothing for null bytes).
uint32_t RFD_Crc32Update(uint32_t un32Crc, const void* pvBytes, size_t tLength);
// The CRC of a whole file, read in RFD_COPY_PIECE_BYTES pieces. 0 with the CRC; 27 no buffer;
// 28 the file cannot be opened (or is a link); 30 a read failed ("Error, during file read\n").
RFD_STATUS RFD_CalculateFileCrc(const char* pacPath, uint32_t* pun32Crc);

// The RFD CRC interface.
typedef struct
{
    decltype(&RFD_Crc32Init) vInit;                    // 0
    decltype(&RFD_Crc32Update) un32Update;             // 1
    decltype(&RFD_CalculateFileCrc) eCalculateFileCrc; // 2
} RFD_CRC_INTERFACE_STRUCT;

extern const RFD_CRC_INTERFACE_STRUCT RFD_CRC;
