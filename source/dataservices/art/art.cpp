// Art service: the album-association store and the look-up of the art of the content on air.
#include "dataservices/art/art.h"

#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Tells an art service from other library objects.
constexpr uint32_t ART_SERVICE_SIGNATURE = 0x41525453; // "ARTS"

constexpr const char* ART_SERVICE_OWNER_NAME = "Art Service:ArtOwner";
constexpr const char* ART_SERVICE_ENTRY_NAME_FORMAT = "Art ServiceAlbumAssoc(S:%u)";

// One association.
struct ART_ENTRY_STRUCT
{
    int16_t n16ServiceId;     // service id of the content
    int32_t n32ArtId;         // art id of the content
    uint32_t eContentType;    // content type, or ART_SERVICE_ANY_CONTENT_TYPE
    // The entry owns this reference and gives it back when the image is replaced, the association
    // is removed or the service is destroyed.
    IMAGE_OBJECT hImage;      // one counted reference
    ART_ENTRY_STRUCT* psNext; // next association
};

// The art owner.
struct ART_SERVICE_STRUCT
{
    uint32_t un32Signature;    // ART_SERVICE_SIGNATURE while alive
    // New associations go to the end, and no two share the same service id, art id and content
    // type.
    ART_ENTRY_STRUCT* psFirst; // associations
};

// Turns a handle into the service's body, or null when the object is invalid or carries another
// signature.
ART_SERVICE_STRUCT* psService(ART_SERVICE_OBJECT hService)
{
    if (KRAO_bValid(hService) != TRUE)
    {
        return nullptr;
    }
    ART_SERVICE_STRUCT* psS = static_cast<ART_SERVICE_STRUCT*>(hService);
    return (psS->un32Signature == ART_SERVICE_SIGNATURE) ? psS : nullptr;
}

// Holds the service's lock for one scope.
class ServiceLock
{
  public:
    // Taking the lock can fail, so a user of the list has to ask bHeld() first.
    explicit ServiceLock(ART_SERVICE_STRUCT* psS)
        : m_psS(psS), m_bHeld(KRAO_bLockInternal(psS, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~ServiceLock()
    {
        // A lock that was not obtained must not be released.
        if (m_bHeld)
        {
            KRAO_vUnlock(m_psS);
        }
    }
    // A copy would release the same lock a second time.
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    ART_SERVICE_STRUCT* m_psS;
    bool m_bHeld;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

IMAGE_OBJECT ART_SERVICE_hGetContentArt(ART_SERVICE_OBJECT hService, int16_t n16ServiceId, int32_t n32ArtId,
                                        uint32_t eContentType)
{
    ART_SERVICE_STRUCT* psS = psService(hService);
    if (psS == nullptr)
    {
        return IMAGE_INVALID_OBJECT;
    }
    ServiceLock cLock(psS);
    if (!cLock.bHeld())
    {
        return IMAGE_INVALID_OBJECT;
    }
    // The first match in list order wins. If an association for any content was registered before
    // one for type 3, a request for type 3 gets the former.
    for (ART_ENTRY_STRUCT* psE = psS->psFirst; psE != nullptr; psE = psE->psNext)
    {
        if ((psE->n16ServiceId == n16ServiceId) && (psE->n32ArtId == n32ArtId) &&
            ((psE->eContentType == ART_SERVICE_ANY_CONTENT_TYPE) || (psE->eContentType == eContentType)))
        {
            // The reference is added while the lock is held, so a replacement or removal cannot
            // drop the image in between.
            return IMAGE_hAddReference(psE->hImage);
        }
    }
    return IMAGE_INVALID_OBJECT;
}

ART_SERVICE_OBJECT ART_SERVICE_hCreate(void)
{
    ART_SERVICE_STRUCT* psS = static_cast<ART_SERVICE_STRUCT*>(
        KRAO_hCreate(ART_SERVICE_OWNER_NAME, sizeof(ART_SERVICE_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (psS == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    // The object comes back locked from KRAO_hCreate, so the signature is in place before anyone
    // else can take the lock.
    psS->un32Signature = ART_SERVICE_SIGNATURE;
    KRAO_vUnlock(psS);
    return psS;
}

void ART_SERVICE_vDestroy(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = psService(hService);
    if (psS == nullptr)
    {
        return;
    }
    {
        // The inner scope releases the lock before the object that holds it is destroyed below.
        ServiceLock cLock(psS);
        ART_ENTRY_STRUCT* psE = psS->psFirst;
        psS->psFirst = nullptr;
        while (psE != nullptr)
        {
            // The link is read before the entry that contains it is destroyed.
            ART_ENTRY_STRUCT* psNext = psE->psNext;
            IMAGE_vDestroy(psE->hImage);
            KRAO_vDestroy(psE);
            psE = psNext;
        }
        // Later calls with this handle are turned away by psService.
        psS->un32Signature = 0;
    }
    KRAO_vDestroy(psS);
}

KRA_OBJECT ART_SERVICE_hImageOwner(ART_SERVICE_OBJECT hService)
{
    return psService(hService);
}

KRA_RETURN_CODE_ENUM ART_SERVICE_eSetContentArt(ART_SERVICE_OBJECT hService, int16_t n16ServiceId,
                                                int32_t n32ArtId, uint32_t eContentType, IMAGE_OBJECT hImage)
{
    ART_SERVICE_STRUCT* psS = psService(hService);
    // A null image is a valid argument that asks for removal; only a non-null one has to be a
    // valid object.
    if ((psS == nullptr) || ((hImage != IMAGE_INVALID_OBJECT) && (KRAO_bValid(hImage) != TRUE)))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    ServiceLock cLock(psS);
    if (!cLock.bHeld())
    {
        return KRA_RETURN_CODE_LOCK_FAILED;
    }
    // Walks the links rather than the entries, so that unlinking and appending work the same at
    // the head as further on. Without a match it stops at the null link at the end, where a new
    // entry belongs.
    ART_ENTRY_STRUCT** ppsLink = &psS->psFirst;
    while ((*ppsLink != nullptr) &&
           !(((*ppsLink)->n16ServiceId == n16ServiceId) && ((*ppsLink)->n32ArtId == n32ArtId) &&
             ((*ppsLink)->eContentType == eContentType)))
    {
        ppsLink = &(*ppsLink)->psNext;
    }
    ART_ENTRY_STRUCT* psE = *ppsLink;
    if (hImage == IMAGE_INVALID_OBJECT)
    {
        if (psE != nullptr)
        {
            *ppsLink = psE->psNext;
            IMAGE_vDestroy(psE->hImage);
            KRAO_vDestroy(psE);
        }
        // Removing an association that does not exist is a success too.
        return KRA_RETURN_CODE_SUCCESS;
    }
    // The new reference is taken before the old one is dropped. Setting the same image again
    // therefore never releases its last reference, and a failure leaves the earlier association as
    // it was.
    IMAGE_OBJECT hReference = IMAGE_hAddReference(hImage);
    if (hReference == IMAGE_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psE == nullptr)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)snprintf(acName, sizeof(acName), ART_SERVICE_ENTRY_NAME_FORMAT,
                       static_cast<unsigned>(static_cast<uint16_t>(n16ServiceId)));
        // The entry is made under the service and is linked only once its key is filled in.
        psE = static_cast<ART_ENTRY_STRUCT*>(KRAO_hCreate(acName, sizeof(ART_ENTRY_STRUCT), psS, 0));
        if (psE == nullptr)
        {
            // No entry took over the new reference, so it is given back.
            IMAGE_vDestroy(hReference);
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        psE->n16ServiceId = n16ServiceId;
        psE->n32ArtId = n32ArtId;
        psE->eContentType = eContentType;
        *ppsLink = psE;
    }
    else
    {
        // The entry keeps its place and its key; only its image changes.
        IMAGE_vDestroy(psE->hImage);
    }
    psE->hImage = hReference;
    return KRA_RETURN_CODE_SUCCESS;
}

void ART_SERVICE_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    // Only this slot is written, so the other services in the structure keep what their owners
    // set.
    psServices->hArtContent = ART_SERVICE_hGetContentArt;
}
