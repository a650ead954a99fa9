// What the art handler fuzz targets share: the library started once with a hardware-description
// value read (the handlers need one), service slots that accept everything, a block pool for
// the units, and units cut from the input, each given a correct CRC when the input asks for it.
#pragma once

#include <zlib.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "dataservices/include/art_service.h"
#include "fuzz_support.h"
#include "osal/osal_buffer.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/test_task_support.h"

namespace fuzz_art
{

inline constexpr uint32_t kBlockBytes = 64;
inline constexpr uint32_t kBlocks = 2048;
inline constexpr uint8_t kDiscovery = 5;

inline int32_t n32Ioctl(OSAL_DEVICE_HANDLE_STRUCT*, int32_t n32Request, va_list* ptArgs)
{
    if (n32Request != KRA_DISCOVERY_IOCTL)
    {
        return -1;
    }
    *va_arg(*ptArgs, uint8_t*) = kDiscovery;
    return 0;
}
inline BOOLEAN bInit(const char*, const void*, void**)
{
    return TRUE;
}
inline int32_t n32Open(OSAL_DEVICE_HANDLE_STRUCT*, const char*, void*)
{
    return 0;
}
inline int32_t n32Close(OSAL_DEVICE_HANDLE_STRUCT*)
{
    return 0;
}
inline constexpr OSAL_DEVICE_DRIVER_STRUCT kDriver = {bInit,   nullptr, n32Open, n32Close,
                                                      nullptr, nullptr, n32Ioctl};

// The slots read what they are handed, as the service would, and accept it.
inline uint32_t eBegin(ART_SERVICE_OBJECT, uint8_t, uint8_t, uint8_t, uint8_t)
{
    return ART_TABLE_GO_ON;
}
inline BOOLEAN bTrue(ART_SERVICE_OBJECT)
{
    return TRUE;
}
inline BOOLEAN bAssociation(ART_SERVICE_OBJECT, const ART_ASSOCIATION_STRUCT* ps, uint8_t* pbContinue)
{
    FUZZ_CHECK((ps != nullptr) && (pbContinue != nullptr) && (ps->un8ImageType <= 2));
    // Skip the twin of every high-priority image, as a known image would.
    *pbContinue = (ps->bHighPriority != 0 && (ps->un16ImageId & 1) != 0) ? 0 : 1;
    return TRUE;
}
inline BOOLEAN bComplete(ART_SERVICE_OBJECT, uint8_t, uint8_t, uint8_t)
{
    return TRUE;
}
inline BOOLEAN bImage(ART_SERVICE_OBJECT, const ART_IMAGE_ATTRIBUTES_STRUCT* ps, uint32_t un32Length,
                      OSAL_BUFFER_OBJECT hPayload)
{
    FUZZ_CHECK(ps != nullptr);
    FUZZ_CHECK(static_cast<size_t>(un32Length) <= OSAL_tBufferGetSize(hPayload));
    std::vector<uint8_t> a(un32Length);
    FUZZ_CHECK(OSAL_tBufferPeek(hPayload, a.data(), un32Length, 0) == un32Length);
    return TRUE;
}
inline BOOLEAN bStore(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT* ps, OSAL_BUFFER_OBJECT hImage,
                      KRA_OBJECT, ART_OBJECT*)
{
    FUZZ_CHECK((ps != nullptr) && (hImage != nullptr));
    FUZZ_CHECK(OSAL_tBufferGetSize(hImage) <= 262144);
    return TRUE;
}
inline uint32_t eAlbum(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT* ps, ART_OBJECT* phArt)
{
    FUZZ_CHECK(ps != nullptr);
    if (phArt != nullptr)
    {
        *phArt = nullptr;
    }
    return (ps->un16ServiceId & 1) != 0 ? 1 : 2;
}

inline constexpr ART_SERVICE_HANDLER_SERVICES_STRUCT kSlots = {
    eBegin, bTrue, bAssociation, bComplete, bImage, bStore, eAlbum, bTrue, bTrue};

// The pool of the units, once the library runs; null when it could not be started.
inline OSAL_BLOCK_POOL_OBJECT hSetUp(const char* pacName)
{
    if (!kernel_test::bOsalStart())
    {
        return nullptr;
    }
    char acDir[] = "/tmp/fuzz_art.XXXXXX";
    if (mkdtemp(acDir) == nullptr)
    {
        return nullptr;
    }
    const std::string sData = std::string(acDir) + "/data";
    if ((OSAL_bFileSystemSetTempPath(acDir) != TRUE) ||
        (KRA_eInitialize(sData.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS) ||
        (OSAL_n32DeviceRegister("fuzzsrh:", &kDriver, nullptr, 0) != OSAL_DEVICE_REGISTER_OK))
    {
        return nullptr;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen("fuzzsrh:", "r");
    if ((hFile == nullptr) || (KRA_bReadDiscoveryValue(hFile) != TRUE))
    {
        return nullptr;
    }
    (void)OSAL_iFclose(hFile);
    ART_SERVICE_vHandlerServicesSet(&kSlots);
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    if (OSAL_eBlockPoolCreate(&hPool, pacName, kBlockBytes, kBlocks, 0) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return hPool;
}

inline uint32_t un32BlocksInUse(OSAL_BLOCK_POOL_OBJECT hPool)
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(hPool, &sInfo) == OSAL_SUCCESS);
    return sInfo.un32BlocksInUse;
}

// The units of an input: a length byte, then that many bytes, then the next; a set low bit of the
// length byte asks for a correct CRC behind the unit.
inline std::vector<std::vector<uint8_t>> aUnits(const uint8_t* pun8Data, size_t tSize)
{
    std::vector<std::vector<uint8_t>> a;
    size_t t = 0;
    while (t < tSize)
    {
        const uint8_t un8Head = pun8Data[t++];
        const size_t tLength = std::min<size_t>(un8Head >> 1, tSize - t);
        std::vector<uint8_t> aUnit(pun8Data + t, pun8Data + t + tLength);
        t += tLength;
        if ((un8Head & 1) != 0)
        {
            const uLong ulCrc = crc32(0L, aUnit.data(), static_cast<uInt>(aUnit.size()));
            for (int iShift = 24; iShift >= 0; iShift -= 8)
            {
                aUnit.push_back(static_cast<uint8_t>(ulCrc >> iShift));
            }
        }
        a.push_back(std::move(aUnit));
    }
    return a;
}

// A buffer of the pool holding the bytes; null when the pool has no room.
inline OSAL_BUFFER_OBJECT hBuffer(OSAL_BLOCK_POOL_OBJECT hPool, const std::vector<uint8_t>& aBytes)
{
    OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    if (hAu == nullptr)
    {
        return nullptr;
    }
    if (OSAL_tBufferWriteTail(hAu, aBytes.data(), aBytes.size(), FALSE) != aBytes.size())
    {
        (void)OSAL_eBufferFree(hAu);
        return nullptr;
    }
    return hAu;
}

} // namespace fuzz_art
