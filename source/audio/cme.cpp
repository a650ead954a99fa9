// Content monitor: the identifier slots of content descriptions.
#include "audio/cme.h"

#include "core/kra_cdo.h"

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

BOOLEAN CME_bUpdateCID(KRA_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot)
{
    // A type of CID_NUM_TYPES or above is refused here, before it can reach CDO_hCreateCid or
    // CID_hCreate.
    if ((KRAO_bValid(hCdo) != TRUE) || (phSlot == nullptr) || (eType >= CID_NUM_TYPES))
    {
        return FALSE;
    }
    if (pvRaw == nullptr)
    {
        // A slot that is already empty counts as unchanged, so clearing the same slot twice gives
        // TRUE and then FALSE.
        if (*phSlot == CID_INVALID_OBJECT)
        {
            return FALSE;
        }
        (void)CME_eClearCID(hCdo, phSlot);
        return TRUE;
    }
    if (*phSlot == CID_INVALID_OBJECT)
    {
        *phSlot = CDO_hCreateCid(hCdo, eType, pvRaw);
        return (*phSlot != CID_INVALID_OBJECT) ? TRUE : FALSE;
    }
    // Compared through a constant identifier over the value, so that an equal value changes
    // nothing.
    CID_OBJECT hProbe = CID_hCreate(eType, pvRaw);
    if (hProbe == CID_INVALID_OBJECT)
    {
        return FALSE;
    }
    // CID_n16Equal answers 0 for equal, hence the turned test. The probe is needed only for this
    // comparison and is released on both outcomes.
    const BOOLEAN bEqual = (CID_n16Equal(hProbe, *phSlot) == 0) ? TRUE : FALSE;
    CID_vRelease(hProbe);
    if (bEqual == TRUE)
    {
        return FALSE;
    }
    // A change in place is tried only within one type; when CID_bModify refuses, control falls
    // through to the replacement below.
    if (CID_eType(*phSlot) == eType)
    {
        if (CID_bModify(phSlot, pvRaw) == TRUE)
        {
            return TRUE;
        }
    }
    // An identifier of another type, or a constant one, is replaced by a new one.
    CID_OBJECT hNew = CDO_hCreateCid(hCdo, eType, pvRaw);
    // The old identifier is released only once the new one exists, so a failed creation leaves the
    // slot as it was.
    if (hNew == CID_INVALID_OBJECT)
    {
        return FALSE;
    }
    CID_vRelease(*phSlot);
    *phSlot = hNew;
    return TRUE;
}

BOOLEAN CME_bReplaceCID(KRA_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew)
{
    if (KRAO_bValid(hCdo) != TRUE)
    {
        return FALSE;
    }
    if (hOld == hNew)
    {
        return FALSE;
    }
    // Two nulls were already caught as the same handle, so a null here means that exactly one side
    // has an identifier, which counts as a difference.
    if ((hOld == CID_INVALID_OBJECT) || (hNew == CID_INVALID_OBJECT))
    {
        return TRUE;
    }
    return (CID_n16Equal(hOld, hNew) == 0) ? FALSE : TRUE;
}

KRA_RETURN_CODE_ENUM CME_eClearCID(KRA_OBJECT hCdo, CID_OBJECT* phSlot)
{
    if (KRAO_bValid(hCdo) != TRUE)
    {
        return CME_RESULT_INVALID_DESCRIPTION;
    }
    if (phSlot == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (*phSlot != CID_INVALID_OBJECT)
    {
        CID_vRelease(*phSlot);
        *phSlot = CID_INVALID_OBJECT;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

void CME_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->bCmeUpdateCid = CME_bUpdateCID;
    psServices->bCmeReplaceCid = CME_bReplaceCID;
    psServices->eCmeClearCid = CME_eClearCID;
}
