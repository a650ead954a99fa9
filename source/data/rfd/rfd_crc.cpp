// CRC-32 of the file-delivery library.
#include "data/rfd/rfd_crc.h"

#include <limits>
#include <zlib.h>

#include "osal/osal_file.h"

// Computes CRC-32 values with zlib, piece by piece over memory or over a whole stored file. The
// file routine starts a value with the init function, passes each piece it reads through the
// update function, and hands the result out only when reading ended at the end of the file.
void RFD_Crc32Init(uint32_t* pun32Crc)
{
    if (pun32Crc != nullptr)
    {
        *pun32Crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    }
}

uint32_t RFD_Crc32Update(uint32_t un32Crc, const void* pvBytes, size_t tLength)
{
    if (pvBytes == nullptr)
    {
        return un32Crc;
    }
    // zlib takes at most a uInt per call.
    const auto* pun8Bytes = static_cast<const Bytef*>(pvBytes);
    uLong ulCrc = un32Crc;
    while (tLength > 0)
    {
        // uInt can be narrower than size_t: with 32 bits, a 5 GiB buffer goes in as 4294967295
        // bytes and then 1073741825, where a plain cast would drop the high bits.
        const size_t tPiece =
            tLength < std::numeric_limits<uInt>::max() ? tLength : std::numeric_limits<uInt>::max();
        ulCrc = crc32(ulCrc, pun8Bytes, static_cast<uInt>(tPiece));
        pun8Bytes += tPiece;
        tLength -= tPiece;
    }
    return static_cast<uint32_t>(ulCrc);
}

RFD_STATUS RFD_CalculateFileCrc(const char* pacPath, uint32_t* pun32Crc)
{
    void* pvPiece = RFD_Malloc(RFD_COPY_PIECE_BYTES);
    if (pvPiece == nullptr)
    {
        return RFD_STATUS_NO_MEMORY;
    }
    OSAL_FILE_OBJECT hFile = RFD_OpenStorageFile(pacPath, "rb");
    if (hFile == nullptr)
    {
        RFD_Free(pvPiece);
        return RFD_STATUS_OPEN_FAILED;
    }
    uint32_t un32Crc = 0;
    RFD_Crc32Init(&un32Crc);
    RFD_STATUS eStatus = RFD_STATUS_OK;
    size_t tRead = 0;
    do
    {
        // A full piece means more may follow. A file of exactly two pieces therefore takes a third
        // read, which returns 0 bytes, leaves the CRC unchanged and ends the loop.
        tRead = OSAL_tFread(pvPiece, 1, RFD_COPY_PIECE_BYTES, hFile);
        un32Crc = RFD_Crc32Update(un32Crc, pvPiece, tRead);
    } while (tRead == RFD_COPY_PIECE_BYTES);
    // A short piece must be the end of the file: a failed read would give the CRC of a prefix.
    if (OSAL_iFerror(hFile) != 0 || OSAL_iFeof(hFile) <= 0)
    {
        (void)RFD_DebugPrint("Error, during file read\n");
        eStatus = RFD_STATUS_READ_FAILED;
    }
    (void)OSAL_iFclose(hFile);
    RFD_Free(pvPiece);
    if (eStatus == RFD_STATUS_OK && pun32Crc != nullptr)
    {
        *pun32Crc = un32Crc;
    }
    return eStatus;
}

const RFD_CRC_INTERFACE_STRUCT RFD_CRC = {
    RFD_Crc32Init,
    RFD_Crc32Update,
    RFD_CalculateFileCrc,
};
