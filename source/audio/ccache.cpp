// Channel cache: the identifier pool of its channels' content.
#include "audio/ccache.h"

#include "audio/audio_api.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Tells a cache from other library objects.
constexpr uint32_t CCACHE_SIGNATURE = 0x43434143; // "CCAC"

struct CCACHE_STRUCT
{
    uint32_t un32Signature;   // CCACHE_SIGNATURE while alive
    CID_POOL_OBJECT hCidPool; // pool for the CIDs of channel content
};

CCACHE_STRUCT* psCache(CCACHE_OBJECT hCache)
{
    if (KRAO_bValid(hCache) != TRUE)
    {
        return nullptr;
    }
    CCACHE_STRUCT* psC = static_cast<CCACHE_STRUCT*>(hCache);
    return (psC->un32Signature == CCACHE_SIGNATURE) ? psC : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

CCACHE_OBJECT CCACHE_hCreate(KRA_OBJECT hDecoder, const char* pacName)
{
    const char* pacObjectName = (pacName != nullptr) ? pacName : "CCACHE";
    const BOOLEAN bRoot = (KRAO_bValid(hDecoder) == TRUE) ? FALSE : TRUE;
    CCACHE_STRUCT* psC = static_cast<CCACHE_STRUCT*>(KRAO_hCreate(pacObjectName, sizeof(CCACHE_STRUCT),
                                                                  bRoot ? KRA_INVALID_OBJECT : hDecoder,
                                                                  bRoot ? KRAO_OWN_LOCK : 0));
    if (psC == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    psC->hCidPool = CID_hCreatePool(psC);
    if (psC->hCidPool == nullptr)
    {
        if (bRoot)
        {
            KRAO_vUnlock(psC);
        }
        KRAO_vDestroy(psC);
        return KRA_INVALID_OBJECT;
    }
    psC->un32Signature = CCACHE_SIGNATURE;
    if (bRoot)
    {
        KRAO_vUnlock(psC);
    }
    return psC;
}

void CCACHE_vDestroy(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return;
    }
    CID_vDestroyPool(psC->hCidPool);
    psC->hCidPool = nullptr;
    psC->un32Signature = 0;
    KRAO_vDestroy(psC);
}

CID_OBJECT CCACHE_hCreateCid(CCACHE_OBJECT hCache, uint32_t eType, const void* pvRaw)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    return CID_hCreateFromPool(psC->hCidPool, eType, pvRaw);
}

void CCACHE_vSetArtService(KRA_OBJECT /*hCache*/, KRA_OBJECT /*hArtService*/, uint32_t /*un32Scope*/)
{
    // Least behaviour until the line-up lands: the cache keeps no art service.
}

void CCACHE_vEventHandler(KRA_OBJECT /*hCache*/, void* /*pvRunRecord*/)
{
    // Least behaviour until the line-up lands: no run is started, so none arrives.
}
