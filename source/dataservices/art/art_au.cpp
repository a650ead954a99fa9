// The access-unit checks of the art handlers.
#include "dataservices/art/art_au.h"

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/au.h"
#include "data/dsm_service.h"
#include "dataservices/art/chanart.h"

// Gates an access unit before its fields are read and builds the objects its handlers start from.
// The CRC is checked over the whole unit before it is stripped, and the version is read last, so a
// unit refused for its version has already lost its CRC. Later reads and skips move the same
// buffer's head.
BOOLEAN ARTAU_bCheck(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hAu)
{
    if ((DSUTIL_bCheckAuCrc(hCrc, hAu, nullptr) != TRUE) || (DSUTIL_bStripCrc(hAu) != TRUE))
    {
        return FALSE;
    }
    uint32_t un32Version = 0;
    return ((ARTAU_bRead(hAu, 4, &un32Version) == TRUE) && (un32Version == ARTAU_PROTOCOL_VERSION)) ? TRUE
                                                                                                    : FALSE;
}

BOOLEAN ARTAU_bDiscard(OSAL_BUFFER_OBJECT* phPayload)
{
    DATA_vFreePayload(*phPayload);
    *phPayload = nullptr;
    return TRUE;
}

BOOLEAN ARTAU_bSkipBits(OSAL_BUFFER_OBJECT hAu, size_t tBits)
{
    // Tested before seeking, so an overlong skip moves nothing: with 10 bits left, 12 is refused
    // while 10 passes.
    if (ARTAU_tBitsLeft(hAu) < tBits)
    {
        return FALSE;
    }
    return (OSAL_tBufferSeekHeadBits(hAu, tBits) == tBits) ? TRUE : FALSE;
}

size_t ARTAU_tBitsLeft(OSAL_BUFFER_OBJECT hAu)
{
    return OSAL_tBufferGetSizeInBits(hAu);
}

BOOLEAN ARTAU_bStart(uint32_t* pun32ProductMask, OSAL_CRC_OBJECT* phCrc)
{
    uint8_t un8Discovery = 0;
    if (KRA_bGetDiscoveryValue(&un8Discovery) != TRUE)
    {
        return FALSE;
    }
    *pun32ProductMask = CHANART_un32ProductMask(un8Discovery);
    // The mask is already written if this fails, so it counts only on TRUE.
    return (OSAL_eCrcCreate(phCrc, OSAL_CRC_TYPE_ISO3309_CRC32) == OSAL_SUCCESS) ? TRUE : FALSE;
}

void* ARTAU_pvCreateHandler(KRA_OBJECT hOwner, const char* pacName, size_t tSize, uint32_t* pun32ProductMask,
                            OSAL_CRC_OBJECT* phCrc)
{
    if (KRAO_bValid(hOwner) != TRUE || ARTAU_bStart(pun32ProductMask, phCrc) != TRUE)
    {
        return nullptr;
    }
    void* pvHandler = KRAO_hCreate(pacName, tSize, hOwner, 0);
    // The calculator was made first and must be released here, since the caller gets only null.
    if (pvHandler == nullptr)
    {
        (void)OSAL_eCrcDelete(*phCrc);
        *phCrc = nullptr;
    }
    return pvHandler;
}
