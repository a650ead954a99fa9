// Semaphores of the OSAL over the port's semaphores.
#include "osal/osal_sem.h"

#include "osal/os/posix/port/os_sem_.h"
#include "osal/osal_core.h"

// The object's fixed-size body is used directly as the statistics record. Create clears it and
// hands its address to the port semaphore, so a record that outgrew the body would overrun the
// object.
static_assert(sizeof(OSAL_SEM_INFO_STRUCT) <= OSAL_SEM_BODY_SIZE, "the semaphore body must fit its object");

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// The port semaphore of a valid semaphore handle, or null.
OS_SEM_STRUCT* psPortSem(OSAL_SEM_OBJECT hSem)
{
    // The type check also turns away live handles of other object kinds, so tNative is read as a
    // port semaphore only for semaphore objects.
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_hObjectCheck(hSem, OSAL_OBJECT_TYPE_SEM);
    if (psHeader == nullptr)
    {
        return nullptr;
    }
    // A tNative of zero converts to null, so callers report a semaphore whose port part is gone
    // the same way as a bad handle.
    return reinterpret_cast<OS_SEM_STRUCT*>(psHeader->tNative);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eSemCreate(OSAL_SEM_OBJECT* phSem, const char* pacName, uint32_t un32InitialValue,
                                      uint32_t un32MaxValue, uint32_t un32Options)
{
    // Tested ahead of everything else because the next step writes through the pointer; each later
    // failure then leaves the caller with an invalid handle.
    if (phSem == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phSem = OSAL_INVALID_OBJECT_HDL;
    if (un32Options != 0 && un32Options != OSAL_SEM_OPTION_BINARY)
    {
        return OSAL_ERROR_UNSUPPORTED_OPTION;
    }
    // A maximum of 1 with initial 0 passes, while initial 3 with maximum 2 is refused. Binary mode
    // is not compared with the maximum here; the options go to the port, whose result is returned.
    if (un32MaxValue == 0 || un32InitialValue > un32MaxValue)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    if (pacName == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }

    OSAL_OBJECT hObject = OSAL_INVALID_OBJECT_HDL;
    OSAL_OBJECT_HEADER_STRUCT* psHeader = nullptr;
    void* pvBody = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eObjectCreate(OSAL_OBJECT_TYPE_SEM, 0, pacName, &hObject, &psHeader, &pvBody);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    auto* psRecord = static_cast<OSAL_SEM_INFO_STRUCT*>(pvBody);
    *psRecord = OSAL_SEM_INFO_STRUCT{};

    // The port keeps the record's address, so the record is reset before this call and must stay
    // in place for as long as the port semaphore exists.
    OS_SEM_STRUCT* psSem = nullptr;
    eResult = OS_eSemCreate(&psSem, pacName, un32InitialValue, un32MaxValue, un32Options, psRecord);
    if (eResult != OSAL_SUCCESS)
    {
        // Undoes the object creation. The result of this delete is ignored so that the caller
        // receives the port's error, and *phSem is still invalid.
        OSAL_eObjectDelete(hObject);
        return eResult;
    }
    psHeader->tNative = reinterpret_cast<uintptr_t>(psSem);
    *phSem = hObject;
    return OSAL_SUCCESS;
}

// Works in the reverse order of create: the port semaphore goes first, because it uses the record
// inside the object, and the object goes last.
OSAL_RETURN_CODE_ENUM OSAL_eSemDelete(OSAL_SEM_OBJECT hSem)
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_hObjectCheck(hSem, OSAL_OBJECT_TYPE_SEM);
    if (psHeader == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    auto* psSem = reinterpret_cast<OS_SEM_STRUCT*>(psHeader->tNative);
    if (psSem != nullptr)
    {
        const OSAL_RETURN_CODE_ENUM eResult = OS_eSemDelete(psSem);
        if (eResult != OSAL_SUCCESS)
        {
            // The object and its tNative are left as they were, so the handle remains usable and
            // the delete can be tried again.
            return eResult;
        }
        // If the object delete below fails, the zero keeps a second delete from passing the same
        // port semaphore down again, and makes give and take answer OSAL_ERROR_INVALID_HANDLE.
        psHeader->tNative = 0;
    }
    return OSAL_eObjectDelete(hSem);
}

// ---------------------------------------------------------------------------------------------
// Give and take
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eSemGive(OSAL_SEM_OBJECT hSem)
{
    OS_SEM_STRUCT* psSem = psPortSem(hSem);
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Set by the port when the count is already full; that flag outranks the returned code below.
    BOOLEAN bAtMaximum = FALSE;
    const OSAL_RETURN_CODE_ENUM eResult = OS_eSemGive(psSem, &bAtMaximum);
    // A give at the maximum leaves everything as it is and still succeeds.
    return bAtMaximum ? OSAL_SUCCESS : eResult;
}

OSAL_RETURN_CODE_ENUM OSAL_eSemTake(OSAL_SEM_OBJECT hSem, int32_t n32Timeout)
{
    OS_SEM_STRUCT* psSem = psPortSem(hSem);
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // The port counts the attempt and its outcome in the record under its own mutex; after a
    // delete woke this take the object is gone, so nothing here touches it again.
    return OS_eSemTake(psSem, n32Timeout);
}

// ---------------------------------------------------------------------------------------------
// Information
// ---------------------------------------------------------------------------------------------

OSAL_SEM_OBJECT OSAL_hSemGetHandleByName(const char* pacName)
{
    (void)pacName;
    return OSAL_INVALID_OBJECT_HDL;
}

OSAL_RETURN_CODE_ENUM OSAL_eSemGetInfo(OSAL_SEM_OBJECT hSem, OSAL_SEM_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    OS_SEM_STRUCT* psSem = psPortSem(hSem);
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Whatever code the port fails with, the caller sees plain OSAL_ERROR.
    return OS_eSemRecordGet(psSem, psInfo) == OSAL_SUCCESS ? OSAL_SUCCESS : OSAL_ERROR;
}

OSAL_RETURN_CODE_ENUM OSAL_eSemList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
