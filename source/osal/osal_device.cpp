// Device registry: 16 slots of named drivers, and the file operations of opened devices.
#include "osal/osal_device.h"

#include <cstdio>
#include <cstring>

#include "osal/osal_core.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------------------------

// One registered device; free while its name is empty.
struct OSAL_DEVICE_SLOT_STRUCT
{
    char acName[OSAL_DEVICE_NAME_MAX + 1]; // device name, NUL-terminated
    OSAL_DEVICE_DRIVER_STRUCT sDriver;     // the driver's seven operations
    OSAL_SEM_OBJECT hNodeSem;              // "OS:Node:%s": serialises open, close and unregister
    void* pvAttributes;                    // "OS:Attribute": copy of the initialisation data, or null
    void* pvDeviceData;                    // set by the driver's init
    uint32_t un32OpenCount;                // openings not yet closed
};

namespace
{

// The registry. Slot fields change only under the critical section (name, driver, semaphore,
// attributes) or under the slot's node semaphore (device data, open count).
OSAL_DEVICE_SLOT_STRUCT gasDeviceSlot[OSAL_DEVICE_SLOT_COUNT];

// What the registry keeps for one opening: the slot in front of the handle handed to drivers.
struct DEVICE_OPENING_STRUCT
{
    OSAL_DEVICE_SLOT_STRUCT* psSlot;   // the device's slot
    OSAL_DEVICE_HANDLE_STRUCT sHandle; // what the driver receives
};

// Length of an allocation label ("OS:%s:%d" over a path and a count).
constexpr size_t ktLabelLength = 64;

// RAII guard of the port's critical section.
class CRITICAL_SECTION_GUARD
{
  public:
    CRITICAL_SECTION_GUARD() { OSAL_vEnterCriticalSection(); }
    ~CRITICAL_SECTION_GUARD() { OSAL_vExitCriticalSection(); }
    CRITICAL_SECTION_GUARD(const CRITICAL_SECTION_GUARD&) = delete;
    CRITICAL_SECTION_GUARD& operator=(const CRITICAL_SECTION_GUARD&) = delete;
};

// The slot registered under a name (the critical section must be held), or null.
OSAL_DEVICE_SLOT_STRUCT* psFindSlot(const char* pacName)
{
    for (OSAL_DEVICE_SLOT_STRUCT& sSlot : gasDeviceSlot)
    {
        if (sSlot.acName[0] != '\0' && strncmp(sSlot.acName, pacName, sizeof(sSlot.acName)) == 0)
        {
            return &sSlot;
        }
    }
    return nullptr;
}

// Finds a slot by name and takes its node semaphore (forever). On success the slot is still the
// one registered under the name once the semaphore is held; null otherwise (nothing held).
OSAL_DEVICE_SLOT_STRUCT* psLockSlot(const char* pacName)
{
    OSAL_DEVICE_SLOT_STRUCT* psSlot = nullptr;
    OSAL_SEM_OBJECT hSem = nullptr;
    {
        CRITICAL_SECTION_GUARD sGuard;
        psSlot = psFindSlot(pacName);
        if (psSlot != nullptr)
        {
            hSem = psSlot->hNodeSem;
        }
    }
    if (psSlot == nullptr || OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    // The device may have been removed (and its slot reused) while we waited.
    BOOLEAN bSame = FALSE;
    {
        CRITICAL_SECTION_GUARD sGuard;
        bSame = psSlot->hNodeSem == hSem && strncmp(psSlot->acName, pacName, sizeof(psSlot->acName)) == 0;
    }
    if (!bSame)
    {
        OSAL_eSemGive(hSem);
        return nullptr;
    }
    return psSlot;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

int32_t OSAL_n32DeviceRegister(const char* pacName, const OSAL_DEVICE_DRIVER_STRUCT* psDriver,
                               const void* pvInitData, size_t tInitDataSize)
{
    if (pacName == nullptr)
    {
        return OSAL_DEVICE_REGISTER_NULL_NAME;
    }
    if (pacName[0] == '\0')
    {
        return OSAL_DEVICE_REGISTER_EMPTY_NAME;
    }
    if (strnlen(pacName, OSAL_DEVICE_NAME_MAX + 1) > OSAL_DEVICE_NAME_MAX)
    {
        return OSAL_DEVICE_REGISTER_NAME_TOO_LONG;
    }
    if (psDriver == nullptr)
    {
        return OSAL_DEVICE_REGISTER_NO_DRIVER;
    }
    if (tInitDataSize != 0 && pvInitData == nullptr)
    {
        return OSAL_DEVICE_REGISTER_NO_MEMORY;
    }

    // Check first, so that the usual refusals make nothing.
    {
        CRITICAL_SECTION_GUARD sGuard;
        if (psFindSlot(pacName) != nullptr)
        {
            return OSAL_DEVICE_REGISTER_DUPLICATE;
        }
        BOOLEAN bFree = FALSE;
        for (const OSAL_DEVICE_SLOT_STRUCT& sSlot : gasDeviceSlot)
        {
            bFree = bFree || sSlot.acName[0] == '\0';
        }
        if (!bFree)
        {
            return OSAL_DEVICE_REGISTER_NO_SLOT;
        }
    }

    // The node semaphore is created taken and given once the slot is complete.
    char acLabel[ktLabelLength] = {};
    snprintf(acLabel, sizeof(acLabel), "OS:Node:%s", pacName);
    OSAL_SEM_OBJECT hSem = nullptr;
    if (OSAL_eSemCreate(&hSem, acLabel, 0, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
    {
        return OSAL_DEVICE_REGISTER_NO_SEMAPHORE;
    }
    void* pvAttributes = nullptr;
    if (tInitDataSize != 0)
    {
        // One zero byte more than given, so that a driver reading a text from the block (a device
        // path) always finds its end, even when the registration left the terminator out.
        pvAttributes = OSAL_pvCoreAllocate("OS:Attribute", tInitDataSize + 1, TRUE);
        if (pvAttributes == nullptr)
        {
            OSAL_eSemDelete(hSem);
            return OSAL_DEVICE_REGISTER_NO_MEMORY;
        }
        memcpy(pvAttributes, pvInitData, tInitDataSize);
    }

    int32_t n32Result = OSAL_DEVICE_REGISTER_OK;
    {
        CRITICAL_SECTION_GUARD sGuard;
        // Another task may have registered meanwhile.
        OSAL_DEVICE_SLOT_STRUCT* psFree = nullptr;
        if (psFindSlot(pacName) != nullptr)
        {
            n32Result = OSAL_DEVICE_REGISTER_DUPLICATE;
        }
        else
        {
            for (OSAL_DEVICE_SLOT_STRUCT& sSlot : gasDeviceSlot)
            {
                if (sSlot.acName[0] == '\0')
                {
                    psFree = &sSlot;
                    break;
                }
            }
            n32Result = (psFree == nullptr) ? OSAL_DEVICE_REGISTER_NO_SLOT : OSAL_DEVICE_REGISTER_OK;
        }
        if (psFree != nullptr)
        {
            psFree->sDriver = *psDriver;
            psFree->hNodeSem = hSem;
            psFree->pvAttributes = pvAttributes;
            psFree->pvDeviceData = nullptr;
            psFree->un32OpenCount = 0;
            strncpy(psFree->acName, pacName, OSAL_DEVICE_NAME_MAX);
            psFree->acName[OSAL_DEVICE_NAME_MAX] = '\0';
        }
    }
    if (n32Result != OSAL_DEVICE_REGISTER_OK)
    {
        OSAL_vCoreFree(pvAttributes);
        OSAL_eSemDelete(hSem);
        return n32Result;
    }
    OSAL_eSemGive(hSem);
    return OSAL_DEVICE_REGISTER_OK;
}

BOOLEAN OSAL_bDeviceUnregister(const char* pacName)
{
    if (pacName == nullptr)
    {
        return FALSE;
    }
    OSAL_DEVICE_SLOT_STRUCT* psSlot = psLockSlot(pacName);
    if (psSlot == nullptr)
    {
        return FALSE;
    }
    if (psSlot->un32OpenCount != 0)
    {
        OSAL_eSemGive(psSlot->hNodeSem);
        return FALSE;
    }
    OSAL_SEM_OBJECT hSem = nullptr;
    void* pvAttributes = nullptr;
    {
        CRITICAL_SECTION_GUARD sGuard;
        hSem = psSlot->hNodeSem;
        pvAttributes = psSlot->pvAttributes;
        memset(psSlot, 0, sizeof(*psSlot));
    }
    OSAL_vCoreFree(pvAttributes);
    // Anyone still waiting for the node wakes with an error and finds the name gone.
    OSAL_eSemDelete(hSem);
    return TRUE;
}

BOOLEAN OSAL_bDeviceNameRegistered(const char* pacName)
{
    if (pacName == nullptr)
    {
        return FALSE;
    }
    CRITICAL_SECTION_GUARD sGuard;
    return psFindSlot(pacName) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// File operations of devices
// ---------------------------------------------------------------------------------------------

namespace
{

OSAL_DEVICE_HANDLE_STRUCT* psHandleOf(void* pvNative)
{
    return static_cast<OSAL_DEVICE_HANDLE_STRUCT*>(pvNative);
}

// The opening in front of a device handle.
DEVICE_OPENING_STRUCT* psOpeningOf(OSAL_DEVICE_HANDLE_STRUCT* psHandle)
{
    return reinterpret_cast<DEVICE_OPENING_STRUCT*>(reinterpret_cast<char*>(psHandle) -
                                                    offsetof(DEVICE_OPENING_STRUCT, sHandle));
}

void* pvDeviceOpen(const char* pacPath, const char* pacMode, uint32_t /*un32Flags*/)
{
    if (pacPath == nullptr)
    {
        return nullptr;
    }
    OSAL_DEVICE_SLOT_STRUCT* psSlot = psLockSlot(pacPath);
    if (psSlot == nullptr)
    {
        return nullptr;
    }
    char acLabel[ktLabelLength] = {};
    snprintf(acLabel, sizeof(acLabel), "OS:%s:%u", pacPath, static_cast<unsigned>(psSlot->un32OpenCount));
    auto* psOpening = static_cast<DEVICE_OPENING_STRUCT*>(
        OSAL_pvCoreAllocate(acLabel, sizeof(DEVICE_OPENING_STRUCT), TRUE));
    if (psOpening == nullptr)
    {
        OSAL_eSemGive(psSlot->hNodeSem);
        return nullptr;
    }
    const BOOLEAN bFirst = psSlot->un32OpenCount == 0;
    if (bFirst && psSlot->sDriver.bInit != nullptr)
    {
        void* pvDeviceData = nullptr;
        if (!psSlot->sDriver.bInit(pacPath, psSlot->pvAttributes, &pvDeviceData))
        {
            OSAL_vCoreFree(psOpening);
            OSAL_eSemGive(psSlot->hNodeSem);
            return nullptr;
        }
        psSlot->pvDeviceData = pvDeviceData;
    }
    psOpening->psSlot = psSlot;
    psOpening->sHandle.psSlot = psSlot;
    psOpening->sHandle.un32OpenCount = psSlot->un32OpenCount;
    psOpening->sHandle.n32Position = 0;
    psOpening->sHandle.pvAttributes = psSlot->pvAttributes;
    psOpening->sHandle.pvDeviceData = psSlot->pvDeviceData;
    psOpening->sHandle.tDriverWord = 0;
    const int32_t n32Open = (psSlot->sDriver.n32Open == nullptr)
                                ? 0
                                : psSlot->sDriver.n32Open(&psOpening->sHandle, pacMode, psSlot->pvDeviceData);
    if (n32Open != 0)
    {
        if (bFirst)
        {
            if (psSlot->sDriver.vExit != nullptr)
            {
                psSlot->sDriver.vExit(psSlot->pvAttributes, psSlot->pvDeviceData);
            }
            psSlot->pvDeviceData = nullptr;
        }
        OSAL_vCoreFree(psOpening);
        OSAL_eSemGive(psSlot->hNodeSem);
        return nullptr;
    }
    psSlot->un32OpenCount++;
    OSAL_eSemGive(psSlot->hNodeSem);
    return &psOpening->sHandle;
}

int iDeviceClose(void* pvNative)
{
    OSAL_DEVICE_HANDLE_STRUCT* psHandle = psHandleOf(pvNative);
    if (psHandle == nullptr)
    {
        return OSAL_DEVICE_RESULT_INVALID;
    }
    DEVICE_OPENING_STRUCT* psOpening = psOpeningOf(psHandle);
    OSAL_DEVICE_SLOT_STRUCT* psSlot = psOpening->psSlot;
    if (psSlot->sDriver.n32Close != nullptr && psSlot->sDriver.n32Close(psHandle) != 0)
    {
        return -1;
    }
    if (OSAL_eSemTake(psSlot->hNodeSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
        if (psSlot->un32OpenCount > 0)
        {
            psSlot->un32OpenCount--;
        }
        if (psSlot->un32OpenCount == 0)
        {
            if (psSlot->sDriver.vExit != nullptr)
            {
                psSlot->sDriver.vExit(psSlot->pvAttributes, psSlot->pvDeviceData);
            }
            psSlot->pvDeviceData = nullptr;
        }
        OSAL_eSemGive(psSlot->hNodeSem);
    }
    OSAL_vCoreFree(psOpening);
    return 0;
}

// Moves the position of an opening on by a byte count (wrapping as a 32-bit word).
void vAdvance(OSAL_DEVICE_HANDLE_STRUCT* psHandle, size_t tBytes)
{
    psHandle->n32Position =
        static_cast<int32_t>(static_cast<uint32_t>(psHandle->n32Position) + static_cast<uint32_t>(tBytes));
}

// Device read and write move size x items; the position follows.
size_t tDeviceRead(void* pvBuffer, size_t tSize, size_t tCount, void* pvNative)
{
    OSAL_DEVICE_HANDLE_STRUCT* psHandle = psHandleOf(pvNative);
    if (pvBuffer == nullptr || tSize == 0 || tCount == 0 || psHandle == nullptr)
    {
        return 0;
    }
    const OSAL_DEVICE_DRIVER_STRUCT& sDriver = psHandle->psSlot->sDriver;
    if (sDriver.n32Read == nullptr)
    {
        return 0;
    }
    const int32_t n32Items = sDriver.n32Read(psHandle, pvBuffer, tSize, tCount);
    if (n32Items <= 0)
    {
        return 0;
    }
    vAdvance(psHandle, tSize * static_cast<size_t>(n32Items));
    return static_cast<size_t>(n32Items);
}

size_t tDeviceWrite(const void* pvData, size_t tSize, size_t tCount, void* pvNative)
{
    OSAL_DEVICE_HANDLE_STRUCT* psHandle = psHandleOf(pvNative);
    if (pvData == nullptr || tSize == 0 || tCount == 0 || psHandle == nullptr)
    {
        return 0;
    }
    const OSAL_DEVICE_DRIVER_STRUCT& sDriver = psHandle->psSlot->sDriver;
    if (sDriver.n32Write == nullptr)
    {
        return 0;
    }
    const int32_t n32Items = sDriver.n32Write(psHandle, pvData, tSize, tCount);
    if (n32Items <= 0)
    {
        return 0;
    }
    vAdvance(psHandle, tSize * static_cast<size_t>(n32Items));
    return static_cast<size_t>(n32Items);
}

// Hands a request with its own argument list to the driver.
int32_t n32DriverControl(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Request, ...)
{
    va_list tArgs;
    va_start(tArgs, n32Request);
    const int32_t n32Result = psHandle->psSlot->sDriver.n32Ioctl(psHandle, n32Request, &tArgs);
    va_end(tArgs);
    return n32Result;
}

int32_t n32DeviceControl(void* pvNative, int32_t n32Request, va_list* ptArgs)
{
    OSAL_DEVICE_HANDLE_STRUCT* psHandle = psHandleOf(pvNative);
    if (psHandle == nullptr)
    {
        return OSAL_DEVICE_RESULT_INVALID;
    }
    const OSAL_DEVICE_DRIVER_STRUCT& sDriver = psHandle->psSlot->sDriver;
    if (n32Request == OSAL_DEVICE_IOCTL_SEEK)
    {
        if (ptArgs == nullptr)
        {
            return OSAL_DEVICE_RESULT_INVALID;
        }
        const OSAL_DEVICE_SEEK_STRUCT sSeek = va_arg(*ptArgs, OSAL_DEVICE_SEEK_STRUCT);
        switch (sSeek.n8Origin)
        {
        case OSAL_FILE_SEEK_SET:
            psHandle->n32Position = sSeek.n32Offset;
            return 0;
        case OSAL_FILE_SEEK_CUR:
            vAdvance(psHandle, static_cast<size_t>(static_cast<uint32_t>(sSeek.n32Offset)));
            return 0;
        case OSAL_FILE_SEEK_END:
            if (sDriver.n32Ioctl == nullptr)
            {
                return OSAL_DEVICE_RESULT_INVALID;
            }
            return n32DriverControl(psHandle, OSAL_DEVICE_IOCTL_SEEK, sSeek);
        default:
            return OSAL_DEVICE_RESULT_INVALID;
        }
    }
    if (sDriver.n32Ioctl == nullptr)
    {
        return OSAL_DEVICE_RESULT_UNSUPPORTED;
    }
    if (ptArgs == nullptr)
    {
        return n32DriverControl(psHandle, n32Request);
    }
    return sDriver.n32Ioctl(psHandle, n32Request, ptArgs);
}

// Issues a device-layer request with its arguments.
int32_t n32DeviceRequest(void* pvNative, int32_t n32Request, ...)
{
    va_list tArgs;
    va_start(tArgs, n32Request);
    const int32_t n32Result = n32DeviceControl(pvNative, n32Request, &tArgs);
    va_end(tArgs);
    return n32Result;
}

int iDeviceSeek(void* pvNative, int32_t n32Offset, int iOrigin)
{
    if (iOrigin < INT8_MIN || iOrigin > INT8_MAX)
    {
        return OSAL_DEVICE_RESULT_INVALID;
    }
    const OSAL_DEVICE_SEEK_STRUCT sSeek = {n32Offset, static_cast<int8_t>(iOrigin)};
    return n32DeviceRequest(pvNative, OSAL_DEVICE_IOCTL_SEEK, sSeek);
}

int iDeviceError(void* pvNative)
{
    return n32DeviceRequest(pvNative, OSAL_DEVICE_IOCTL_ERROR);
}

int iDeviceEof(void* pvNative)
{
    return n32DeviceRequest(pvNative, OSAL_DEVICE_IOCTL_EOF);
}

void vDeviceClearErr(void* pvNative)
{
    n32DeviceRequest(pvNative, OSAL_DEVICE_IOCTL_CLEAR_ERR);
}

} // namespace

const OSAL_FILE_OPERATIONS_STRUCT OSAL_sDeviceFileOperations = {
    .pvOpen = pvDeviceOpen,
    .iClose = iDeviceClose,
    .tRead = tDeviceRead,
    .tWrite = tDeviceWrite,
    .n32Tell = nullptr,
    .n32Control = n32DeviceControl,
    .iSeek = iDeviceSeek,
    .iRemove = nullptr,
    .iRename = nullptr,
    .iFlush = nullptr,
    .iError = iDeviceError,
    .iEof = iDeviceEof,
    .vClearErr = vDeviceClearErr,
};
