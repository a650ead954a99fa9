// The artist/title seek kind: items registered from a channel's music content (its artist or its
// song), kept under "My Seeks", and a title alert held back while the same artist is sought.
#include <cstring>
#include <iterator>

#include "audio/seek/seek.h"
#include "audio/seek/seek_kind.h"
#include "core/kra_cm.h"

namespace
{

// Name handed to the allocator for the temporary text while an identifier is being written to the
// configuration; vRestore passes kacRestoreBuffer for the same purpose when reading.
constexpr const char* kacSaveBuffer = "AT_SEEK:CB";
constexpr const char* kacRestoreBuffer = "AT_SEEK:CSTR";
constexpr const char* kacCategoryName = "My Seeks";
constexpr const char* kacCategoryShortName = "Seeks";
// The keys under each stored item's tag. eRegister writes them and vRestore looks them up by the
// same texts, so changing one cuts off the items already in a listener's configuration.
constexpr const char* kacKeyType = "Type";
constexpr const char* kacKeyArtistCid = "ArtistCID";
constexpr const char* kacKeyTitleCid = "TitleCID";
constexpr const char* kacKeyArtistText = "ArtistText";
constexpr const char* kacKeyTitleText = "TitleText";
// Indexed by the kind, so the order must follow the kind's values. The texts are also stored as
// the value of "Type", and vRestore compares against the artist entry.
constexpr const char* kacKindNames[] = {"AT_SEEK_ARTIST", "AT_SEEK_TITLE", "AT_SEEK_UNKNOWN"};

// The music content of a channel: 0 with music (*phCdo set); 20 for a content type that holds no
// artist or song; 10 no such channel; 41 a type of no kind.
KRA_RETURN_CODE_ENUM eMusicOf(DECODER_OBJECT hDecoder, int16_t n16ChannelId, CDO_OBJECT* phCdo)
{
    *phCdo = SEEK_hChannelCdo(hDecoder, n16ChannelId);
    // Null covers both an unknown channel and a request for the tuned channel while none is tuned.
    if (*phCdo == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    // A result other than success leaves *phCdo null, so AT_SEEK_eRegisteredStatus can go on after
    // "no content" and test the pointer alone.
    switch (CDO_eType(*phCdo))
    {
    case CDO_MUSIC:
        return SEEK_RESULT_SUCCESS;
    case CDO_ENTERTAINMENT:
    case CDO_REPORT:
    case CDO_NEWS:
    case CDO_SPORTS:
    case CDO_UNKNOWN:
    case CDO_NON_PROGRAM:
        *phCdo = nullptr;
        return SEEK_RESULT_NO_CONTENT;
    default:
        *phCdo = nullptr;
        return SEEK_RESULT_ERROR;
    }
}

// Registers an item of the kind under its identifier with both texts. With a tag the item is
// restored from it (nothing written); without, it is stored with its keys and saved.
KRA_RETURN_CODE_ENUM eRegister(SEEK_SERVICE_STRUCT* psService, uint32_t eKind, CID_OBJECT hArtist,
                               CID_OBJECT hTitle, STRING_OBJECT hArtistText, STRING_OBJECT hTitleText,
                               uint8_t un8Enabled, TAG_OBJECT hRestoredFrom, SEEK_REG_ITEM_OBJECT* phItem)
{
    // The kind decides which identifier the alert list watches; the other is kept in the item so
    // that the bAlertFilter comparison and a later change of kind can use it.
    CID_OBJECT hCid = eKind == AT_SEEK_TITLE ? hTitle : hArtist;
    // Music content may lack the wanted identifier: a title seek on content with an artist but no
    // song identifier ends here, before anything is made.
    if (hCid == nullptr)
    {
        return SEEK_RESULT_NO_CONTENT;
    }
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    // SEEK_psNewItem duplicates both identifiers, so the caller keeps its own handles. On null,
    // eResult already tells "registered" from a plain error.
    SEEK_REG_ITEM_STRUCT* psItem =
        SEEK_psNewItem(psService, hCid, un8Enabled, {eKind, hArtist, hTitle}, &eResult);
    if (psItem == nullptr)
    {
        return eResult;
    }
    // A restored item takes over the tag it was read from, so later enabling or removal acts on
    // that same tag. A failed registration destroys the item but leaves the tag in the
    // configuration.
    if (hRestoredFrom != nullptr)
    {
        psItem->hTag = hRestoredFrom;
        return SEEK_eRegisterItem(psItem, hCid, hArtistText, hTitleText);
    }
    STRING_OBJECT hType = STRING_hCreate(kacKindNames[eKind], 0);
    STRING_OBJECT hArtistCid = SEEK_hCidText(hArtist, kacSaveBuffer);
    STRING_OBJECT hTitleCid = SEEK_hCidText(hTitle, kacSaveBuffer);
    // A null value is legal here: SEEK_bStoreItem leaves that key out, and SEEK_hReadKey gives
    // null for it at the next restore.
    const SEEK_KEY_STRUCT asKeys[] = {
        {SEEK_TAG_ENABLED, un8Enabled != 0 ? CM_hTrueString() : CM_hFalseString()},
        {kacKeyType, hType},
        {kacKeyArtistCid, hArtistCid},
        {kacKeyTitleCid, hTitleCid},
        {kacKeyArtistText, hArtistText},
        {kacKeyTitleText, hTitleText},
    };
    eResult = SEEK_RESULT_ERROR;
    // A null text is an error only when there was an identifier to convert. With hTitle null, a
    // null hTitleCid is expected; with hTitle set, it means the conversion failed. The item is not
    // registered yet, so destroying it directly is enough.
    if (hType == nullptr || (hArtist != nullptr && hArtistCid == nullptr) ||
        (hTitle != nullptr && hTitleCid == nullptr))
    {
        SEEK_REG_ITEM_vDestroy(psItem);
    }
    else
    {
        // From here the item belongs to the registration, which destroys it on failure; psItem
        // must not be used after this call.
        eResult =
            SEEK_eRegisterAndStore(psItem, hCid, hArtistText, hTitleText, asKeys, std::size(asKeys), phItem);
    }
    // Only the texts made here are destroyed. The artist and title texts stay with the caller;
    // vRestore, for one, destroys those it read.
    SEEK_vDestroyStrings({hType, hArtistCid, hTitleCid});
    return eResult;
}

// Called by SEEK_vRestoreEach for one stored item. It reads the keys back, registers the item
// without writing anything, and then gives up all it has read.
void vRestore(SEEK_SERVICE_STRUCT* psService, TAG_OBJECT hChild)
{
    uint8_t un8Enabled = 0;
    // An item whose enabled key is missing or is no boolean is skipped altogether rather than
    // restored in a guessed state.
    if (!SEEK_bReadEnabled(hChild, &un8Enabled))
    {
        return;
    }
    STRING_OBJECT hType = SEEK_hReadKey(hChild, kacKeyType);
    // Everything but the exact artist text counts as a title, a missing "Type" included. If the
    // title identifier is then missing too, eRegister refuses the item.
    const uint32_t eKind =
        hType != nullptr && std::strcmp(STRING_pacCStr(hType), kacKindNames[AT_SEEK_ARTIST]) == 0
            ? AT_SEEK_ARTIST
            : AT_SEEK_TITLE;
    CID_OBJECT hArtist = SEEK_hReadCid(hChild, kacKeyArtistCid, kacRestoreBuffer);
    CID_OBJECT hTitle = SEEK_hReadCid(hChild, kacKeyTitleCid, kacRestoreBuffer);
    STRING_OBJECT hArtistText = SEEK_hReadKey(hChild, kacKeyArtistText);
    STRING_OBJECT hTitleText = SEEK_hReadKey(hChild, kacKeyTitleText);
    // A child that cannot be read is passed over.
    (void)eRegister(psService, eKind, hArtist, hTitle, hArtistText, hTitleText, un8Enabled, hChild, nullptr);
    SEEK_vReleaseCids({hArtist, hTitle});
    SEEK_vDestroyStrings({hType, hArtistText, hTitleText});
}

// Runs as the last step of psMakeService, when the alert list, the state and the service tag are
// in place. FALSE makes that function tear the service down again.
BOOLEAN bStart(SEEK_SERVICE_STRUCT* psService)
{
    return SEEK_bStartInCategory(psService, AT_SEEK_CATEGORY_FLAGS, kacCategoryName, kacCategoryShortName,
                                 vRestore);
}

// TRUE makes SEEK_vCalCallback keep the alert and notify the application; FALSE makes it drop the
// alert.
BOOLEAN bAlertFilter(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert)
{
    // Null already covers a disabled service, a disabled item and an alert for the channel the
    // listener is tuned to.
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psAlertingItem(psService, hAlert);
    if (psItem == nullptr)
    {
        return FALSE;
    }
    if (psItem->sContent.eKind == AT_SEEK_ARTIST)
    {
        return TRUE;
    }
    // The listener hears of the artist already.
    for (const SEEK_REG_ITEM_STRUCT* ps = psService->psItems; ps != nullptr; ps = ps->psNext)
    {
        // Only another artist item that is enabled, registered and of the same artist holds the
        // title alert back; a comparison result of 0 is a match. With artist X sought and enabled,
        // a song by X gives no title alert; once the artist item is disabled, it does. A title
        // item without an artist identifier matches nothing and passes.
        if (ps != psItem && ps->hContent != nullptr && ps->un8Enabled != 0 &&
            ps->sContent.eKind == AT_SEEK_ARTIST && ps->sContent.hCidA != nullptr &&
            psItem->sContent.hCidA != nullptr &&
            CID_n16Equal(ps->sContent.hCidA, psItem->sContent.hCidA) == 0)
        {
            return FALSE;
        }
    }
    return TRUE;
}

// Called through psOps by SEEK_REG_ITEM_vDestroy, also for an item whose second identifier could
// not be duplicated, so either handle may be null.
void vReleaseItemContent(SEEK_REG_ITEM_STRUCT* psItem)
{
    for (CID_OBJECT* phCid : {&psItem->sContent.hCidA, &psItem->sContent.hCidB})
    {
        if (*phCid != nullptr)
        {
            CID_vDestroy(*phCid);
            *phCid = nullptr;
        }
    }
    psItem->sContent.eKind = AT_SEEK_UNKNOWN;
}

// Returns the number of characters printed, or -1 without an item or a file.
// SEEK_REG_ITEM_n32Print asks for level 1 in its short form, which gives the kind only, and level
// 2 in the verbose one, which adds both identifiers.
int32_t n32PrintItem(SEEK_REG_ITEM_STRUCT* psItem, OSAL_FILE_OBJECT hFile, uint8_t un8Level)
{
    if (psItem == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", AT_SEEK_pacKindName(psItem->sContent.eKind)));
    if (un8Level >= 2)
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\nArtist "));
        SEEK_vCount(&n32Sum, CID_n32Print(psItem->sContent.hCidA, hFile));
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\nTitle "));
        SEEK_vCount(&n32Sum, CID_n32Print(psItem->sContent.hCidB, hFile));
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"));
    }
    return n32Sum;
}

// Enabling an artist or title item waits for the next change on a channel.
BOOLEAN bItemOption(SEEK_REG_ITEM_STRUCT* /*psItem*/)
{
    // FALSE keeps eSetItemEnabled from asking for an immediate check of the content.
    return FALSE;
}

} // namespace

// The null entries are the optional stop and print callbacks, which the service code tests before
// calling. The start callback is called without a test, so every kind must have one.
const SEEK_KIND_DESCRIPTOR_STRUCT AT_SEEK_DESCRIPTOR = {
    SEEK_SERVICE_ARTIST_TITLE,
    {bStart, nullptr, nullptr, bAlertFilter},
    {vReleaseItemContent, n32PrintItem, bItemOption},
};

const char* AT_SEEK_pacKindName(uint32_t eKind)
{
    // Values past the known kinds all map to the last entry, so the index stays inside the table.
    return kacKindNames[eKind < AT_SEEK_UNKNOWN ? eKind : AT_SEEK_UNKNOWN];
}

KRA_RETURN_CODE_ENUM AT_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peTitleStatus, uint32_t* peArtistStatus)
{
    // Either output may be null when the caller wants only the other, but not both.
    if (peTitleStatus == nullptr && peArtistStatus == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_ARTIST_TITLE);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CDO_OBJECT hCdo = nullptr;
    eResult = eMusicOf(hDecoder, n16ChannelId, &hCdo);
    // A channel without music is no failure here: hCdo is null, and both outputs then read "not
    // available".
    if (eResult != SEEK_RESULT_SUCCESS && eResult != SEEK_RESULT_NO_CONTENT)
    {
        return eResult;
    }
    auto eStatus = [&](CID_OBJECT hCid)
    {
        // The list is asked by identifier only, so a disabled item still counts as registered.
        return hCid == nullptr                                    ? SEEK_STATUS_NOT_AVAILABLE
               : CAL_bIsRegistered(psService->hCal, hCid) == TRUE ? SEEK_STATUS_REGISTERED
                                                                  : SEEK_STATUS_NOT_REGISTERED;
    };
    if (peTitleStatus != nullptr)
    {
        *peTitleStatus = eStatus(hCdo != nullptr ? MUSIC_hSongId(hCdo) : nullptr);
    }
    if (peArtistStatus != nullptr)
    {
        *peArtistStatus = eStatus(hCdo != nullptr ? MUSIC_hArtistId(hCdo) : nullptr);
    }
    return SEEK_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM AT_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, uint32_t eKind,
                                                     int16_t n16ChannelId, SEEK_REG_ITEM_OBJECT* phItem)
{
    // The kind is checked before it can reach eRegister, where it indexes kacKindNames.
    if (eKind >= AT_SEEK_UNKNOWN || phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_ARTIST_TITLE);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CDO_OBJECT hCdo = nullptr;
    eResult = eMusicOf(hDecoder, n16ChannelId, &hCdo);
    // Unlike the status query, "no content" ends the call: without music content there is no
    // identifier to register.
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    // A new item starts enabled, and the null tag sends eRegister down the path that stores it.
    return eRegister(psService, eKind, MUSIC_hArtistId(hCdo), MUSIC_hSongId(hCdo), CDO_hArtist(hCdo),
                     CDO_hTitle(hCdo), 1, nullptr, phItem);
}

STRING_OBJECT AT_SEEK_hArtistText(SEEK_REG_ITEM_OBJECT hItem)
{
    // The lock is held over both the check and the read. An item of another service gives null.
    SEEK_ItemLock oLock(hItem);
    return SEEK_psItemOf(hItem, SEEK_SERVICE_ARTIST_TITLE) != nullptr ? CAL_CONTENT_hArtistText(hItem)
                                                                      : nullptr;
}

STRING_OBJECT AT_SEEK_hTitleText(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    return SEEK_psItemOf(hItem, SEEK_SERVICE_ARTIST_TITLE) != nullptr ? CAL_CONTENT_hTitleText(hItem)
                                                                      : nullptr;
}

uint32_t AT_SEEK_eKind(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    const SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItemOf(hItem, SEEK_SERVICE_ARTIST_TITLE);
    return psItem != nullptr ? psItem->sContent.eKind : AT_SEEK_UNKNOWN;
}

// Tells beforehand whether AT_SEEK_eChangeKind has an identifier to register. The current kind
// counts as possible, since that change succeeds without doing anything.
BOOLEAN AT_SEEK_bCanChangeKind(SEEK_REG_ITEM_OBJECT hItem, uint32_t eKind)
{
    SEEK_ItemLock oLock(hItem);
    const SEEK_REG_ITEM_STRUCT* psItem =
        oLock.ps() != nullptr ? SEEK_psItemOf(hItem, SEEK_SERVICE_ARTIST_TITLE) : nullptr;
    if (psItem == nullptr || eKind >= AT_SEEK_UNKNOWN)
    {
        return FALSE;
    }
    if (psItem->sContent.eKind == eKind)
    {
        return TRUE;
    }
    // hCidA holds the artist and hCidB the title. The change needs the identifier of the wanted
    // kind to be present and not yet registered by another item.
    CID_OBJECT hOther = eKind == AT_SEEK_TITLE ? psItem->sContent.hCidB : psItem->sContent.hCidA;
    return hOther != nullptr && CAL_bIsRegistered(psItem->psService->hCal, hOther) != TRUE ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM AT_SEEK_eChangeKind(SEEK_REG_ITEM_OBJECT hItem, uint32_t eKind)
{
    // Checked before locking, so that a handle of no item or of another service gets its own
    // result code.
    if (SEEK_psItemOf(hItem, SEEK_SERVICE_ARTIST_TITLE) == nullptr)
    {
        return SEEK_RESULT_NOT_AN_ITEM;
    }
    if (eKind >= AT_SEEK_UNKNOWN)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    SEEK_ItemLock oLock(hItem);
    SEEK_REG_ITEM_STRUCT* psItem = oLock.ps();
    if (psItem == nullptr)
    {
        // The lock can be held and the item still be gone; only a lock that was not obtained is
        // reported as a general error.
        return oLock.bHeld() ? SEEK_RESULT_NOT_AN_ITEM : SEEK_RESULT_ERROR;
    }
    if (psItem->sContent.eKind == eKind)
    {
        return SEEK_RESULT_SUCCESS;
    }
    // The new item is registered before the old one is removed, so a failure leaves the old one as
    // it was. After success hItem no longer stands for an item.
    const KRA_RETURN_CODE_ENUM eResult =
        eRegister(psItem->psService, eKind, psItem->sContent.hCidA, psItem->sContent.hCidB,
                  CAL_CONTENT_hArtistText(hItem), CAL_CONTENT_hTitleText(hItem), 1, nullptr, nullptr);
    // The old item's own registration goes (by identity, also outside a walk).
    return eResult == SEEK_RESULT_SUCCESS ? SEEK_REG_ITEM_eRemove(hItem) : eResult;
}
