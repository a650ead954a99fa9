// The fuel and EV-charging manager: start, state handling, price units, texts, logos, ageing and
// release (see fuel_mgr.h). The result lists and the station cache live in fuel_mgr_lists.cpp.
#include "dataservices/fuel/fuel_mgr.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "core/location.h"
#include "data/dsrl.h"
#include "dataservices/art/art_private.h"
#include "dataservices/fuel/ev_db.h"
#include "dataservices/fuel/fuel_db.h"
#include "dataservices/fuel/fuel_station.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

// The refresh timer's delay; only tests move it.
std::atomic<uint32_t> gun32RefreshSeconds{FUEL_MGR_REFRESH_SECONDS};

// vName passes a single unsigned value, so it suits the formats with one %u. Those with two or
// three are filled by their own snprintf, whose arguments must follow the order shown here.
constexpr char kTargetsFormat[] = "FuelManager:Targets %u";                 // the target list
constexpr char kStationsFormat[] = "FuelManager:Stations %u";               // the station cache
constexpr char kRegionsFormat[] = "FuelManager:Regions %u";                 // the region list
constexpr char kRegionFormat[] = "FuelManager:reg %u (dsi %u)";             // a region record
constexpr char kHashListFormat[] = "FuelManager:PriceHashList %u (dsi %u)"; // a region's hashes
constexpr char kHashFormat[] = "FuelManager:PriceHashEntry %u";             // one hash
constexpr char kTextListFormat[] = "FuelManager:Text %u";                   // the text list
constexpr char kTextFormat[] = "FuelManager:Text(B:%u ID:%u) dsi %u";       // one text
constexpr char kLogoListFormat[] = "FuelManager:Logos %u";                  // the logo list
constexpr char kLogoFormat[] = "FuelManager:Logo(ID:%u Type: %u) dsi %u";   // one logo
constexpr char kLogoPathName[] = "FuelManager: LogoFilePath";               // the logo path buffer
// FUEL_LOGO_bPath refuses larger types, which keeps the type in a file name to one digit.
constexpr uint32_t kLogoTypeMax = 9;                                        // "%1u"

// Locks the support object for the scope.
class SupportLock
{
  public:
    // A null object or a failed lock both leave the member null, and the destructor then unlocks
    // nothing. Code that depends on the lock must ask bLocked first, since construction itself
    // reports no failure.
    explicit SupportLock(FUEL_SUPPORT_STRUCT* psSupport)
        : m_psSupport(psSupport != nullptr && KRAO_bLock(psSupport, KRAO_LOCK_WAIT_FOREVER) == TRUE
                          ? psSupport
                          : nullptr)
    {
    }
    ~SupportLock()
    {
        if (m_psSupport != nullptr)
        {
            KRAO_vUnlock(m_psSupport);
        }
    }
    // A copy would unlock the same object a second time when it went out of scope.
    SupportLock(const SupportLock&) = delete;
    SupportLock& operator=(const SupportLock&) = delete;
    bool bLocked() const { return m_psSupport != nullptr; }

  private:
    FUEL_SUPPORT_STRUCT* m_psSupport;
};

// The buffer must hold KRAO_NAME_BUFFER_SIZE characters, since that size and not the caller's own
// is the limit given to snprintf. A longer name is cut and still terminated.
void vName(char* pacName, const char* pacFormat, uint32_t un32Dsi)
{
    (void)std::snprintf(pacName, KRAO_NAME_BUFFER_SIZE, pacFormat, static_cast<unsigned>(un32Dsi));
}

// A zero mask skips the setting of events, but the notify call runs in both cases.
// FUEL_MGR_vEventCallback relies on this when it ends with no event of its own.
void vNotify(FUEL_MANAGER_STRUCT* psMgr, uint32_t un32Events)
{
    if (un32Events != 0)
    {
        (void)KRAU_un32SetEvents(&psMgr->sCallbacks, un32Events);
    }
    (void)KRAU_bNotify(&psMgr->sCallbacks);
}

bool bNow(uint32_t* pun32Now)
{
    return OSAL_eTimeGet(pun32Now) == OSAL_SUCCESS;
}

// ---- compares ----

int16_t n16CompareRegion(void* pvA, void* pvB)
{
    // Reads the region number and nothing else, so psFindRegion can search with a stack record in
    // which just that field is set. The list is created with binary search, which needs the order
    // to stay the one in which entries were added.
    const int16_t n16A = static_cast<const FUEL_REGION_STRUCT*>(pvA)->n16Region;
    const int16_t n16B = static_cast<const FUEL_REGION_STRUCT*>(pvB)->n16Region;
    return n16A < n16B ? -1 : (n16A > n16B ? 1 : 0);
}

// The key is the brand flag and then the id, so a brand and a fuel type may share an id: brand 7
// sorts before fuel type 2, and fuel type 2 before fuel type 7. The flags are compared as zero or
// nonzero, whatever nonzero value they hold.
int16_t n16CompareText(void* pvA, void* pvB)
{
    const FUEL_TEXT_ENTRY_STRUCT& rA = static_cast<const FUEL_TEXT_STRUCT*>(pvA)->sText;
    const FUEL_TEXT_ENTRY_STRUCT& rB = static_cast<const FUEL_TEXT_STRUCT*>(pvB)->sText;
    // Brand texts first.
    if ((rA.bIsBrand != 0) != (rB.bIsBrand != 0))
    {
        return rA.bIsBrand != 0 ? -1 : 1;
    }
    return rA.un8Id < rB.un8Id ? -1 : (rA.un8Id > rB.un8Id ? 1 : 0);
}

// The key is the logo id and then the type: 5/1 sorts before 5/2, and 5/2 before 6/0. Version and
// flag are left out, so a new version finds the entry it replaces and bAddLogo can update it in
// place.
int16_t n16CompareLogo(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const FUEL_LOGO_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const FUEL_LOGO_ENTRY_STRUCT*>(pvB);
    if (psA->un16LogoId != psB->un16LogoId)
    {
        return psA->un16LogoId < psB->un16LogoId ? -1 : 1;
    }
    return psA->eLogoType < psB->eLogoType ? -1 : (psA->eLogoType > psB->eLogoType ? 1 : 0);
}

// ---- texts ----

FUEL_TEXT_STRUCT* psFindText(FUEL_SUPPORT_STRUCT* psSupport, uint8_t un8Id, uint8_t bIsBrand)
{
    if (psSupport == nullptr || psSupport->hTextList == nullptr)
    {
        return nullptr;
    }
    // A search key on the stack; n16CompareText looks at just the two fields set here.
    FUEL_TEXT_STRUCT sKey = {};
    sKey.sText.un8Id = un8Id;
    sKey.sText.bIsBrand = bIsBrand != 0 ? 1 : 0;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psSupport->hTextList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_TEXT_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Puts the record's text into the entry's slot: copied when the slot has a STRING (the record's
// destroyed then), taken over when it has none.
void vTakeText(STRING_OBJECT* phSlot, STRING_OBJECT hText)
{
    // Nothing came for this slot, so its present text stays. An update that brings one text of the
    // pair therefore leaves the other as it was.
    if (hText == nullptr)
    {
        return;
    }
    if (*phSlot == nullptr)
    {
        *phSlot = hText;
        return;
    }
    // A constant text cannot be written and keeps its text.
    if (STRING_bWritable(*phSlot) == TRUE)
    {
        (void)STRING_tCopy(hText, *phSlot);
    }
    // The slot keeps its handle and changes its content, so a handle given out earlier by
    // FUEL_MGR_hFuelTypeText still belongs to the entry after an update. The incoming text is
    // destroyed whether or not it could be copied, which is why bSetText can clear the record's
    // handles without asking.
    STRING_vDestroy(hText);
}

// Frees the entry together with both texts it owns, and serves as the release function when the
// text list is emptied. It does not unlink the entry, so it must not be called on one that stays
// in the list.
void vFreeText(void* pvData)
{
    auto* psText = static_cast<FUEL_TEXT_STRUCT*>(pvData);
    STRING_vDestroy(psText->sText.hText);
    STRING_vDestroy(psText->sText.hSecondText);
    OSAL_vMemoryFree(psText);
}

// ---- logos ----

// The text of a directory, or null when there is none.
const char* pacText(STRING_OBJECT hText)
{
    return hText != nullptr ? STRING_pacCStr(hText) : nullptr;
}

FUEL_LOGO_ENTRY_STRUCT* psFindLogo(FUEL_SUPPORT_STRUCT* psSupport, uint16_t un16LogoId, uint32_t eLogoType)
{
    // The list first exists after bSetLogoPaths has run; until then no logo is found. Unlike
    // psFindText, this expects a support object that is not null.
    if (psSupport->hLogoList == nullptr)
    {
        return nullptr;
    }
    FUEL_LOGO_ENTRY_STRUCT sKey = {};
    sKey.un16LogoId = un16LogoId;
    sKey.eLogoType = eLogoType;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psSupport->hLogoList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_LOGO_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Does not unlink the entry; bRemoveLogo takes it off the list first, while the release empties
// the whole list with this function.
void vFreeLogo(void* pvData)
{
    auto* psLogo = static_cast<FUEL_LOGO_ENTRY_STRUCT*>(pvData);
    IMAGE_vDestroy(psLogo->hImage);
    OSAL_vMemoryFree(psLogo);
}

// The logo's path under directory A in the path buffer; FALSE when it cannot be built.
bool bLogoPath(FUEL_SUPPORT_STRUCT* psSupport, uint16_t un16LogoId, uint32_t eLogoType)
{
    // The result lies in the support object's one path buffer and lasts until the next call, so
    // the caller must hold the support lock while it uses the path. The size test covers a
    // directory longer than the one the buffer was made for.
    const char* pacDirectory = pacText(psSupport->hLogoDirA);
    return pacDirectory != nullptr && psSupport->pacLogoPath != nullptr &&
           psSupport->tLogoPathSize >= std::strlen(pacDirectory) + FUEL_MGR_LOGO_NAME_ROOM &&
           FUEL_LOGO_bPath(pacDirectory, un16LogoId, eLogoType, psSupport->pacLogoPath,
                           psSupport->tLogoPathSize) == TRUE;
}

// The entry leaves the list, its file is deleted, its image destroyed. FALSE when the path cannot
// be built or the file stays.
bool bRemoveLogo(FUEL_SUPPORT_STRUCT* psSupport, FUEL_LOGO_ENTRY_STRUCT* psLogo)
{
    // The path is built first because it needs the entry's id and type, and the entry is gone at
    // the end of this function. A path that cannot be built still removes and frees the entry, and
    // just the result tells of it. Callers must not touch psLogo afterwards.
    const bool bPath = bLogoPath(psSupport, psLogo->un16LogoId, psLogo->eLogoType);
    (void)OSAL_eLinkedListRemove(psLogo->hEntry);
    bool bRemoved = bPath;
    if (bPath && OSAL_iRemove(psSupport->pacLogoPath) != 0)
    {
        // Nothing to delete is as good as deleted.
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(psSupport->pacLogoPath, "rb");
        if (hFile != nullptr)
        {
            (void)OSAL_iFclose(hFile);
            bRemoved = false;
        }
    }
    vFreeLogo(psLogo);
    return bRemoved;
}

bool bAddLogo(FUEL_MANAGER_STRUCT* psMgr, const FUEL_LOGO_RECORD_STRUCT* psRecord)
{
    FUEL_SUPPORT_STRUCT* psSupport = psMgr->psSupport;
    if (psRecord == nullptr || psSupport->hLogoList == nullptr)
    {
        return false;
    }
    // The record itself says which of the two directories holds its file, and the image is created
    // against that one.
    STRING_OBJECT hDirectory = psRecord->bSecondDirectory != 0 ? psSupport->hLogoDirB : psSupport->hLogoDirA;
    const char* pacDirectory = pacText(hDirectory);
    if (pacDirectory == nullptr)
    {
        return false;
    }
    // The new image is made before the list is touched, so a file that cannot be opened as an
    // image leaves an existing entry with its old image and version. The record passes through to
    // bLogoInit, which copies the logo's identity into the image.
    IMAGE_OBJECT hImage = IMAGE_hCreate(psSupport, pacDirectory, IMAGE_FORMAT_PNG,
                                        &FUEL_LOGO_FORMAT_INTERFACE, psRecord, IMAGE_FILE_REQUIRED);
    if (hImage == nullptr)
    {
        return false;
    }
    FUEL_LOGO_ENTRY_STRUCT* psLogo = psFindLogo(psSupport, psRecord->un16LogoId, psRecord->eLogoType);
    if (psLogo != nullptr)
    {
        // Same id and type: the entry stays where it is in the list and just its image, version
        // and flag change, so the sort key is not disturbed.
        IMAGE_vDestroy(psLogo->hImage);
        psLogo->hImage = hImage;
        psLogo->un8Version = psRecord->un8Version;
        psLogo->un8Flag = psRecord->un8Flag;
        return true;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kLogoFormat, static_cast<unsigned>(psRecord->un16LogoId),
                        static_cast<unsigned>(psRecord->eLogoType), static_cast<unsigned>(psMgr->un32Dsi));
    psLogo = static_cast<FUEL_LOGO_ENTRY_STRUCT*>(
        OSAL_pvMemoryAllocate(acName, sizeof(FUEL_LOGO_ENTRY_STRUCT), TRUE));
    if (psLogo == nullptr)
    {
        // No entry owns the image yet, so it has to be destroyed here by itself.
        IMAGE_vDestroy(hImage);
        return false;
    }
    psLogo->un16LogoId = psRecord->un16LogoId;
    psLogo->eLogoType = psRecord->eLogoType;
    psLogo->un8Version = psRecord->un8Version;
    psLogo->un8Flag = psRecord->un8Flag;
    psLogo->hImage = hImage;
    if (OSAL_eLinkedListAdd(psSupport->hLogoList, &psLogo->hEntry, psLogo) != OSAL_SUCCESS)
    {
        // The entry took over the image above, so freeing the entry releases both.
        vFreeLogo(psLogo);
        return false;
    }
    return true;
}

// ---- regions ----

FUEL_REGION_STRUCT* psFindRegion(FUEL_MANAGER_STRUCT* psMgr, int16_t n16Region)
{
    FUEL_REGION_STRUCT sKey = {};
    sKey.n16Region = n16Region;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (psMgr->hRegionList == nullptr ||
        OSAL_eLinkedListSearch(psMgr->hRegionList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_REGION_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

void vEmptyHashes(FUEL_REGION_STRUCT* psRegion)
{
    // A region gets its hash list with its first price message, so a null list is normal here. The
    // entries own nothing else, which lets the plain memory release serve as their free function.
    if (psRegion->hHashList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psRegion->hHashList, OSAL_vMemoryFree);
    }
}

void vFreeRegion(void* pvData)
{
    // The hashes go first and the list object after them, then the region. A region that never
    // received prices has no list, and both steps are passed over.
    auto* psRegion = static_cast<FUEL_REGION_STRUCT*>(pvData);
    vEmptyHashes(psRegion);
    if (psRegion->hHashList != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psRegion->hHashList);
    }
    OSAL_vMemoryFree(psRegion);
}

// ---- release ----

void vRelease(FUEL_MANAGER_STRUCT* psMgr, DATA_SERVICE_OBJECT hService, bool bCallbacks)
{
    // The data-service manager frees the timed events with the service.
    (void)DATA_bStopTimer(psMgr->psRefreshTimer);
    (void)DATA_bStopTimer(psMgr->psAgeingTimer);
    // Cleared so that a later FUEL_MGR_bReady creates new events and the timer accessors return
    // null in the meantime.
    psMgr->psRefreshTimer = nullptr;
    psMgr->psAgeingTimer = nullptr;
    DISTANCE_vDestroy(psMgr->hMaxSearchRadius);
    psMgr->hMaxSearchRadius = nullptr;
    FUEL_SUPPORT_STRUCT* psSupport = psMgr->psSupport;
    {
        // The lock covers the targets and ends with this block. The steps that follow work on the
        // manager's own lists and take no lock.
        SupportLock oLock(psSupport);
        if (psMgr->hTargetList != nullptr)
        {
            FUEL_MGR_vDestroyTargets(psMgr);
            (void)OSAL_eLinkedListDelete(psMgr->hTargetList);
            psMgr->hTargetList = nullptr;
        }
    }
    STRING_vDestroy(psMgr->hRefDbDirectory);
    psMgr->hRefDbDirectory = nullptr;
    if (psMgr->hRegionList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psMgr->hRegionList, vFreeRegion);
        (void)OSAL_eLinkedListDelete(psMgr->hRegionList);
        psMgr->hRegionList = nullptr;
    }
    // This pointed into the region list that was just freed, so it may not outlive it.
    psMgr->psRegion = nullptr;
    if (psSupport != nullptr)
    {
        // The lock must be given back at the end of this block, because the destructor unlocks the
        // very object that DATA_vDestroyDsrlSupport destroys below. Moving that call inside the
        // block would unlock a destroyed object.
        SupportLock oLock(psSupport);
        if (psSupport->hLogoList != nullptr)
        {
            (void)OSAL_eLinkedListRemoveAll(psSupport->hLogoList, vFreeLogo);
            (void)OSAL_eLinkedListDelete(psSupport->hLogoList);
            psSupport->hLogoList = nullptr;
        }
        STRING_vDestroy(psSupport->hLogoDirA);
        STRING_vDestroy(psSupport->hLogoDirB);
        psSupport->hLogoDirA = nullptr;
        psSupport->hLogoDirB = nullptr;
        OSAL_vMemoryFree(psSupport->pacLogoPath);
        psSupport->pacLogoPath = nullptr;
        psSupport->tLogoPathSize = 0;
        if (psSupport->hTextList != nullptr)
        {
            (void)OSAL_eLinkedListRemoveAll(psSupport->hTextList, vFreeText);
            (void)OSAL_eLinkedListDelete(psSupport->hTextList);
            psSupport->hTextList = nullptr;
        }
        FUEL_STATION_vDestroy(psMgr->hKeyStation);
        psMgr->hKeyStation = nullptr;
        if (psMgr->hStationList != nullptr)
        {
            // The list is emptied before it is deleted, the same order as for the texts, logos,
            // regions and targets.
            FUEL_MGR_vDropAllStations(psMgr);
            (void)OSAL_eLinkedListDelete(psMgr->hStationList);
            psMgr->hStationList = nullptr;
        }
    }
    // The manager's pointer is cleared before the object goes, and the destruction works from the
    // local copy.
    psMgr->psSupport = nullptr;
    if (psSupport != nullptr)
    {
        DATA_vDestroyDsrlSupport(hService, psSupport);
    }
    // Also runs for a start that failed before any database was opened; the null handle then skips
    // the close, and a missing protocol object is skipped in the same way.
    if (psMgr->hDb != nullptr && psMgr->psDb != nullptr)
    {
        psMgr->psDb->vClose(psMgr->hDb);
    }
    psMgr->hDb = nullptr;
    if (psMgr->hProtocol != nullptr && psMgr->psProtocol != nullptr)
    {
        psMgr->psProtocol->vDestroy(psMgr->hProtocol);
    }
    psMgr->hProtocol = nullptr;
    // A failed start has nobody left to notify and destroys the callbacks here. On a stop they
    // must survive this function, since FUEL_MGR_vEventCallback still reports the new state
    // through them and destroys them itself.
    if (bCallbacks)
    {
        KRAU_vDestroy(&psMgr->sCallbacks);
    }
}

// ---- ageing ----

void vAgeingPass(FUEL_MANAGER_STRUCT* psMgr, DATA_SERVICE_OBJECT hService)
{
    uint32_t un32Now = 0;
    // A clock that is unreadable or not past the earliest accepted time gives no usable cut-off,
    // so the pass reports an error and ages no station.
    if (!bNow(&un32Now) || un32Now <= FUEL_MGR_EARLIEST_TIME)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
        return;
    }
    // Emptied before the walk, because whatever stands here afterwards is taken as the oldest
    // price that is left.
    psMgr->un32OldestCandidate = FUEL_TIME_NONE;
    bool bWalked = false;
    {
        SupportLock oLock(psMgr->psSupport);
        if (!oLock.bLocked())
        {
            (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
            return;
        }
        FUEL_MGR_vMarkUpdating(psMgr, true);
        // Prices are judged against one cut-off for the whole pass: the time read at its start
        // less the price lifetime. The updating marks enclose the walk and are taken back even
        // when it fails, before the result is looked at.
        bWalked = FUEL_MGR_bAgeStations(psMgr, un32Now - FUEL_MGR_PRICE_LIFETIME);
        FUEL_MGR_vMarkUpdating(psMgr, false);
    }
    if (!bWalked)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
        return;
    }
    // Replaces the known oldest price outright. FUEL_MGR_vRescheduleAgeing alone would not do,
    // since it just moves that time earlier, while dropping aged prices moves it later.
    psMgr->un32OldestPrice = psMgr->un32OldestCandidate;
    // With no candidate but a known oldest price, FUEL_MGR_vRescheduleAgeing goes past both of its
    // first branches and straight to the delay. It does not stop the timer on that way, so the
    // timer is stopped here beforehand.
    psMgr->un32OldestCandidate = FUEL_TIME_NONE;
    if (psMgr->un32OldestPrice != FUEL_TIME_NONE)
    {
        (void)DATA_bStopTimer(psMgr->psAgeingTimer);
        FUEL_MGR_vRescheduleAgeing(psMgr);
    }
}

// ---- state handlers ----

BOOLEAN bReadyHandler(void* pvService)
{
    return FUEL_MGR_bReady(pvService);
}

BOOLEAN bStoppedHandler(void*)
{
    // Agrees and does nothing. The release waits until DATA_bHandleStateChange has returned and
    // runs in FUEL_MGR_vEventCallback.
    return DATA_bTrue();
}

BOOLEAN bErrorHandler(void* pvService)
{
    return FUEL_MGR_bError(pvService);
}

// The handlers stand in the order ready, stopped, error; the position decides which state each one
// serves.
constexpr DATA_STATE_HANDLERS_STRUCT ksHandlers = {bReadyHandler, bStoppedHandler, bErrorHandler};

// ---- favourites ----

DSRL_TARGET_OBJECT hTargetFromTag(TAG_OBJECT hTag, void*, uint32_t)
{
    return LOCATION_hRestoreFromTag(hTag);
}

TAG_OBJECT hTagForTarget(TAG_OBJECT hFavorites, DSRL_TARGET_OBJECT hTarget)
{
    return LOCATION_hSaveToTag(hFavorites, hTarget);
}

// ---- logo image format ----

BOOLEAN bLogoInit(IMAGE_OBJECT, void* pvData, const void* pvArgument)
{
    // Copies the identity out of the record into the image's private data, so bLogoFileName can
    // build the name later without the record.
    const auto* psRecord = static_cast<const FUEL_LOGO_RECORD_STRUCT*>(pvArgument);
    if (pvData == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    auto* psData = static_cast<FUEL_LOGO_DATA_STRUCT*>(pvData);
    psData->un16LogoId = psRecord->un16LogoId;
    psData->un8Flag = psRecord->un8Flag;
    psData->eLogoType = psRecord->eLogoType;
    return TRUE;
}

bool bPng(IMAGE_OBJECT hImage)
{
    return IMAGE_eFormat(hImage) == IMAGE_FORMAT_PNG;
}

BOOLEAN bLogoFileNameSize(IMAGE_OBJECT hImage, const char* pacPath, void*, size_t* ptSize)
{
    // The size is added to what *ptSize already holds, so the caller has to start it at a defined
    // value. The room asked for here is the same that bLogoFileName demands, and the two must
    // change together.
    if (pacPath == nullptr || ptSize == nullptr || !bPng(hImage))
    {
        return FALSE;
    }
    *ptSize += std::strlen(pacPath) + FUEL_MGR_LOGO_NAME_ROOM;
    return TRUE;
}

BOOLEAN bLogoFileName(IMAGE_OBJECT hImage, const char* pacPath, void* pvData, char* pacBuffer, size_t tSize)
{
    const auto* psData = static_cast<const FUEL_LOGO_DATA_STRUCT*>(pvData);
    if (pacPath == nullptr || psData == nullptr || !bPng(hImage) ||
        tSize < std::strlen(pacPath) + FUEL_MGR_LOGO_NAME_ROOM)
    {
        return FALSE;
    }
    return FUEL_LOGO_bPath(pacPath, psData->un16LogoId, psData->eLogoType, pacBuffer, tSize);
}

} // namespace

// =============================================================================================
// Helpers shared with the result lists
// =============================================================================================

FUEL_MANAGER_STRUCT* FUEL_MGR_psManager(DATA_SERVICE_OBJECT hService)
{
    // The service handle points at the manager itself: FUEL_MGR_hStart asks for private memory of
    // this size and writes the structure there. A handle that fails the service check gives null,
    // which the callers test.
    return DATA_bIsValidService(hService) == TRUE ? static_cast<FUEL_MANAGER_STRUCT*>(hService) : nullptr;
}

DATA_TIMED_EVENT_STRUCT* FUEL_MGR_psRefreshTimer(DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    return psMgr != nullptr ? psMgr->psRefreshTimer : nullptr;
}

DATA_TIMED_EVENT_STRUCT* FUEL_MGR_psAgeingTimer(DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    return psMgr != nullptr ? psMgr->psAgeingTimer : nullptr;
}

// Hands out the entry's own STRING, not a copy, so it remains the text list's property and the
// caller must not destroy it. No lock is taken here. An unknown code or an invalid service gives
// null.
STRING_OBJECT FUEL_MGR_hFuelTypeText(uint8_t un8Code, DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    FUEL_TEXT_STRUCT* psText = psMgr != nullptr ? psFindText(psMgr->psSupport, un8Code, 0) : nullptr;
    return psText != nullptr ? psText->sText.hText : nullptr;
}

uint32_t FUEL_MGR_eFuelType(uint8_t un8Code, DATA_SERVICE_OBJECT hService)
{
    // The database interface may leave its type conversion null; the broadcast code is then
    // returned as it came, and likewise for an invalid service.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    return psMgr != nullptr && psMgr->psDb != nullptr && psMgr->psDb->eType != nullptr
               ? psMgr->psDb->eType(un8Code)
               : un8Code;
}

void FUEL_MGR_vRescheduleAgeing(FUEL_MANAGER_STRUCT* psMgr)
{
    // A candidate older than the known oldest price takes its place: with 1500 known, a candidate
    // of 1000 becomes the new start of the delay and the running timer is stopped. A younger
    // candidate changes nothing, and the delay is worked out again from 1500.
    if (psMgr->un32OldestCandidate != FUEL_TIME_NONE && psMgr->un32OldestCandidate < psMgr->un32OldestPrice)
    {
        psMgr->un32OldestPrice = psMgr->un32OldestCandidate;
        (void)DATA_bStopTimer(psMgr->psAgeingTimer);
    }
    else if (psMgr->un32OldestCandidate == FUEL_TIME_NONE && psMgr->un32OldestPrice == FUEL_TIME_NONE)
    {
        return;
    }
    // The ageing event is created in FUEL_MGR_bReady, so prices that arrive without it are noted
    // above but start no timer.
    if (psMgr->un32OldestPrice == FUEL_TIME_NONE || psMgr->psAgeingTimer == nullptr)
    {
        return;
    }
    uint32_t un32Now = 0;
    if (!bNow(&un32Now))
    {
        return;
    }
    // A clock behind the oldest price counts as no time gone, so the delay never underflows.
    const uint32_t un32Age = un32Now > psMgr->un32OldestPrice ? un32Now - psMgr->un32OldestPrice : 0;
    // The time until the oldest price reaches its lifetime. An age of 100 seconds leaves the
    // lifetime less 100; an age at or past the lifetime gives 0, so the pass is due at once and
    // the subtraction cannot wrap.
    const uint32_t un32Seconds = un32Age >= FUEL_MGR_PRICE_LIFETIME ? 0 : FUEL_MGR_PRICE_LIFETIME - un32Age;
    (void)DATA_bStartTimer(psMgr->psAgeingTimer, FALSE, FALSE, un32Seconds);
}

void FUEL_MGR_vStartRefresh(FUEL_MANAGER_STRUCT* psMgr)
{
    (void)DATA_bStartTimer(psMgr->psRefreshTimer, TRUE, FALSE, gun32RefreshSeconds.load());
}

void FUEL_MGR_vSetRefreshDelay(uint32_t un32Seconds)
{
    // Zero restores the normal delay. The value is shared by all managers of the process and takes
    // effect with the next start of a refresh timer, not on one already running.
    gun32RefreshSeconds.store(un32Seconds != 0 ? un32Seconds : FUEL_MGR_REFRESH_SECONDS);
}

BOOLEAN FUEL_LOGO_bPath(const char* pacDirectory, uint16_t un16LogoId, uint32_t eLogoType, char* pacBuffer,
                        size_t tSize)
{
    // The id and type are checked before formatting, so a number too large for the name's fixed
    // layout is refused and not written wider than planned.
    if (pacDirectory == nullptr || pacBuffer == nullptr || un16LogoId > FUEL_MGR_LOGO_ID_MAX ||
        eLogoType > kLogoTypeMax)
    {
        return FALSE;
    }
    const int iWritten = std::snprintf(pacBuffer, tSize, FUEL_LOGO_FILE_FORMAT, pacDirectory,
                                       static_cast<unsigned>(un16LogoId), static_cast<unsigned>(eLogoType),
                                       FUEL_LOGO_EXTENSION);
    // snprintf returns the length the full path needs, without its terminator. A result equal to
    // tSize therefore means the path was cut by one character and counts as a failure.
    return iWritten > 0 && static_cast<size_t>(iWritten) < tSize ? TRUE : FALSE;
}

// The size given first is the private data each image carries, which bLogoInit fills and
// bLogoFileName reads back. The entries go by position, so the null ones have to stay in place.
const IMAGE_FORMAT_INTERFACE_STRUCT FUEL_LOGO_FORMAT_INTERFACE = {sizeof(FUEL_LOGO_DATA_STRUCT),
                                                                  bLogoInit,
                                                                  nullptr,
                                                                  nullptr,
                                                                  bLogoFileNameSize,
                                                                  bLogoFileName,
                                                                  nullptr,
                                                                  nullptr};

// =============================================================================================
// Start, state and events
// =============================================================================================

DATA_SERVICE_OBJECT FUEL_MGR_hStart(DATA_REGISTRATION_STRUCT* psRecord, uint32_t eDsrlType,
                                    const FUEL_PROTOCOL_INTERFACE_STRUCT* psProtocol,
                                    const FUEL_DB_INTERFACE_STRUCT* psDb, uint32_t bSortByType,
                                    uint32_t un32EventMask, KRAU_CALLBACK tnCallback, void* pvUser,
                                    const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    if (bSortByType > 1 || psRecord == nullptr || psProtocol == nullptr || psDb == nullptr)
    {
        return nullptr;
    }
    DATA_SERVICE_SETTINGS_STRUCT sSettings = {};
    // From here on the settings have to be released on each way out: once when the service cannot
    // be created, and otherwise after the database path has been read from them.
    if (DATA_bReadServiceOptions(FUEL_MGR_OPTIONS_ALLOWED, psOptions, &sSettings) != TRUE)
    {
        return nullptr;
    }
    // Completes the caller's registration record before the service is made from it. The private
    // size matters most, since the manager structure is laid directly over the memory it reserves.
    psRecord->bPrefixDsi = 1;
    psRecord->un32PrivateSize = sizeof(FUEL_MANAGER_STRUCT);
    psRecord->pasProducts = psProtocol->pasProducts;
    psRecord->un8NumProducts = static_cast<uint8_t>(psProtocol->un32NumProducts);
    psRecord->bProductDsi = psProtocol->bProductDsi;
    psRecord->eProductState = psProtocol->eProductState;
    psRecord->un32EventMask = FUEL_MGR_EVENT_MASK;
    psRecord->vEventCallback = FUEL_MGR_vEventCallback;
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(psRecord);
    if (hService == nullptr)
    {
        DATA_vFreeServiceOptions(&sSettings);
        return nullptr;
    }
    // The manager begins with null handles throughout, and vRelease depends on that: it can be
    // called after any failed step below and skips what was never made.
    auto* psMgr = static_cast<FUEL_MANAGER_STRUCT*>(hService);
    *psMgr = FUEL_MANAGER_STRUCT{};
    psMgr->eDsrlType = eDsrlType;
    psMgr->psDb = psDb;
    psMgr->psProtocol = psProtocol;
    psMgr->un32Dsi = psProtocol->un32Dsi;
    // Each creation below is tied to this flag, so the first failure skips the rest and the single
    // exit near the end does the cleaning up.
    bool bMade = true;
    if (sSettings.pacRefDbPath != nullptr)
    {
        psMgr->hRefDbDirectory = STRING_hCreate(sSettings.pacRefDbPath, 0);
        bMade = psMgr->hRefDbDirectory != nullptr;
    }
    DATA_vFreeServiceOptions(&sSettings);
    psMgr->hMaxSearchRadius = DISTANCE_hCreate(FUEL_MGR_SEARCH_MILES, DISTANCE_UNIT_TYPE_MILES);
    psMgr->bSortByType = static_cast<uint8_t>(bSortByType);
    psMgr->un32OldestPrice = FUEL_TIME_NONE;
    psMgr->un32OldestCandidate = FUEL_TIME_NONE;
    (void)KRAU_bInitialize(&psMgr->sCallbacks, hService, 0, un32EventMask, tnCallback, pvUser);
    // The callbacks are initialised just above without regard to earlier failures, so the failure
    // exit can destroy them in every case.
    bMade = bMade && psMgr->hMaxSearchRadius != nullptr;

    char acName[KRAO_NAME_BUFFER_SIZE];
    vName(acName, kTargetsFormat, psMgr->un32Dsi);
    bMade = bMade && OSAL_eLinkedListCreate(&psMgr->hTargetList, acName, nullptr, OSAL_LL_OPTION_LINEAR) ==
                         OSAL_SUCCESS;
    if (bMade)
    {
        DATA_DSRL_CONFIG_STRUCT sConfig;
        (void)DATA_hInitDsrlConfig(&sConfig);
        // The support object is created with room for FUEL_SUPPORT_STRUCT and each list with room
        // for a FUEL_TARGET_STRUCT. Favourites are kept as locations, which the two tag functions
        // save and restore.
        sConfig.eListType = eDsrlType;
        sConfig.un32ImplSize = sizeof(FUEL_SUPPORT_STRUCT);
        sConfig.un32ListAreaSize = sizeof(FUEL_TARGET_STRUCT);
        sConfig.bFavorites = 1;
        sConfig.hTargetFromTag = hTargetFromTag;
        sConfig.hTagForTarget = hTagForTarget;
        sConfig.bDeviceLocation = 1;
        sConfig.n32Distance = FUEL_MGR_DEVICE_MOVE_MILES;
        sConfig.eDistanceUnit = DISTANCE_UNIT_TYPE_MILES;
        psMgr->psSupport = static_cast<FUEL_SUPPORT_STRUCT*>(DATA_hCreateDsrlSupport(hService, &sConfig));
        bMade = psMgr->psSupport != nullptr;
    }
    if (bMade)
    {
        psMgr->hKeyStation = FUEL_STATION_hCreateDummy(psMgr->psSupport);
        // The support object gets its way back to the service here, before any list or event can
        // use it.
        psMgr->psSupport->hService = hService;
        vName(acName, kTextListFormat, psMgr->un32Dsi);
        bMade = psMgr->hKeyStation != nullptr &&
                OSAL_eLinkedListCreate(&psMgr->psSupport->hTextList, acName, n16CompareText,
                                       OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    }
    vName(acName, kRegionsFormat, psMgr->un32Dsi);
    // Regions are found by number through n16CompareRegion, and the station cache below is a tree
    // ordered by its own compare function. The target list above has no compare function at all
    // and so is not searched by key.
    bMade =
        bMade && OSAL_eLinkedListCreate(&psMgr->hRegionList, acName, n16CompareRegion,
                                        OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_BINARY_SEARCH) == OSAL_SUCCESS;
    vName(acName, kStationsFormat, psMgr->un32Dsi);
    bMade = bMade && OSAL_eLinkedListCreate(&psMgr->hStationList, acName, FUEL_MGR_n16CompareStationEntry,
                                            OSAL_LL_OPTION_RBTREE) == OSAL_SUCCESS;
    // Starting comes last because events may arrive from then on, and their handlers expect the
    // lists and the support object to exist.
    if (!bMade || DATA_bStart(hService) != TRUE)
    {
        // The release has to run before the service is destroyed, since the manager lies in the
        // service's memory.
        vRelease(psMgr, hService, true);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

BOOLEAN FUEL_MGR_bReady(DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return FALSE;
    }
    // Each step of this function is skipped when its object already exists. The service can
    // therefore become ready again after an error, or after a half-finished attempt, and carries
    // on with what is still missing.
    if (psMgr->psRefreshTimer == nullptr)
    {
        // The timer's number travels as a pointer value and comes back as the event's data, where
        // FUEL_MGR_vEventCallback compares it. Nothing is ever read through that pointer.
        psMgr->psRefreshTimer = DATA_hCreateTimedEvent(
            hService, reinterpret_cast<void*>(static_cast<uintptr_t>(FUEL_MGR_TIMER_REFRESH)));
    }
    if (psMgr->psAgeingTimer == nullptr)
    {
        psMgr->psAgeingTimer = DATA_hCreateTimedEvent(
            hService, reinterpret_cast<void*>(static_cast<uintptr_t>(FUEL_MGR_TIMER_AGEING)));
    }
    bool bOk = psMgr->psRefreshTimer != nullptr && psMgr->psAgeingTimer != nullptr;
    if (bOk && psMgr->hDb == nullptr)
    {
        // Stays zero when the open fails without giving a reason, and the general manager error is
        // reported then.
        uint32_t un32Error = 0;
        {
            SupportLock oLock(psMgr->psSupport);
            psMgr->hDb = oLock.bLocked() ? psMgr->psDb->hOpen(hService, DATA_hManager(hService),
                                                              psMgr->hRefDbDirectory, &un32Error)
                                         : nullptr;
        }
        // After a failed open the manager still owns the directory text, so a later attempt can
        // use it again and vRelease can destroy it.
        if (psMgr->hDb == nullptr)
        {
            (void)DATA_bReportError(hService, un32Error != 0 ? un32Error : FUEL_MGR_ERROR);
            return FALSE;
        }
        // The database object owns the directory text now.
        psMgr->hRefDbDirectory = nullptr;
    }
    if (bOk && psMgr->hProtocol == nullptr)
    {
        // The protocol is handed the open database, so it can be made only after the step above
        // has succeeded.
        psMgr->hProtocol = psMgr->psProtocol->hCreate(hService, DATA_hManager(hService), psMgr->hDb);
        bOk = psMgr->hProtocol != nullptr;
    }
    if (!bOk)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
        return FALSE;
    }
    return TRUE;
}

// An error just stops the two timers. Lists, database and protocol stay as they are, so a return
// to ready finds them in place.
BOOLEAN FUEL_MGR_bError(DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr != nullptr)
    {
        (void)DATA_bStopTimer(psMgr->psRefreshTimer);
        (void)DATA_bStopTimer(psMgr->psAgeingTimer);
    }
    return TRUE;
}

void FUEL_MGR_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void*)
{
    DATA_SERVICE_OBJECT hService = DATA_hService(psManager);
    // An event can come for a manager without a valid service; it is dropped before anything is
    // touched.
    FUEL_MANAGER_STRUCT* psMgr = DATA_bIsHandleSet(hService) == TRUE ? FUEL_MGR_psManager(hService) : nullptr;
    if (psMgr == nullptr)
    {
        return;
    }
    uint32_t un32Events = 0;
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
    {
        const auto* psChange = static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData);
        // A change that could not be handled sets no event, but still goes through the notify call
        // at the end.
        if (psChange == nullptr || DATA_bHandleStateChange(hService, psChange, &ksHandlers, hService) != TRUE)
        {
            break;
        }
        if (psChange->un32New == DATA_STATE_STOPPED)
        {
            // The order matters here. The data is released first, the application then hears of
            // the stop through callbacks that still exist, and they are suppressed and destroyed
            // last. The return skips the common notify call below, which would use the destroyed
            // callbacks.
            vRelease(psMgr, hService, false);
            vNotify(psMgr, FUEL_MGR_APP_EVENT_STATE);
            (void)KRAU_un32SuppressEvents(&psMgr->sCallbacks, FUEL_MGR_APP_EVENTS_SUPPRESSED);
            KRAU_vDestroy(&psMgr->sCallbacks);
            return;
        }
        un32Events = FUEL_MGR_APP_EVENT_STATE;
        break;
    }
    case DATA_EVENT_PAYLOAD:
    {
        auto hPayload = static_cast<OSAL_BUFFER_OBJECT>(pvData);
        if (hPayload == nullptr)
        {
            (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
            break;
        }
        // The protocol gets the address of the handle, so it can keep the payload by setting the
        // handle to null. Whatever is still set afterwards is freed here, also when there is no
        // protocol yet.
        if (psMgr->hProtocol != nullptr)
        {
            (void)psMgr->psProtocol->bProcessAccessUnit(psMgr->hProtocol, &hPayload);
        }
        if (hPayload != nullptr)
        {
            DATA_vFreePayload(hPayload);
        }
        break;
    }
    case DATA_EVENT_TIMER:
        if (reinterpret_cast<uintptr_t>(pvData) == FUEL_MGR_TIMER_REFRESH)
        {
            // The refresh runs before the lock is taken here, and the collected updates are
            // finished under it. The inner block gives the lock back before the application is
            // notified.
            const bool bRefreshed = FUEL_MGR_bRefreshTargets(psMgr);
            {
                SupportLock oLock(psMgr->psSupport);
                FUEL_MGR_vFinishUpdates(psMgr);
            }
            if (!bRefreshed)
            {
                un32Events = FUEL_MGR_APP_EVENT_STATE;
            }
        }
        else
        {
            // Two timers exist, so any number other than the refresh one is taken as the ageing
            // timer.
            vAgeingPass(psMgr, hService);
        }
        break;
    case DATA_EVENT_DSRL:
        if (pvData != nullptr)
        {
            FUEL_MGR_vListEvent(psMgr, static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData));
        }
        break;
    case DATA_EVENT_PRODUCT:
    {
        const auto* psProduct = static_cast<const DATA_PRODUCT_EVENT_STRUCT*>(pvData);
        // A product change that fails is reported as an error, and the application still gets the
        // state event in both cases.
        if (psMgr->hProtocol == nullptr || psProduct == nullptr ||
            psMgr->psProtocol->bProductState(psMgr->hProtocol, psProduct) != TRUE)
        {
            (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
        }
        un32Events = FUEL_MGR_APP_EVENT_STATE;
        break;
    }
    default:
        break;
    }
    vNotify(psMgr, un32Events);
}

// =============================================================================================
// Price access units (entries 3, 6, 22)
// =============================================================================================

namespace
{

BOOLEAN bSelectRegion(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint8_t un8Version)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    // The database must hold the same version as the message; a message for another version is
    // turned away before a region is looked up.
    if (psMgr == nullptr || psMgr->hDb == nullptr ||
        psMgr->psDb->bVersionEqual(psMgr->hDb, un8Version) != TRUE)
    {
        return FALSE;
    }
    // Messages for one region may follow each other, and the search is saved while the number
    // stays the same. An unknown region leaves the pointer null.
    if (psMgr->psRegion == nullptr || psMgr->psRegion->n16Region != n16Region)
    {
        psMgr->psRegion = psFindRegion(psMgr, n16Region);
    }
    // Being listed is not enough: a region that nobody has shown interest in answers FALSE, so its
    // prices need not be read.
    return psMgr->psRegion != nullptr && psMgr->psRegion->un32Interest != 0 ? TRUE : FALSE;
}

BOOLEAN bCheckPriceHash(DATA_SERVICE_OBJECT hService, uint32_t un32Hash, int16_t n16Region,
                        uint8_t un8Version)
{
    // TRUE means that the support lock is held and stays held until vEndRegion, so the caller has
    // to finish with that call. After FALSE this function holds no lock.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return FALSE;
    }
    FUEL_REGION_STRUCT* psRegion = psMgr->psRegion;
    // Needs the region that bSelectRegion chose before. The clock is read last in this condition,
    // so the message time is renewed just for a matching region.
    if (psRegion == nullptr || psRegion->n16Region != n16Region || !bNow(&psMgr->un32MessageTime))
    {
        psMgr->psRegion = nullptr;
        return FALSE;
    }
    const uint32_t un32Now = psMgr->un32MessageTime;
    // The list is made with the region's first price message. When that fails the message is still
    // processed, but its hash is not remembered.
    if (psRegion->hHashList == nullptr)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), kHashListFormat,
                            static_cast<unsigned>(psRegion->n16Region),
                            static_cast<unsigned>(psMgr->un32Dsi));
        if (OSAL_eLinkedListCreate(&psRegion->hHashList, acName, nullptr, OSAL_LL_OPTION_LINEAR) !=
            OSAL_SUCCESS)
        {
            psRegion->hHashList = nullptr;
        }
    }
    bool bKnown = false;
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRegion->hHashList, &pvData);
    while (hEntry != nullptr)
    {
        auto* psHash = static_cast<FUEL_PRICE_HASH_STRUCT*>(pvData);
        // The next entry is fetched before the present one may be removed. This call overwrites
        // pvData, so psHash has to be taken from it first.
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
        // A clock that stepped back counts as no time gone.
        const uint32_t un32Age = un32Now > psHash->un32Time ? un32Now - psHash->un32Time : 0;
        if (psHash->un32Hash == un32Hash)
        {
            // A repeat within the time limit is the same message again and is dropped. With a hash
            // stored at 1000, a repeat at 1000 plus the limit is still dropped, while one a second
            // later passes and renews the time. A dropped repeat does not renew it, so a message
            // repeated without pause still gets through once the limit is over.
            if (un32Age <= FUEL_MGR_HASH_SECONDS)
            {
                psMgr->psRegion = nullptr;
                return FALSE;
            }
            psHash->un32Time = un32Now;
            bKnown = true;
        }
        else if (un32Age > FUEL_MGR_HASH_SECONDS)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            // Hashes past the limit are cleared out during the same walk, which keeps the region's
            // list from growing with each new message.
            OSAL_vMemoryFree(psHash);
        }
        hEntry = hNext;
    }
    if (!bKnown && psRegion->hHashList != nullptr)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), kHashFormat, static_cast<unsigned>(un32Hash));
        auto* psHash = static_cast<FUEL_PRICE_HASH_STRUCT*>(
            OSAL_pvMemoryAllocate(acName, sizeof(FUEL_PRICE_HASH_STRUCT), TRUE));
        // Running out of memory here costs just the recognition of a repeat; the prices themselves
        // are still taken.
        if (psHash != nullptr)
        {
            psHash->un32Hash = un32Hash;
            psHash->un32Time = un32Now;
            if (OSAL_eLinkedListAdd(psRegion->hHashList, &psHash->hEntry, psHash) != OSAL_SUCCESS)
            {
                OSAL_vMemoryFree(psHash);
            }
        }
    }
    // Locked by hand and not through SupportLock, because the lock has to outlast this function.
    if (KRAO_bLock(psMgr->psSupport, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        psMgr->psRegion = nullptr;
        return FALSE;
    }
    psMgr->un8PriceVersion = un8Version;
    // Emptied so that the rescheduling in vEndRegion weighs the prices of this message alone
    // against the known oldest one.
    psMgr->un32OldestCandidate = FUEL_TIME_NONE;
    psMgr->bRegionExact = psRegion->un32Exact != 0 ? 1 : 0;
    return TRUE;
}

void vEndRegion(DATA_SERVICE_OBJECT hService)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return;
    }
    // Clearing the region makes the next message choose its region again through bSelectRegion
    // before its hash can be checked.
    psMgr->psRegion = nullptr;
    // Finished while the lock from bCheckPriceHash is still held, so the changes of one message
    // are completed before others can see the lists.
    FUEL_MGR_vFinishUpdates(psMgr);
    psMgr->bRegionExact = 0;
    // Taken by bCheckPriceHash.
    if (KRAO_bCallerOwnsLock(psMgr->psSupport) == TRUE)
    {
        KRAO_vUnlock(psMgr->psSupport);
    }
    // Works on the manager's own times and the timer, so it runs after the lock is given back.
    FUEL_MGR_vRescheduleAgeing(psMgr);
}

// =============================================================================================
// Texts (entries 7, 8, 9, 13)
// =============================================================================================

BOOLEAN bBeginTextUpdate(DATA_SERVICE_OBJECT hService, uint8_t un8Version)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psMgr->hDb == nullptr)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
        return FALSE;
    }
    // On success the lock stays held past the return, through the calls of bStoreText and up to
    // vEndTextUpdate. On each failure it is not held when the function returns.
    if (KRAO_bLock(psMgr->psSupport, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return FALSE;
    }
    // The version is set with 1 here and with 0 in vEndTextUpdate, so the two calls enclose the
    // stored texts. If the first cannot be written, the update does not begin.
    if (psMgr->psDb->bSetVersion(psMgr->hDb, 1, un8Version) != TRUE)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
        KRAO_vUnlock(psMgr->psSupport);
        return FALSE;
    }
    return TRUE;
}

BOOLEAN bStoreText(DATA_SERVICE_OBJECT hService, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    // Writes to the database alone. The text list in memory is changed by bSetText, so a text that
    // is to be seen at once needs both calls.
    if (psMgr == nullptr || psMgr->hDb == nullptr ||
        psMgr->psDb->bStoreText(psMgr->hDb, nullptr, psText) != TRUE)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
        return FALSE;
    }
    return TRUE;
}

void vEndTextUpdate(DATA_SERVICE_OBJECT hService, uint8_t un8Version)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return;
    }
    // A version that cannot be written is reported, but the function goes on, since the lock must
    // be given back in any case.
    if (psMgr->hDb == nullptr || psMgr->psDb->bSetVersion(psMgr->hDb, 0, un8Version) != TRUE)
    {
        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
    }
    // Taken by bBeginTextUpdate.
    if (KRAO_bCallerOwnsLock(psMgr->psSupport) == TRUE)
    {
        KRAO_vUnlock(psMgr->psSupport);
    }
}

BOOLEAN bSetText(DATA_SERVICE_OBJECT hService, FUEL_TEXT_ENTRY_STRUCT* psRecord)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    // The result decides who owns the texts: after TRUE the record's two handles are null and the
    // texts belong to the list, after FALSE the caller still has them and must release them.
    SupportLock oLock(psMgr->psSupport);
    if (!oLock.bLocked() || psMgr->psSupport->hTextList == nullptr)
    {
        return FALSE;
    }
    FUEL_TEXT_STRUCT* psText = psFindText(psMgr->psSupport, psRecord->un8Id, psRecord->bIsBrand);
    if (psText != nullptr)
    {
        // vTakeText has copied, kept or destroyed each text, so the record's handles are dead from
        // here on and are cleared below.
        vTakeText(&psText->sText.hText, psRecord->hText);
        vTakeText(&psText->sText.hSecondText, psRecord->hSecondText);
        psRecord->hText = nullptr;
        psRecord->hSecondText = nullptr;
        return TRUE;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kTextFormat, static_cast<unsigned>(psRecord->bIsBrand != 0),
                        static_cast<unsigned>(psRecord->un8Id), static_cast<unsigned>(psMgr->un32Dsi));
    psText = static_cast<FUEL_TEXT_STRUCT*>(OSAL_pvMemoryAllocate(acName, sizeof(FUEL_TEXT_STRUCT), TRUE));
    if (psText == nullptr)
    {
        return FALSE;
    }
    psText->sText = *psRecord;
    // Stored as 0 or 1 whatever nonzero value the record held.
    psText->sText.bIsBrand = psRecord->bIsBrand != 0 ? 1 : 0;
    if (OSAL_eLinkedListAdd(psMgr->psSupport->hTextList, &psText->hEntry, psText) != OSAL_SUCCESS)
    {
        // Frees just the entry's memory. vFreeText would be wrong here, because the texts still
        // belong to the record.
        OSAL_vMemoryFree(psText);
        return FALSE;
    }
    psRecord->hText = nullptr;
    psRecord->hSecondText = nullptr;
    return TRUE;
}

// =============================================================================================
// Logos and regions (entries 10, 12, 14, 15)
// =============================================================================================

BOOLEAN bUpdateLogo(DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psRecord, uint32_t bRemove,
                    OSAL_BUFFER_OBJECT hData)
{
    // The data buffer is consumed on each path, also for an invalid service or a lock that was not
    // obtained, so the caller must not use or free it afterwards.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    BOOLEAN bResult = FALSE;
    if (psMgr != nullptr && psRecord != nullptr)
    {
        FUEL_SUPPORT_STRUCT* psSupport = psMgr->psSupport;
        SupportLock oLock(psSupport);
        if (oLock.bLocked())
        {
            FUEL_LOGO_ENTRY_STRUCT* psLogo = psFindLogo(psSupport, psRecord->un16LogoId, psRecord->eLogoType);
            if (bRemove != 0)
            {
                // Removing a logo that is not listed counts as done.
                bResult = TRUE;
                if (psLogo != nullptr)
                {
                    if (!bRemoveLogo(psSupport, psLogo))
                    {
                        (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
                        bResult = FALSE;
                    }
                    // The database entry is removed even when the file could not be, because the
                    // logo has already left the list.
                    if (psMgr->hDb != nullptr && psMgr->psDb->bStoreLogo(psMgr->hDb, 1, psRecord) != TRUE)
                    {
                        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
                    }
                    // The id comes from the record, since psLogo was freed by bRemoveLogo. The
                    // stations that use the logo are refreshed after it has gone, so they no
                    // longer find it.
                    FUEL_MGR_vRefreshLogoUsers(psMgr, psRecord->un16LogoId);
                    FUEL_MGR_vFinishUpdates(psMgr);
                }
            }
            else if (psLogo != nullptr && psLogo->un8Version == psRecord->un8Version &&
                     psLogo->un8Flag == psRecord->un8Flag)
            {
                // The same version and flag are already listed, so neither the file nor the
                // database is written again.
                bResult = TRUE;
            }
            else
            {
                // Noted now, because psLogo is searched for again further down.
                const bool bExisted = psLogo != nullptr;
                const char* pacDirectory = pacText(psSupport->hLogoDirA);
                // The path comes first in this chain, since the write takes it from the shared
                // buffer. The directory is checked before the write, and missing data fails here
                // as well, after which no file is written.
                bool bWritten = bLogoPath(psSupport, psRecord->un16LogoId, psRecord->eLogoType) &&
                                ART_SERVICE_bOwnDirectory(pacDirectory) == TRUE && hData != nullptr &&
                                ART_SERVICE_bWriteBufferFile(psSupport->pacLogoPath, hData,
                                                             OSAL_tBufferGetSize(hData)) == TRUE;
                // A failed write may leave part of a file behind, so it is deleted. The path is
                // built again and must succeed, which ensures that the buffer names this logo and
                // nothing older.
                if (!bWritten && psSupport->pacLogoPath != nullptr &&
                    bLogoPath(psSupport, psRecord->un16LogoId, psRecord->eLogoType))
                {
                    (void)OSAL_iRemove(psSupport->pacLogoPath);
                }
                // The file has to be in place before this call, because the image is created with
                // IMAGE_FILE_REQUIRED. The database is told last, once file and list entry both
                // exist.
                if (bWritten && bAddLogo(psMgr, psRecord))
                {
                    bResult = TRUE;
                    if (psMgr->hDb != nullptr && psMgr->psDb->bStoreLogo(psMgr->hDb, 0, psRecord) != TRUE)
                    {
                        (void)DATA_bReportError(hService, FUEL_MGR_ERROR_DB_WRITE);
                    }
                    if (bExisted)
                    {
                        FUEL_MGR_vRefreshLogoUsers(psMgr, psRecord->un16LogoId);
                        FUEL_MGR_vFinishUpdates(psMgr);
                    }
                }
                else
                {
                    // The old file may have been overwritten or deleted by now, so an earlier
                    // entry for this logo is no longer valid and goes too. It is looked up again
                    // to cover whatever state bAddLogo left.
                    psLogo = psFindLogo(psSupport, psRecord->un16LogoId, psRecord->eLogoType);
                    if (psLogo != nullptr)
                    {
                        (void)bRemoveLogo(psSupport, psLogo);
                    }
                    (void)DATA_bReportError(hService, FUEL_MGR_ERROR);
                }
            }
        }
    }
    if (hData != nullptr)
    {
        (void)OSAL_eBufferFree(hData);
    }
    return bResult;
}

BOOLEAN bSetLogoPaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT hDirectoryA, STRING_OBJECT hDirectoryB)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return FALSE;
    }
    FUEL_SUPPORT_STRUCT* psSupport = psMgr->psSupport;
    SupportLock oLock(psSupport);
    if (!oLock.bLocked())
    {
        return FALSE;
    }
    // The first call creates the logo list. Until then psFindLogo finds nothing and bAddLogo
    // refuses each record.
    if (psSupport->hLogoList == nullptr)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        vName(acName, kLogoListFormat, psMgr->un32Dsi);
        if (OSAL_eLinkedListCreate(&psSupport->hLogoList, acName, n16CompareLogo, OSAL_LL_OPTION_LINEAR) !=
            OSAL_SUCCESS)
        {
            psSupport->hLogoList = nullptr;
            return FALSE;
        }
    }
    const size_t tA = hDirectoryA != nullptr ? STRING_tSize(hDirectoryA) : 0;
    const size_t tB = hDirectoryB != nullptr ? STRING_tSize(hDirectoryB) : 0;
    // One buffer serves both directories, so the longer one sets its size: sizes of 30 and 40 give
    // 40 plus the room for the file name plus 1.
    const size_t tSize = (tA > tB ? tA : tB) + FUEL_MGR_LOGO_NAME_ROOM + 1;
    // Allocated before the old buffer is freed. A failure thus leaves the previous paths working,
    // and the two new directory texts remain the caller's.
    char* pacPath = static_cast<char*>(OSAL_pvMemoryAllocate(kLogoPathName, tSize, TRUE));
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    OSAL_vMemoryFree(psSupport->pacLogoPath);
    psSupport->pacLogoPath = pacPath;
    psSupport->tLogoPathSize = tSize;
    // Passing the directory that is already set must not destroy it. After TRUE the support object
    // owns both texts, and vRelease destroys them.
    if (hDirectoryA != psSupport->hLogoDirA)
    {
        STRING_vDestroy(psSupport->hLogoDirA);
    }
    if (hDirectoryB != psSupport->hLogoDirB)
    {
        STRING_vDestroy(psSupport->hLogoDirB);
    }
    psSupport->hLogoDirA = hDirectoryA;
    psSupport->hLogoDirB = hDirectoryB;
    return TRUE;
}

BOOLEAN bAddLogoEntry(DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psRecord)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return FALSE;
    }
    SupportLock oLock(psMgr->psSupport);
    return oLock.bLocked() && bAddLogo(psMgr, psRecord) ? TRUE : FALSE;
}

BOOLEAN bAddRegion(DATA_SERVICE_OBJECT hService, int16_t n16Region)
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psMgr->hRegionList == nullptr)
    {
        return FALSE;
    }
    // Adding a region twice is no error and leaves the existing record with its hashes and
    // interest untouched.
    if (psFindRegion(psMgr, n16Region) != nullptr)
    {
        return TRUE;
    }
    // The number goes through an unsigned 16-bit type, so a negative region such as -1 appears in
    // the name as 65535 and not as a ten-digit value.
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kRegionFormat,
                        static_cast<unsigned>(static_cast<uint16_t>(n16Region)),
                        static_cast<unsigned>(psMgr->un32Dsi));
    auto* psRegion =
        static_cast<FUEL_REGION_STRUCT*>(OSAL_pvMemoryAllocate(acName, sizeof(FUEL_REGION_STRUCT), TRUE));
    if (psRegion == nullptr)
    {
        return FALSE;
    }
    psRegion->n16Region = n16Region;
    // The entry's handle is not kept, as regions are looked up by number. A new record has its
    // number set here and no hash list; bCheckPriceHash makes that when prices come.
    if (OSAL_eLinkedListAdd(psMgr->hRegionList, nullptr, psRegion) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psRegion);
        return FALSE;
    }
    return TRUE;
}

} // namespace

// =============================================================================================
// The application's fuel-type walk (entry 28)
// =============================================================================================

KRA_RETURN_CODE_ENUM FUEL_MGR_eIterateFuelTypes(DATA_SERVICE_OBJECT hService, FUEL_TYPE_ITERATOR tnFunction,
                                                void* pvArgument)
{
    FUEL_MANAGER_STRUCT* psMgr = DATA_bIsHandleSet(hService) == TRUE ? FUEL_MGR_psManager(hService) : nullptr;
    if (tnFunction == nullptr || psMgr == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Held during the whole walk, so the application's function runs under the support lock and
    // the texts it receives cannot change meanwhile. They stay the list's property.
    SupportLock oLock(psMgr->psSupport);
    if (!oLock.bLocked() || psMgr->psSupport->hTextList == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->psSupport->hTextList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const FUEL_TEXT_ENTRY_STRUCT& rText = static_cast<const FUEL_TEXT_STRUCT*>(pvData)->sText;
        // Brand texts sort first and are no fuel types: they are passed over.
        if (rText.bIsBrand != 0)
        {
            continue;
        }
        const uint32_t eType = FUEL_MGR_eFuelType(rText.un8Id, hService);
        // An answer other than TRUE ends the walk early, and the result is still success. An empty
        // list also gives success, without a single call.
        if (tnFunction(rText.hText, eType, pvArgument) != TRUE)
        {
            break;
        }
        // A fuel type with two texts is reported twice in a row under the same type, so the
        // function must expect repeated types.
        if (rText.hSecondText != nullptr && tnFunction(rText.hSecondText, eType, pvArgument) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// The entries are bound by position, so a new one has to go where the interface declares it. The
// inner group serves the protocols. bSelectRegion stands last there although it sets the region
// that bCheckPriceHash, the first, depends on; after a TRUE from that check, vEndRegion has to
// follow to release the lock. bBeginTextUpdate and vEndTextUpdate form a pair in the same way.
const FUEL_MANAGER_INTERFACE_STRUCT FUEL_MGR = {FUEL_MGR_bReady,
                                                DATA_bTrue,
                                                FUEL_MGR_bError,
                                                {bCheckPriceHash,
                                                 FUEL_MGR_bUpdateStationPrices,
                                                 FUEL_MGR_bUpdateStationAvailability,
                                                 vEndRegion,
                                                 bBeginTextUpdate,
                                                 bStoreText,
                                                 vEndTextUpdate,
                                                 bUpdateLogo,
                                                 FUEL_MGR_bAddRegionOfInterest,
                                                 bSetLogoPaths,
                                                 bSetText,
                                                 bAddLogoEntry,
                                                 bAddRegion,
                                                 FUEL_MGR_bInTargetArea,
                                                 FUEL_MGR_bInTargets,
                                                 FUEL_MGR_hFindStation,
                                                 FUEL_MGR_hCreateStation,
                                                 FUEL_MGR_bSetStationPrices,
                                                 FUEL_MGR_bAddStation,
                                                 bSelectRegion},
                                                FUEL_hStart,
                                                EV_hStart,
                                                DATA_bRemoveService,
                                                DATA_eServiceState,
                                                DATA_eServiceErrorCode,
                                                FUEL_MGR_eIterateFuelTypes,
                                                FUEL_eCheckReferenceDb,
                                                EV_eCheckReferenceDb};
