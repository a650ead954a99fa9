// The album side of the art service: the album association of each service id (the stored image
// of the service id, the images of the contents now on air and a timed image), kept in
// albumart.db and in art objects. It applies what the album-art handler hands over (slots 16 to
// 19), loads the stored associations when album art opens, drops timed images when they expire
// and answers the content-art look-up of the content descriptions.
#include <cstdio>
#include <cstring>

#include "dataservices/art/art_private.h"
#include "dataservices/art/artimg.h"
#include "dataservices/art/artobj.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

constexpr char kAlbumListName[] = "Art Service:AlbumAssociations";  // the album association list
constexpr char kAlbumEntryFormat[] = "Art ServiceAlbumAssoc(S:%u)"; // service id
constexpr char kSourcesName[] = "Art Service:UpdateSources";        // the sources of an update
constexpr char kAlbumFileFormat[] = "%sA%04uV%03u.jpg";             // directory, image id, version
// The path buffer in ART_SERVICE_bStoreAlbumImage is this length plus 32. The longest name behind
// the directory is A, five digits, V, five digits and .jpg, which is 16 characters and the
// terminator, so a directory of 238 still fits.
constexpr size_t kAlbumDirectoryMax = 238;                          // longest directory of an album image
// The natural join pairs the tables on imageId, the column both have, so an association whose
// image has no image_attrib row is not loaded. That row is written by
// ART_SERVICE_bStoreAlbumImage, the association itself by bApplyItem.
constexpr char kLoadAlbum[] =
    "select * from image_assoc natural join image_attrib order by image_assoc.serviceId desc;";
constexpr char kReplaceAssociation[] =
    "replace into image_assoc(imageId, serviceId, typeMask) values (%5u, %2u, %1u) ;";
constexpr char kReplaceAttributes[] = "replace into image_attrib(imageId, imageVersion) values (%5u, %2u) ;";
constexpr uint32_t kListOptions = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED;
// With the clock at 1000, an expiry of 1099 is dropped now and one of 1100 is kept for the next
// timer run.
constexpr uint32_t kExpiryLead = 100;      // seconds: an expiry this close is due now
constexpr uint16_t kFallbackServiceId = 0; // the entry whose fallback every channel may show
constexpr uint32_t kLoadColumns = 4;       // serviceId, imageId, typeMask, imageVersion

// Orders entries by service id alone, so a search key needs no other field. The ids are compared
// and not subtracted because a difference such as 65535 - 0 does not fit the int16_t result.
int16_t n16CompareAlbum(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const ART_ALBUM_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const ART_ALBUM_ENTRY_STRUCT*>(pvB);
    return psA->un16ServiceId < psB->un16ServiceId ? -1 : (psA->un16ServiceId > psB->un16ServiceId ? 1 : 0);
}

// An entry owns its two content images, its timed image and its fallback, so they are destroyed
// before the memory that holds their handles. Slots that were not filled are handed to
// ARTOBJ_vDestroy as null.
void vFreeAlbumEntry(void* pvData)
{
    auto* psEntry = static_cast<ART_ALBUM_ENTRY_STRUCT*>(pvData);
    for (ART_ALBUM_CONTENT_STRUCT& rContent : psEntry->asContent)
    {
        ARTOBJ_vDestroy(rContent.hArt);
    }
    ARTOBJ_vDestroy(psEntry->hTimed);
    ARTOBJ_vDestroy(psEntry->hFallback);
    OSAL_vLinkedListMemoryFree(psEntry);
}

// Null stands both for a missing list and for a service id without an entry. The result points
// into the list, so it is of use only while the owner lock is held and the list exists.
ART_ALBUM_ENTRY_STRUCT* psFindAlbum(ART_OWNER_STRUCT* psOwner, uint16_t un16ServiceId)
{
    if (psOwner->hAlbumList == nullptr)
    {
        return nullptr;
    }
    ART_ALBUM_ENTRY_STRUCT sKey{};
    sKey.un16ServiceId = un16ServiceId;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psOwner->hAlbumList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<ART_ALBUM_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Adds without looking for a duplicate, so callers try psFindAlbum first. On failure nothing stays
// in the list or in memory.
ART_ALBUM_ENTRY_STRUCT* psAddAlbum(ART_OWNER_STRUCT* psOwner, uint16_t un16ServiceId)
{
    if (psOwner->hAlbumList == nullptr)
    {
        return nullptr;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kAlbumEntryFormat, unsigned{un16ServiceId});
    // Only the service id is set below, while callers test hFallback, hTimed and the content slots
    // straight away, so the memory has to arrive zeroed.
    auto* psEntry = static_cast<ART_ALBUM_ENTRY_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(acName, sizeof(ART_ALBUM_ENTRY_STRUCT), TRUE));
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    psEntry->un16ServiceId = un16ServiceId;
    if (OSAL_eLinkedListAdd(psOwner->hAlbumList, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vLinkedListMemoryFree(psEntry);
        return nullptr;
    }
    return psEntry;
}

// Returns false only when there is no list; an empty list is walked and gives true. The next entry
// is taken from the current one after the call, so tFunction must not remove the entry it is
// given. The function takes no lock itself.
template <typename F> bool bEachAlbum(ART_OWNER_STRUCT* psOwner, F tFunction)
{
    if (psOwner->hAlbumList == nullptr)
    {
        return false;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psOwner->hAlbumList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        tFunction(*static_cast<ART_ALBUM_ENTRY_STRUCT*>(pvData));
    }
    return true;
}

// The id and version of the album image the art shows; FALSE when it shows none.
bool bAlbumImage(ART_OBJECT hArt, uint16_t* pun16Id, uint16_t* pun16Version)
{
    IMAGE_OBJECT hImage = ARTOBJ_hImage(hArt, ARTIMG_TYPE_ALBUM);
    IMAGE_PROPERTY_VALUE_STRUCT sId{};
    IMAGE_PROPERTY_VALUE_STRUCT sVersion{};
    // The outputs are written only when both properties were read. bApplyItem relies on this: if
    // the art shows no image yet, the item keeps the image id it came with.
    if (hImage == nullptr ||
        IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_ID, &sId) != KRA_RETURN_CODE_SUCCESS ||
        IMAGE_eGetInternalProperty(hImage, IMAGE_PROPERTY_INTERNAL_VERSION, &sVersion) !=
            KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    *pun16Id = static_cast<uint16_t>(sId.uValue.un32Value);
    *pun16Version = static_cast<uint16_t>(sVersion.uValue.un32Value);
    return true;
}

// Starts the album timer for an expiry earlier than the one kept.
void vKeepExpiry(ART_SERVICE_STRUCT* psS, uint32_t un32Expiry, uint32_t un32Now)
{
    // Zero means that no expiry is kept. With 5000 kept, a new expiry of 6000 changes nothing,
    // because the timer run at 5000 looks for the next one; 4000 starts the timer again.
    if (psS->un32EarliestExpiry != 0 && un32Expiry >= psS->un32EarliestExpiry)
    {
        return;
    }
    // An expiry already past gives a delay of 0. Without the test the unsigned subtraction would
    // wrap: 900 - 1000 becomes 4294967196 seconds.
    const uint32_t un32Seconds = un32Expiry > un32Now ? un32Expiry - un32Now : 0;
    if (DATA_bStartTimer(psS->psAlbumTimer, TRUE, FALSE, un32Seconds) == TRUE)
    {
        // Recorded only after the timer has started, so that a failed start does not make later
        // calls believe that this expiry is covered.
        psS->un32EarliestExpiry = un32Expiry;
    }
}

// A new ephemeral art object for a content or timed image; its image number is the next one.
ART_OBJECT hEphemeralArt(ART_SERVICE_STRUCT* psS, uint16_t* pun16ImageId)
{
    ART_OBJECT hArt = ARTOBJ_hCreate(psS->psOwner, psS->pacEphemeralPath);
    // The number is used up only when the object was made; otherwise the caller's image id stays
    // as it was and the next image gets this number.
    if (hArt != nullptr)
    {
        *pun16ImageId = static_cast<uint16_t>(psS->un32EphemeralVersion++);
    }
    return hArt;
}

// The item applied to the entry (slot 17's rules). TRUE when the entry changed.
bool bApplyItem(ART_SERVICE_STRUCT* psS, ART_ALBUM_ENTRY_STRUCT* psEntry, bool bExisted,
                ART_ALBUM_ITEM_STRUCT* psItem, ART_OBJECT* phArt)
{
    // An item is one of four kinds, tested in this order: a flag item, a timed image, the image of
    // a content, or the stored association of the service id. An item that carries a flag and also
    // an expiry is therefore treated as a flag item only.
    if (psItem->bShowFallback == 1 || psItem->bNoArt == 1)
    {
        const bool bFallback = psItem->bShowFallback == 1;
        // The reference lets both flags share one path. If an item sets both, the fallback flag
        // wins, and setting one flag clears the other, so an entry does not ask for its fallback
        // and for no art at once.
        uint8_t& rbFlag = bFallback ? psEntry->bShowFallback : psEntry->bNoArt;
        if (rbFlag != 0)
        {
            return false;
        }
        rbFlag = 1;
        (bFallback ? psEntry->bNoArt : psEntry->bShowFallback) = 0;
        // The look-up selects at most one slot. Its content id is forgotten along with the
        // selection, so the same content can be handed over again later without being refused as a
        // duplicate; the art object stays in the slot for reuse.
        ART_ALBUM_CONTENT_STRUCT* psSelected = psEntry->asContent[1].bSelected != 0   ? &psEntry->asContent[1]
                                               : psEntry->asContent[0].bSelected != 0 ? &psEntry->asContent[0]
                                                                                      : nullptr;
        if (psSelected != nullptr)
        {
            psSelected->bSelected = 0;
            psSelected->un32ContentId = 0;
        }
        return true;
    }
    if (psItem->un32ExpiryTime != 0)
    {
        // The look-up tests both flags before the timed image, so a flag left set here would hide
        // the new image.
        psEntry->bShowFallback = 0;
        psEntry->bNoArt = 0;
        uint32_t un32Now = 0;
        if (OSAL_eTimeGet(&un32Now) != OSAL_SUCCESS)
        {
            return false;
        }
        vKeepExpiry(psS, psItem->un32ExpiryTime, un32Now);
        psEntry->un32Expiry = psItem->un32ExpiryTime;
        uint16_t un16Version = 0;
        // The first timed image gets a new art object and a new number. Later ones reuse the
        // object and put the id of the image it shows into the item, so the caller stores the new
        // image under that same id. The version read along with it is not used.
        if (psEntry->hTimed == nullptr)
        {
            psEntry->hTimed = hEphemeralArt(psS, &psItem->un16ImageId);
        }
        else
        {
            (void)bAlbumImage(psEntry->hTimed, &psItem->un16ImageId, &un16Version);
        }
        // Without phArt the caller cannot receive the art to store an image in, so the entry is
        // not reported as changed.
        if (phArt == nullptr)
        {
            return false;
        }
        *phArt = psEntry->hTimed;
        return true;
    }
    if (psItem->un32ContentId != 0)
    {
        // A content that is already in a slot changes nothing. The id is known to be non-zero
        // here, so an empty slot does not match.
        if (psItem->un32ContentId == psEntry->asContent[0].un32ContentId ||
            psItem->un32ContentId == psEntry->asContent[1].un32ContentId)
        {
            return false;
        }
        // The new content goes into slot 1, and the swap keeps a selected image from being
        // overwritten. With A unselected and B selected, the slots become B, A and then B, C. With
        // A selected they stay A, B and become A, C. With neither selected, A, the older one,
        // gives way.
        if (psEntry->asContent[0].bSelected == 0)
        {
            const ART_ALBUM_CONTENT_STRUCT sFirst = psEntry->asContent[0];
            psEntry->asContent[0] = psEntry->asContent[1];
            psEntry->asContent[1] = sFirst;
        }
        ART_ALBUM_CONTENT_STRUCT& rSecond = psEntry->asContent[1];
        uint16_t un16Version = 0;
        if (rSecond.hArt == nullptr)
        {
            rSecond.hArt = hEphemeralArt(psS, &psItem->un16ImageId);
        }
        else
        {
            (void)bAlbumImage(rSecond.hArt, &psItem->un16ImageId, &un16Version);
        }
        rSecond.un32ContentId = psItem->un32ContentId;
        // A new content starts unselected; only ART_SERVICE_hGetAlbumArt selects a slot, when it
        // is asked for that content id.
        rSecond.bSelected = 0;
        if (phArt != nullptr)
        {
            *phArt = rSecond.hArt;
        }
        return true;
    }
    uint16_t un16Id = 0;
    uint16_t un16Version = 0;
    // The fallback already shows this image id, so the row need not be written again. Only the id
    // decides: the version belongs to image_attrib and is stored with the image.
    if (bExisted && psEntry->hFallback != nullptr && bAlbumImage(psEntry->hFallback, &un16Id, &un16Version) &&
        un16Id == psItem->un16ImageId)
    {
        return false;
    }
    if (psS->hAlbumDb == nullptr)
    {
        return false;
    }
    (void)std::snprintf(psS->acSql, sizeof(psS->acSql), kReplaceAssociation, unsigned{psItem->un16ImageId},
                        unsigned{psItem->un16ServiceId}, unsigned{psItem->un8TypeMask});
    if (SQL_bExecuteCommand(psS->hAlbumDb, psS->acSql) != TRUE)
    {
        return false;
    }
    // The fallback in memory keeps its image until the database is loaded again.
    if (phArt != nullptr)
    {
        *phArt = psEntry->hFallback;
    }
    return true;
}

// What one load of albumart.db does.
typedef struct
{
    ART_SERVICE_STRUCT* psService; // the service
    // A callback that returns FALSE ends the query without making it fail, so the loader needs
    // this flag to tell a malformed table from a finished one.
    bool bBadRow;                  // a row of the wrong shape ended the load
} ALBUM_LOAD_STRUCT;

// A cell that is not an integer, such as an SQL NULL, reads as 0. Callers narrow the result
// further to the width of their field.
uint32_t un32Cell(const SQL_COLUMN_STRUCT& rCell)
{
    return rCell.eType == SQL_COLUMN_INTEGER ? static_cast<uint32_t>(rCell.n64Value) : 0;
}

BOOLEAN bAlbumRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser)
{
    auto* psLoad = static_cast<ALBUM_LOAD_STRUCT*>(pvUser);
    ART_SERVICE_STRUCT* psS = psLoad->psService;
    // The cells below are taken by position, so a row of another width is refused before the first
    // one is read.
    if (un32Columns != kLoadColumns)
    {
        psLoad->bBadRow = true;
        return FALSE;
    }
    ART_ALBUM_ITEM_STRUCT sItem{};
    sItem.un16ServiceId = static_cast<uint16_t>(un32Cell(psColumns[0]));
    sItem.un16ImageId = static_cast<uint16_t>(un32Cell(psColumns[1]));
    sItem.un8TypeMask = static_cast<uint8_t>(un32Cell(psColumns[2]));
    sItem.un16ImageVersion = static_cast<uint16_t>(un32Cell(psColumns[3]));
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    ART_ALBUM_ENTRY_STRUCT* psEntry = psFindAlbum(psOwner, sItem.un16ServiceId);
    if (psEntry == nullptr)
    {
        psEntry = psAddAlbum(psOwner, sItem.un16ServiceId);
    }
    // An entry can exist without a fallback when bApplyItem has used it only for flags, contents
    // or timed images. The art object is then made here, on the art directory and not the
    // ephemeral one.
    if (psEntry != nullptr && psEntry->hFallback == nullptr)
    {
        psEntry->hFallback = ARTOBJ_hCreate(psOwner, psS->pacArtDirectory);
    }
    uint8_t bChanged = 0;
    if (psEntry == nullptr || psEntry->hFallback == nullptr ||
        ARTOBJ_bSetAlbumImage(psEntry->hFallback, &sItem, nullptr, &bChanged) != TRUE)
    {
        // A stored image whose file is gone costs that association only.
        ++psOwner->un32SkippedRows;
        return TRUE;
    }
    // The look-up compares this value with the content type it is asked for. The change mark makes
    // the next ART_SERVICE_bTellAlbumChanges name this service id.
    psEntry->un32FallbackType = sItem.un8TypeMask;
    psEntry->bChanged = 1;
    return TRUE;
}

} // namespace

// May be called again at any time: an existing list is kept with its entries. After a failed
// creation the handle is set back to null, which the other functions here read as no list.
BOOLEAN ART_SERVICE_bMakeAlbumList(ART_OWNER_STRUCT* psOwner)
{
    if (psOwner->hAlbumList != nullptr)
    {
        return TRUE;
    }
    if (OSAL_eLinkedListCreate(&psOwner->hAlbumList, kAlbumListName, n16CompareAlbum, kListOptions) !=
        OSAL_SUCCESS)
    {
        psOwner->hAlbumList = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Takes the address of the handle so that the caller's copy becomes null and a second call does
// nothing. The entries go first, through vFreeAlbumEntry, because deleting the list alone would
// not destroy their art objects.
void ART_SERVICE_vDisposeAlbumList(OSAL_LL_OBJECT* phList)
{
    if (*phList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(*phList, vFreeAlbumEntry);
        (void)OSAL_eLinkedListDelete(*phList);
        *phList = nullptr;
    }
}

BOOLEAN ART_SERVICE_bLoadAlbumAssociations(ART_SERVICE_STRUCT* psS)
{
    if (psS->hAlbumDb == nullptr || ART_SERVICE_bMakeAlbumList(psS->psOwner) != TRUE)
    {
        return FALSE;
    }
    ALBUM_LOAD_STRUCT sLoad{psS, false};
    // Both conditions are needed, as a bad row ends the query without an error. Entries loaded
    // before the bad row stay in the list.
    return SQL_bQuery(psS->hAlbumDb, kLoadAlbum, bAlbumRow, &sLoad) == TRUE && !sLoad.bBadRow ? TRUE : FALSE;
}

// Works in two ways. If *phArt holds an art object, the image file goes to the ephemeral directory
// and is put into that object. If not, it goes to the art directory and its version into
// image_attrib, where the next load finds it.
BOOLEAN ART_SERVICE_bStoreAlbumImage(ART_SERVICE_OBJECT hService, const ART_ALBUM_ITEM_STRUCT* psItem,
                                     OSAL_BUFFER_OBJECT hImage, KRA_OBJECT hCaption, ART_OBJECT* phArt)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr || psItem == nullptr)
    {
        return FALSE;
    }
    ART_OBJECT hArt = phArt != nullptr ? *phArt : nullptr;
    const char* pacDirectory = hArt != nullptr ? psS->pacEphemeralPath : psS->pacArtDirectory;
    char acPath[kAlbumDirectoryMax + 32];
    // The length is checked before formatting, so the name cannot be cut. Image id 7 in version 12
    // gives A0007V012.jpg behind the directory; larger numbers widen the name, as the widths are
    // minimums.
    const bool bNamed = pacDirectory != nullptr && std::strlen(pacDirectory) <= kAlbumDirectoryMax &&
                        std::snprintf(acPath, sizeof(acPath), kAlbumFileFormat, pacDirectory,
                                      unsigned{psItem->un16ImageId}, unsigned{psItem->un16ImageVersion}) > 0;
    const size_t tBytes = hImage != nullptr ? OSAL_tBufferGetSize(hImage) : 0;
    const bool bWritten = bNamed && ART_SERVICE_bWriteBufferFile(acPath, hImage, tBytes) == TRUE;
    // The size was taken before the write, and the same number of bytes is read from the head with
    // no destination whether or not the write worked, so a failure treats the buffer as a success
    // does.
    if (hImage != nullptr)
    {
        (void)OSAL_tBufferReadHead(hImage, nullptr, tBytes, 0);
    }
    if (!bWritten)
    {
        // No row and no art for an image that is not on disk.
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return FALSE;
    }
    if (hArt == nullptr)
    {
        if (psS->hAlbumDb == nullptr || SQL_bStartTransaction(psS->hAlbumDb) != TRUE)
        {
            return FALSE;
        }
        (void)std::snprintf(psS->acSql, sizeof(psS->acSql), kReplaceAttributes, unsigned{psItem->un16ImageId},
                            unsigned{psItem->un16ImageVersion});
        const BOOLEAN bStored = SQL_bExecuteCommand(psS->hAlbumDb, psS->acSql);
        // The transaction is ended even when the statement failed, so that the connection does not
        // stay inside it. The image counts as stored only if both calls worked.
        const BOOLEAN bEnded = SQL_bEndTransaction(psS->hAlbumDb);
        return bStored == TRUE && bEnded == TRUE ? TRUE : FALSE;
    }
    if (KRAO_bLock(hArt, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return FALSE;
    }
    STRING_OBJECT hText = static_cast<STRING_OBJECT>(hCaption);
    uint8_t bChanged = 0;
    const BOOLEAN bSet = ARTOBJ_bSetAlbumImage(hArt, psItem, hText != nullptr ? &hText : nullptr, &bChanged);
    // Unlocked before the result is looked at, so that no return below leaves the art object
    // locked.
    KRAO_vUnlock(hArt);
    if (bSet != TRUE)
    {
        return FALSE;
    }
    if (bChanged != 0)
    {
        psS->bArtChanged = 1;
    }
    return TRUE;
}

// The result is 1 when the item was dealt with, even if it changed nothing, and 0 when it could
// not be looked at. The art to fill comes back through phArt, which starts as null so that the
// early returns do not hand out an old handle.
uint32_t ART_SERVICE_eUpdateAlbumAssociation(ART_SERVICE_OBJECT hService, const ART_ALBUM_ITEM_STRUCT* psItem,
                                             ART_OBJECT* phArt)
{
    if (phArt != nullptr)
    {
        *phArt = nullptr;
    }
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr || psItem == nullptr)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return 0;
    }
    ArtOwnerLock sLock(psS->psOwner);
    if (!sLock.held() || psS->psOwner->hAlbumList == nullptr)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return 0;
    }
    ART_ALBUM_ENTRY_STRUCT* psEntry = psFindAlbum(psS->psOwner, psItem->un16ServiceId);
    // Noted before an entry may be added, because a new entry has no fallback to compare with the
    // item's image.
    const bool bExisted = psEntry != nullptr;
    if (psEntry == nullptr)
    {
        psEntry = psAddAlbum(psS->psOwner, psItem->un16ServiceId);
        if (psEntry == nullptr)
        {
            (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
            return 0;
        }
    }
    // The image id the caller stores the image under comes back in its item.
    ART_ALBUM_ITEM_STRUCT* psMutable = const_cast<ART_ALBUM_ITEM_STRUCT*>(psItem);
    if (bApplyItem(psS, psEntry, bExisted, psMutable, phArt))
    {
        // The entry's mark tells ART_SERVICE_bTellAlbumChanges which service id to name; the
        // service's flag tells that some art changed at all.
        psEntry->bChanged = 1;
        psS->bArtChanged = 1;
    }
    return 1;
}

BOOLEAN ART_SERVICE_bBeginAlbumAssociations(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    // A begin inside an open transaction does not start a second one. When there is no database or
    // the start fails, the result is still TRUE and the flag stays 0, so the matching end has
    // nothing to close.
    if (psS->bAlbumTransaction == 0 && psS->hAlbumDb != nullptr &&
        SQL_bStartTransaction(psS->hAlbumDb) == TRUE)
    {
        psS->bAlbumTransaction = 1;
    }
    return TRUE;
}

BOOLEAN ART_SERVICE_bEndAlbumAssociations(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    // A failed end leaves the transaction marked open, so the next end tries again.
    if (psS->bAlbumTransaction != 0 && SQL_bEndTransaction(psS->hAlbumDb) == TRUE)
    {
        psS->bAlbumTransaction = 0;
    }
    return TRUE;
}

// Clears the expiries that are due, starts the timer for the earliest one left and then reports
// the changes. The lock is held only for the walk, since ART_SERVICE_bTellAlbumChanges takes it
// itself and makes its report outside it.
void ART_SERVICE_vAlbumExpiry(ART_SERVICE_STRUCT* psS)
{
    uint32_t un32Now = 0;
    if (OSAL_eTimeGet(&un32Now) != OSAL_SUCCESS)
    {
        return;
    }
    uint32_t un32Earliest = 0;
    bool bChanged = false;
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (!sLock.held())
        {
            return;
        }
        (void)bEachAlbum(psS->psOwner,
                         [&](ART_ALBUM_ENTRY_STRUCT& rEntry)
                         {
                             if (rEntry.un32Expiry == 0)
                             {
                                 return;
                             }
                             // The first test keeps the subtraction from wrapping for an expiry
                             // already past. Only the time is cleared: the timed art object stays
                             // in the entry for the next timed image, and the look-up skips it
                             // while the expiry is 0.
                             if (rEntry.un32Expiry < un32Now || rEntry.un32Expiry - un32Now < kExpiryLead)
                             {
                                 rEntry.un32Expiry = 0;
                                 rEntry.bChanged = 1;
                                 bChanged = true;
                             }
                             else if (un32Earliest == 0 || rEntry.un32Expiry < un32Earliest)
                             {
                                 un32Earliest = rEntry.un32Expiry;
                             }
                         });
    }
    // Must be cleared first. vKeepExpiry ignores an expiry later than the one kept, so with the
    // old 1000 still in place a next expiry of 5000 would not start the timer.
    psS->un32EarliestExpiry = 0;
    if (un32Earliest != 0)
    {
        vKeepExpiry(psS, un32Earliest, un32Now);
    }
    if (bChanged)
    {
        (void)ART_SERVICE_bTellAlbumChanges(psS);
    }
}

// Gathers the changed service ids under the lock, reports them without it and clears the marks
// only after a successful report, so that a failed one is repeated by the next call.
BOOLEAN ART_SERVICE_bTellAlbumChanges(ART_SERVICE_STRUCT* psS)
{
    uint16_t* pun16Sources = nullptr;
    uint32_t un32Count = 0;
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (!sLock.held() || psS->psOwner->hAlbumList == nullptr)
        {
            return FALSE;
        }
        uint32_t un32Items = 0;
        (void)OSAL_eLinkedListItems(psS->psOwner->hAlbumList, &un32Items);
        // One element more than there are entries, so that an empty list does not ask for zero
        // bytes.
        pun16Sources = static_cast<uint16_t*>(
            OSAL_pvMemoryAllocate(kSourcesName, (un32Items + 1) * sizeof(uint16_t), FALSE));
        if (pun16Sources == nullptr)
        {
            return FALSE;
        }
        (void)bEachAlbum(psS->psOwner,
                         [&](ART_ALBUM_ENTRY_STRUCT& rEntry)
                         {
                             if (rEntry.bChanged != 0 && un32Count < un32Items)
                             {
                                 pun16Sources[un32Count++] = rEntry.un16ServiceId;
                             }
                         });
    }
    const BOOLEAN bOk =
        un32Count == 0 ? TRUE
                       : ART_SERVICE_bTellChanged(psS, ART_SERVICE_CHANGED_ALBUM, pun16Sources, un32Count);
    OSAL_vMemoryFree(pun16Sources);
    if (bOk == TRUE)
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (sLock.held())
        {
            ART_SERVICE_vClearAlbumChanges(psS->psOwner);
        }
    }
    return bOk;
}

// Takes no lock, so the caller has to hold the owner lock. Without a list there is nothing to
// clear.
void ART_SERVICE_vClearAlbumChanges(ART_OWNER_STRUCT* psOwner)
{
    (void)bEachAlbum(psOwner, [](ART_ALBUM_ENTRY_STRUCT& rEntry) { rEntry.bChanged = 0; });
}

// Chooses in a fixed order: the image of the content, the fallback if its flag is set, no art if
// that flag is set, the timed image, the fallback if its type fits, and last the fallback of
// service id 0. The entry keeps the object it returns.
ART_OBJECT ART_SERVICE_hGetAlbumArt(ART_SERVICE_OBJECT hService, uint16_t un16ServiceId,
                                    uint32_t un32ContentId, uint32_t eContentType)
{
    if (DATA_bIsHandleSet(hService) != TRUE)
    {
        return nullptr;
    }
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return nullptr;
    }
    ArtOwnerLock sLock(psS->psOwner);
    if (!sLock.held() || psS->psOwner->hAlbumList == nullptr)
    {
        return nullptr;
    }
    ART_ALBUM_ENTRY_STRUCT* psEntry = psFindAlbum(psS->psOwner, un16ServiceId);
    const auto hServiceFallback = [&]() -> ART_OBJECT
    {
        const ART_ALBUM_ENTRY_STRUCT* psAny = psFindAlbum(psS->psOwner, kFallbackServiceId);
        return psAny != nullptr ? psAny->hFallback : nullptr;
    };
    if (psEntry == nullptr)
    {
        return hServiceFallback();
    }
    // The selection follows the latest look-up, so it is taken back even when no content id is
    // given. bApplyItem reads it to decide which slot a new content may overwrite.
    psEntry->asContent[0].bSelected = 0;
    psEntry->asContent[1].bSelected = 0;
    if (un32ContentId != 0)
    {
        // Slot 1 is tried first because bApplyItem puts the newest content there. A hit also
        // clears both flags, so they no longer apply to later look-ups that find no content.
        for (size_t i : {size_t{1}, size_t{0}})
        {
            ART_ALBUM_CONTENT_STRUCT& rContent = psEntry->asContent[i];
            if (rContent.un32ContentId == un32ContentId && rContent.hArt != nullptr)
            {
                rContent.bSelected = 1;
                psEntry->bShowFallback = 0;
                psEntry->bNoArt = 0;
                return rContent.hArt;
            }
        }
    }
    if (psEntry->bShowFallback != 0 && psEntry->hFallback != nullptr)
    {
        return psEntry->hFallback;
    }
    if (psEntry->bNoArt != 0)
    {
        return nullptr;
    }
    if (psEntry->un32Expiry != 0 && psEntry->hTimed != nullptr)
    {
        return psEntry->hTimed;
    }
    // A type of 0 on either side fits everything; otherwise the two must be equal. A fallback of
    // type 2 asked for with type 1 is passed over in favour of the one of service id 0.
    if (psEntry->hFallback != nullptr &&
        (eContentType == 0 || psEntry->un32FallbackType == 0 || psEntry->un32FallbackType == eContentType))
    {
        return psEntry->hFallback;
    }
    return hServiceFallback();
}
