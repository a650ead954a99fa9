// The song-tag service: the music store's address kept in the configuration, and the song-tag
// identifier conversions.
#include "audio/songtag.h"

#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"

// =============================================================================================
// Constants
// =============================================================================================

namespace
{

// Names of the store kinds, by kind.
constexpr const char* kapacKindNames[SONG_TAG_STORE_COUNT] = {"MusicStore"};

// =============================================================================================
// Helpers
// =============================================================================================

// The library's service, locked for the scope; ps() is null when there is none or it cannot be
// locked.
class ServiceLock
{
  public:
    // Hands the library's service to the other constructor, so a service that does not exist and a
    // lock that fails end in the same state. Callers must test ps() before they use it; nothing
    // else reports the failure.
    ServiceLock() : ServiceLock(KRA_hSongTagService()) {}
    explicit ServiceLock(KRA_OBJECT hService)
    {
        if (hService != KRA_INVALID_OBJECT && KRAO_bLock(hService, KRAO_LOCK_WAIT_FOREVER) == TRUE)
        {
            m_psService = static_cast<SONG_TAG_SERVICE_STRUCT*>(hService);
        }
    }
    ~ServiceLock()
    {
        // Gives back just what the constructor locked; after a failed lock there is nothing to
        // unlock.
        if (m_psService != nullptr)
        {
            KRAO_vUnlock(m_psService);
        }
    }
    // A copy would unlock the same service a second time when it goes out of scope.
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;
    SONG_TAG_SERVICE_STRUCT* ps() const { return m_psService; }

  private:
    SONG_TAG_SERVICE_STRUCT* m_psService = nullptr; // the locked service
};

// The walk over "SONG_TAG_SRV" at creation.
struct LoadWalk
{
    SONG_TAG_SERVICE_STRUCT* psService; // the service being made
    BOOLEAN bFailed;                    // a value could not be copied
};

// A child of instance "MusicStore" gives the address (the last such child wins, as the walk
// visits them in file order). Children without a value are skipped.
BOOLEAN bLoadChild(TAG_OBJECT hChild, void* pvArg)
{
    auto* psWalk = static_cast<LoadWalk*>(pvArg);
    STRING_OBJECT hInstance = TAG_hInstance(hChild);
    const char* pacKind = kapacKindNames[SONG_TAG_STORE_MUSIC];
    // The sizes are compared first, so an instance that merely starts with the kind's name is no
    // match. An instance other than the ten characters of "MusicStore" is passed over with TRUE,
    // which lets the walk go on.
    if (hInstance == STRING_INVALID_OBJECT || STRING_tSize(hInstance) != strlen(pacKind) ||
        STRING_n16CompareCStr(pacKind, 0, hInstance) != 0 || TAG_bHasValue(hChild) != TRUE)
    {
        return TRUE;
    }
    SONG_TAG_SERVICE_STRUCT* psService = psWalk->psService;
    // The receiving STRING is made at the first matching child and used again for a later one,
    // whose value then replaces the earlier text.
    if (psService->hUrl == STRING_INVALID_OBJECT)
    {
        psService->hUrl = STRING_hCreateChild(psService, "", 0, 0);
    }
    if (psService->hUrl == STRING_INVALID_OBJECT ||
        TAG_eGetTagValue(hChild, TAG_TYPE_STRING, &psService->hUrl, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        // Returning FALSE ends the walk, and bFailed carries the reason out: SONG_TAG_hCreate
        // tests it besides the walk's own result.
        psWalk->bFailed = TRUE;
        return FALSE;
    }
    // The text was just read from the configuration, so setting the same address later needs no
    // write.
    psService->un8Stored = 1;
    return TRUE;
}

// TRUE when the STRING holds exactly the text.
bool bSameText(STRING_OBJECT hString, const char* pacText)
{
    // A null STRING equals no text, not even an empty one, so the first address set on a service
    // without one makes a STRING. The size test keeps a longer text that begins with pacText from
    // matching.
    return hString != STRING_INVALID_OBJECT && STRING_tSize(hString) == strlen(pacText) &&
           STRING_n16CompareCStr(pacText, strlen(pacText), hString) == 0;
}

} // namespace

// =============================================================================================
// Interface table
// =============================================================================================

const SONG_TAG_INTERFACE_STRUCT SONG_TAG_INTERFACE = {SONG_TAG_hUrl, SONG_TAG_bIterate, SONG_TAG_eValue,
                                                      SONG_TAG_hCreateCID};

STRING_OBJECT SONG_TAG_hUrl(uint32_t un32Kind)
{
    if (un32Kind != SONG_TAG_STORE_MUSIC)
    {
        return STRING_INVALID_OBJECT;
    }
    ServiceLock sLock;
    return sLock.ps() != nullptr ? sLock.ps()->hUrl : STRING_INVALID_OBJECT;
}

BOOLEAN SONG_TAG_bIterate(SONG_TAG_ITERATOR tnFunction, void* pvUser)
{
    if (tnFunction == nullptr)
    {
        return FALSE;
    }
    // Held across the call, so SONG_TAG_eSetUrl on another task cannot destroy the address while
    // the function reads it.
    ServiceLock sLock;
    if (sLock.ps() == nullptr)
    {
        return FALSE;
    }
    (void)tnFunction(SONG_TAG_STORE_MUSIC, sLock.ps()->hUrl, pvUser);
    // The function's own result is dropped: there is a single store kind, so no later call could
    // be stopped by it.
    return TRUE;
}

CID_OBJECT SONG_TAG_hCreateCID(uint32_t un32Value)
{
    return CID_hCreate(CID_SONG_TAG_ID, &un32Value);
}

// =============================================================================================
// Library operations
// =============================================================================================

const char* SONG_TAG_pacKindName(uint32_t un32Kind)
{
    return un32Kind < SONG_TAG_STORE_COUNT ? kapacKindNames[un32Kind] : SONG_TAG_UNKNOWN_KIND_NAME;
}

KRA_OBJECT SONG_TAG_hCreate(TAG_OBJECT hParentTag)
{
    auto* psService = static_cast<SONG_TAG_SERVICE_STRUCT*>(KRAO_hCreate(
        SONG_TAG_OBJECT_NAME, sizeof(SONG_TAG_SERVICE_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (psService == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    // The object comes back locked by this task.
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    LoadWalk sWalk = {psService, FALSE};
    // The steps run in this order and the first failure ends them. A successful TAG_eGet is still
    // checked for a null tag, as the walk needs a tag to start from.
    if (TAG_eGet(SONG_TAG_CONFIG_TAG, hParentTag, &hTag, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == TAG_INVALID_OBJECT ||
        TAG_eIterateChildren(hTag, bLoadChild, &sWalk) != KRA_RETURN_CODE_SUCCESS || sWalk.bFailed == TRUE)
    {
        // The half-made service may already hold an address STRING from the walk, which
        // SONG_TAG_vDestroy frees along with the object.
        SONG_TAG_vDestroy(psService);
        return KRA_INVALID_OBJECT;
    }
    // Kept because SONG_TAG_eSetUrl looks up the address's tag under it. It is set before the
    // unlock, so no other task can lock the service without it.
    psService->hConfigTag = hTag;
    KRAO_vUnlock(psService);
    return psService;
}

void SONG_TAG_vDestroy(KRA_OBJECT hService)
{
    if (hService == KRA_INVALID_OBJECT || KRAO_bValid(hService) != TRUE)
    {
        return;
    }
    auto* psService = static_cast<SONG_TAG_SERVICE_STRUCT*>(hService);
    // The address goes before the service that is its parent.
    if (psService->hUrl != STRING_INVALID_OBJECT)
    {
        STRING_vDestroyInternal(psService->hUrl);
        psService->hUrl = STRING_INVALID_OBJECT;
    }
    KRAO_vDestroy(hService);
}

KRA_RETURN_CODE_ENUM SONG_TAG_eSetUrl(uint32_t un32Kind, const char* pacUrl)
{
    if (pacUrl == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Tested before the lock, so another kind gives success even when there is no service.
    if (un32Kind != SONG_TAG_STORE_MUSIC)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    ServiceLock sLock;
    SONG_TAG_SERVICE_STRUCT* psService = sLock.ps();
    if (psService == nullptr)
    {
        return KRA_RETURN_CODE_NOT_INITIALIZED;
    }
    // Three cases follow: same text and stored, nothing to do; same text but not stored, the
    // configuration is written again; other text, a new STRING replaces the old one and is then
    // written.
    const bool bSame = bSameText(psService->hUrl, pacUrl);
    if (bSame && psService->un8Stored == 1)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    if (!bSame)
    {
        // Made before the old address is destroyed, so running out of memory leaves the old
        // address and its stored mark as they were.
        STRING_OBJECT hNew = STRING_hCreateChild(psService, pacUrl, strlen(pacUrl), 0);
        if (hNew == STRING_INVALID_OBJECT)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        if (psService->hUrl != STRING_INVALID_OBJECT)
        {
            STRING_vDestroyInternal(psService->hUrl);
        }
        psService->hUrl = hNew;
        // Cleared before the configuration is touched. If a later step fails it stays 0, and a
        // further call with the same address skips this block and repeats the write.
        psService->un8Stored = 0;
    }
    TAG_OBJECT hUrlTag = TAG_INVALID_OBJECT;
    KRA_RETURN_CODE_ENUM eResult = TAG_eGet(SONG_TAG_URL_TAG, psService->hConfigTag, &hUrlTag,
                                            kapacKindNames[SONG_TAG_STORE_MUSIC], TRUE);
    // Success without a tag is turned into an error, so the value is not set on a null tag.
    if (eResult == KRA_RETURN_CODE_SUCCESS && hUrlTag == TAG_INVALID_OBJECT)
    {
        eResult = KRA_RETURN_CODE_ERROR;
    }
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        eResult = TAG_eSetTagValue(hUrlTag, TAG_TYPE_STRING, psService->hUrl, 0, TRUE);
    }
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        psService->un8Stored = 1;
    }
    return eResult;
}

namespace
{

BOOLEAN bGmdSetUrl(uint32_t un32Kind, const char* pacUrl)
{
    // The caller in global metadata gets just TRUE or FALSE, so the separate failure codes are
    // lost here.
    return (SONG_TAG_eSetUrl(un32Kind, pacUrl) == KRA_RETURN_CODE_SUCCESS) ? TRUE : FALSE;
}

} // namespace

void SONG_TAG_vFillGmdServices(GMD_SERVICES_STRUCT* psServices)
{
    // Fills this one slot and leaves the others in the structure as they are.
    psServices->bSongTagSetUrl = bGmdSetUrl;
}
