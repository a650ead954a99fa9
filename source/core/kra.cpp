// The library's top object: the singleton "KRA", the start and stop of the library's services,
// and the accessors the other modules use.
#include "core/kra.h"

#include <atomic>
#include <cstring>

#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/epg/epg_service.h"
#include "audio/game_alert/game_alert.h"
#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "audio/presets.h"
#include "audio/report/report.h"
#include "audio/report/report_now.h"
#include "audio/seek/seek.h"
#include "audio/song_tag.h"
#include "audio/songtag.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sport_zone.h"
#include "audio/sports/sports.h"
#include "core/device.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/localization.h"
#include "core/location.h"
#include "data/demux.h"
#include "data/dsm.h"
#include "data/dsm_dsrl.h"
#include "data/dt.h"
#include "dataservices/art/art_joins.h"
#include "dataservices/fuel/fuel_station.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/stocks/stock_symbol.h"
#include "dataservices/weather/weather_msg.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "link/radio_content.h"
#include "link/radio_module.h"
#include "link/srh.h"
#include "link/vqr_framework.h"

static_assert(KRA_DISCOVERY_IOCTL == SRH_IOCTL_DISCOVERY, "the discovery control is the driver's");

// =============================================================================================
// The singleton
// =============================================================================================

namespace
{

// Services started by initialise, so that uninitialise stops only what runs.
inline constexpr uint32_t KRA_STARTED_PROTOCOL = 0x01;     // protocol framework
inline constexpr uint32_t KRA_STARTED_CONFIG = 0x02;       // configuration manager
inline constexpr uint32_t KRA_STARTED_DESCRIPTIONS = 0x04; // content descriptions
inline constexpr uint32_t KRA_STARTED_IDENTIFIERS = 0x08;  // content identifiers

// The body of the singleton "KRA"; the three path texts follow it in the same allocation.
typedef struct
{
    uint8_t un8Initialized;        // 1 once initialisation has passed the configuration step
    uint8_t un8DiscoveryValue;     // hardware-description value, valid when the flag is 1
    uint8_t un8DiscoveryFlag;      // 1 once the discovery value was stored
    OSAL_LL_OBJECT hSrmList;       // "KRA:SRMs": module units, ordered by handle value
    char* pacDataPath;             // copy of the data directory, or null
    char* pacInitializerFile;      // copy of the initializer file name, or null
    char* pacInitializerDirectory; // copy of the initializer directory, or null
    TAG_OBJECT hConfigTag;         // "KRA" under the configuration root, or null
    KRA_OBJECT hSongTagService;    // the song-tag service, or null
    uint8_t un8Option0;            // boolean library option 0
    uint8_t un8Option1;            // boolean library option 1
    DATA_ROOT_STRUCT* psDsm;       // the data-service manager
    KRAE_OBJECT hDsmEventHandler;  // the "DSM" task's event handler
    KRA_OBJECT hDevice;            // the receiver position
    uint32_t un32Started;          // KRA_STARTED_* bits
} KRA_SINGLETON_STRUCT;

// The singleton; written only under the OSAL core mutex.
std::atomic<KRA_SINGLETON_STRUCT*> gpsSingleton{nullptr};
// What the library needs of a module unit.
std::atomic<const KRA_SRM_OPERATIONS_STRUCT*> gpsSrmOperations{nullptr};
// The start step a test makes fail.
std::atomic<uint32_t> gun32FailStep{KRA_STEP_NONE};

// The singleton when it validates; null otherwise.
KRA_SINGLETON_STRUCT* psValidSingleton()
{
    KRA_SINGLETON_STRUCT* psKra = gpsSingleton.load();
    return (psKra != nullptr && KRAO_bValid(psKra) == TRUE) ? psKra : nullptr;
}

// The singleton locked for the scope; ps() is null when there is none or the lock failed.
class SingletonLock
{
  public:
    SingletonLock()
    {
        KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
        if (psKra != nullptr && KRAO_bLock(psKra, KRAO_LOCK_WAIT_FOREVER) == TRUE)
        {
            m_psKra = psKra;
        }
    }
    ~SingletonLock()
    {
        if (m_psKra != nullptr)
        {
            KRAO_vUnlock(m_psKra);
        }
    }
    SingletonLock(const SingletonLock&) = delete;
    SingletonLock& operator=(const SingletonLock&) = delete;
    KRA_SINGLETON_STRUCT* ps() const { return m_psKra; }

  private:
    KRA_SINGLETON_STRUCT* m_psKra = nullptr; // the locked singleton
};

// Orders the SRM list by handle value.
int16_t n16CompareSrm(void* pvFirst, void* pvSecond)
{
    if (pvSecond == nullptr)
    {
        return KRA_SRM_COMPARE_NULL;
    }
    const auto tFirst = reinterpret_cast<uintptr_t>(pvFirst);
    const auto tSecond = reinterpret_cast<uintptr_t>(pvSecond);
    if (tFirst < tSecond)
    {
        return -1;
    }
    return tFirst > tSecond ? 1 : 0;
}

// TRUE when a test asked this step to fail.
bool bStepFails(KRA_STEP_ENUM eStep)
{
    return gun32FailStep.load() == static_cast<uint32_t>(eStep);
}

// Bytes of a path text with its NUL; 0 for none.
size_t tTextBytes(const char* pacText)
{
    return pacText != nullptr ? strlen(pacText) + 1 : 0;
}

// Copies a path text to the cursor and advances it; null for no text.
char* pacCopyText(char** ppacCursor, const char* pacText)
{
    if (pacText == nullptr)
    {
        return nullptr;
    }
    char* pacCopy = *ppacCursor;
    const size_t tBytes = strlen(pacText) + 1;
    memcpy(pacCopy, pacText, tBytes);
    *ppacCursor += tBytes;
    return pacCopy;
}

// Undoes a failed initialise and hands back its code.
KRA_RETURN_CODE_ENUM eFail(KRA_RETURN_CODE_ENUM eCode)
{
    (void)KRA_eUninitialize();
    return eCode;
}

// Result-list targets: the copy, compare and destroy of each target type, filled by the type's own
// module, one line each. A type left empty is "another type" to the result lists.
void vInstallTargetTypes()
{
    DT_TYPE_OPERATIONS_STRUCT asTypes[DT_TYPE_COUNT] = {};
    LOCATION_vFillTargetOperations(&asTypes[DSRL_TARGET_TYPE_LOCATION]);
    DE_vSetTargetGetter(DE_TYPE_FUEL_STATION, FUEL_STATION_hFavoriteTarget);
    STOCK_SYMBOL_vFillTargetOperations(&asTypes[DSRL_TARGET_TYPE_STOCK_SYMBOL]);
    DE_vSetTargetGetter(DE_TYPE_STOCK_MSG, STOCK_MSG_hFavoriteTarget);
    DE_vSetTargetGetter(DE_TYPE_WEATHER_MSG, WEATHER_MSG_hFavoriteTarget);
    for (uint32_t un32Type = 0; un32Type < DT_TYPE_COUNT; ++un32Type)
    {
        DT_vSetTypeOperations(static_cast<DSRL_TARGET_TYPE_ENUM>(un32Type), &asTypes[un32Type]);
    }
}

// Empties every target type's table.
void vClearTargetTypes()
{
    for (uint32_t un32Type = 0; un32Type < DT_TYPE_COUNT; ++un32Type)
    {
        DT_vSetTypeOperations(static_cast<DSRL_TARGET_TYPE_ENUM>(un32Type), nullptr);
    }
    DE_vSetTargetGetter(DE_TYPE_FUEL_STATION, nullptr);
    DE_vSetTargetGetter(DE_TYPE_STOCK_MSG, nullptr);
    DE_vSetTargetGetter(DE_TYPE_WEATHER_MSG, nullptr);
}

// The data-service manager's neighbours that the library itself provides: the demultiplexer
// (which also gives back the DSI status indications nobody takes) and the hardware-description
// read of the radio-hardware device. The MODULE adds its own release entry when it is first used,
// so that programs without MODULEs do not carry it.
void vInstallDataPeers()
{
    DATA_PEERS_STRUCT sPeers = {};
    RDS_vFillPeers(&sPeers);
    DEVICE_vFillPeers(&sPeers);
    DATA_vFillDsrlPeers(&sPeers);
    sPeers.bReadDiscoveryValue = KRA_bReadDiscoveryValue;
    DATA_vSetPeers(&sPeers);
}

// Iterator of the SRM list: asks each unit to release itself.
BOOLEAN bReleaseSrm(void* pvSrm, void* pvOperations)
{
    const auto* psOperations = static_cast<const KRA_SRM_OPERATIONS_STRUCT*>(pvOperations);
    if (psOperations->bPostRelease != nullptr)
    {
        (void)psOperations->bPostRelease(pvSrm);
    }
    return TRUE;
}

// Iterator of the SRM list: finds the first unit that matches both names.
struct FindSrm
{
    const KRA_SRM_OPERATIONS_STRUCT* psOperations; // the unit's compare
    const char* pacDriverName;                     // radio-hardware device name
    const char* pacSrmName;                        // unit name
    KRA_OBJECT hFound;                             // the unit found, or null
};
BOOLEAN bFindSrm(void* pvSrm, void* pvArg)
{
    auto* psFind = static_cast<FindSrm*>(pvArg);
    if (psFind->psOperations->bMatches(pvSrm, psFind->pacDriverName, psFind->pacSrmName) == TRUE)
    {
        psFind->hFound = pvSrm;
        return FALSE;
    }
    return TRUE;
}

// TRUE when the SRM list is missing or empty.
bool bSrmListDrained(const KRA_SINGLETON_STRUCT* psKra)
{
    if (psKra->hSrmList == OSAL_INVALID_OBJECT_HDL)
    {
        return true;
    }
    uint32_t un32Items = 0;
    return OSAL_eLinkedListItems(psKra->hSrmList, &un32Items) == OSAL_SUCCESS && un32Items == 0;
}

// Starts the data directory's configuration: the directory (made when missing), the configuration
// manager and the tag "KRA". Every failure is 10.
KRA_RETURN_CODE_ENUM eStartConfiguration(KRA_SINGLETON_STRUCT* psKra, BOOLEAN* pbNewConfig)
{
    uint8_t un8Attributes = 0;
    if (OSAL_bFileSystemGetFileAttributes(psKra->pacDataPath, &un8Attributes) != TRUE)
    {
        if (OSAL_bFileSystemMakeDir(psKra->pacDataPath) != TRUE)
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
    }
    else if ((un8Attributes & OSAL_FILE_ATTR_DIRECTORY) == 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (bStepFails(KRA_STEP_DATA_DIRECTORY))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (CM_eInitialize(KRA_CONFIG_FILE_NAME, psKra->pacDataPath, psKra->pacInitializerDirectory,
                       psKra->pacInitializerFile, pbNewConfig) != KRA_RETURN_CODE_SUCCESS)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    psKra->un32Started |= KRA_STARTED_CONFIG;
    if (bStepFails(KRA_STEP_CONFIG_MANAGER))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    if (TAG_eGet(KRA_CONFIG_TAG_NAME, CM_hRootTag(), &hTag, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == TAG_INVALID_OBJECT || bStepFails(KRA_STEP_CONFIG_TAG))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    psKra->hConfigTag = hTag;
    return KRA_RETURN_CODE_SUCCESS;
}

// The description side of the module's identifier types. The pool of a description belongs to
// its channel's cache and the identifier updates to the decoder's content monitor: neither
// exists without a decoder, so those slots stay empty.
void vCdoSetTypeId(char cType, CID_OBJECT hId)
{
    CDO_vSetTypeId(static_cast<uint8_t>(cType), hId);
}

char cCdoType(void* pvCdo)
{
    const CDO_TYPE_ENUM eType = CDO_eType(pvCdo);
    return eType == CDO_INVALID ? '\0' : static_cast<char>(eType);
}

BOOLEAN bCdoHasTypeData(void* pvCdo)
{
    return CDO_pvTypeData(pvCdo) != nullptr ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Records of the higher layers: what core and the module link call in the audio services and
// the data services. Each record is filled here, one provider per line in tag order, and
// registered; vClearServiceRecords forgets them all once the services have stopped.
// ---------------------------------------------------------------------------------------------

// What content descriptions call in the channel, the content monitor, the song tags, the art
// service and the report and sports types.
void vInstallCdoServices()
{
    static CDO_SERVICES_STRUCT sServices;
    sServices = {};
    SONG_TAG_vFillCdoServices(&sServices);
    CHANNEL_vFillCdoServices(&sServices);
    CME_vFillCdoServices(&sServices);
    ART_SERVICE_vFillCdoServices(&sServices);
    SPORTS_vFillCdoServices(&sServices);
    REPORT_vFillCdoServices(&sServices);
    CDO_vServicesSet(&sServices);
}

// What the radio's identifier types call in content descriptions and the content modules.
void vInstallContentServices()
{
    static VQR_CONTENT_SERVICES_STRUCT sServices;
    sServices = {};
    sServices.vCdoSetTypeId = vCdoSetTypeId;
    sServices.cCdoType = cCdoType;
    sServices.bCdoHasTypeData = bCdoHasTypeData;
    RADIO_vFillContentServices(&sServices);
    LEAGUE_vFillContentServices(&sServices);
    REPORT_vFillContentServices(&sServices);
    VQR_vContentServicesSet(&sServices);
}

// What global metadata calls in the library, the song tags, the markets, leagues and presets.
void vInstallGmdServices()
{
    static GMD_SERVICES_STRUCT sServices;
    sServices = {};
    sServices.hConfigTag = KRA_hConfigTag;
    SONG_TAG_vFillGmdServices(&sServices);
    PRESETS_vFillGmdServices(&sServices);
    LEAGUE_vFillGmdServices(&sServices);
    REPORT_vFillGmdServices(&sServices);
    GMD_vServicesSet(&sServices);
}

// What the first half of the audio services calls in the second half and in the art service.
void vInstallAudioSeams()
{
    static AUDIO_SEAMS_STRUCT sSeams;
    sSeams = {};
    CME_vFillAudioSeams(&sSeams);
    CME_vChannelWalkSet(CME_vDecoderChannelWalk);
    EPG_vFillAudioSeams(&sSeams);
    LEAGUE_vFillAudioSeams(&sSeams);
    SPORT_ZONE_vFillAudioSeams(&sSeams);
    REPORT_vFillAudioSeams(&sSeams);
    REPORT_NOW_vFillAudioSeams(&sSeams);
    GAME_ALERT_vFillAudioSeams(&sSeams);
    SEEK_vFillAudioSeams(&sSeams);
    ART_SERVICE_vFillAudioSeams(&sSeams);
    AUDIO_vSeamsSet(&sSeams);
    CCACHE_vSetInfoRequest(RADIO_bChannelInfoRequest);
}

// What the art service calls in the decoders, their channel caches, channels and categories.
void vInstallArtDecoderServices()
{
    static ART_DECODER_SERVICES_STRUCT sServices;
    sServices = {};
    ART_SERVICE_vFillDecoderServices(&sServices);
    ART_SERVICE_vDecoderServicesSet(&sServices);
}

// What the data services call in file delivery.
void vInstallRfd()
{
    static DATASERVICES_RFD_STRUCT sRfd;
    sRfd = {};
    RFDINT_vFillRfd(&sRfd);
    DATASERVICES_vSetRfd(&sRfd);
}

void vClearServiceRecords()
{
    DATASERVICES_vSetRfd(nullptr);
    ART_SERVICE_vDecoderServicesSet(nullptr);
    AUDIO_vSeamsSet(nullptr);
    CME_vChannelWalkSet(nullptr);
    CCACHE_vSetInfoRequest(nullptr);
    GMD_vServicesSet(nullptr);
    VQR_vContentServicesSet(nullptr);
    CDO_vServicesSet(nullptr);
}

// Starts content descriptions, content identifiers and the radio's identifier types.
bool bStartContent(KRA_SINGLETON_STRUCT* psKra)
{
    vInstallCdoServices();
    if (CDO_bInitialize() != TRUE)
    {
        return false;
    }
    psKra->un32Started |= KRA_STARTED_DESCRIPTIONS;
    CID_vProvideLeagueTeamType(&CID_LEAGUE_TEAM_ID_TYPE);
    CID_vProvideSongTagType(&CID_SONG_TAG_ID_TYPE);
    if (bStepFails(KRA_STEP_CONTENT_DESCRIPTIONS) || CID_bInitialize(psKra) != TRUE)
    {
        return false;
    }
    psKra->un32Started |= KRA_STARTED_IDENTIFIERS;
    if (bStepFails(KRA_STEP_CONTENT_IDENTIFIERS))
    {
        return false;
    }
    // The radio's identifier types, with the description services their start needs.
    vInstallContentServices();
    return RADIO_bRegisterCidTypes() == TRUE && !bStepFails(KRA_STEP_RADIO_TYPES);
}

} // namespace

// =============================================================================================
// Module units
// =============================================================================================

void KRA_vSetSrmOperations(const KRA_SRM_OPERATIONS_STRUCT* psOperations)
{
    gpsSrmOperations.store(psOperations);
}

// =============================================================================================
// The interface table
// =============================================================================================

const KRA_INTERFACE_STRUCT KRA = {KRA_pacGetVersion, KRA_eInitialize, KRA_eUninitialize, KRA_eSetOption};

const char* KRA_pacGetVersion(uint8_t* pun8Major, uint8_t* pun8Minor, uint8_t* pun8Revision)
{
    if (pun8Major != nullptr)
    {
        *pun8Major = KRA_VERSION_MAJOR;
    }
    if (pun8Minor != nullptr)
    {
        *pun8Minor = KRA_VERSION_MINOR;
    }
    if (pun8Revision != nullptr)
    {
        *pun8Revision = KRA_VERSION_REVISION;
    }
    return KRA_VERSION_TEXT;
}

KRA_RETURN_CODE_ENUM KRA_eInitialize(const char* pacDataDirectory, const char* pacInitializerFile,
                                     const char* pacInitializerDirectory, BOOLEAN* pbNewConfig)
{
    // 1. The singleton, with room for the three texts; it comes back locked by this task.
    const size_t tTexts =
        tTextBytes(pacDataDirectory) + tTextBytes(pacInitializerFile) + tTextBytes(pacInitializerDirectory);
    auto* psKra = static_cast<KRA_SINGLETON_STRUCT*>(KRAO_hCreate(
        KRA_OBJECT_NAME, sizeof(KRA_SINGLETON_STRUCT) + tTexts, KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (psKra == nullptr)
    {
        // A singleton that cannot be made is a lack of memory, not an earlier initialise.
        return KRA_RETURN_CODE_OUT_OF_MEMORY;
    }

    // 2. Install it unless one exists.
    KRA_RETURN_CODE_ENUM eInstall = KRA_RETURN_CODE_SUCCESS;
    {
        OSAL_CoreLock sCore;
        if (!sCore.bHeld())
        {
            eInstall = KRA_RETURN_CODE_ERROR;
        }
        else if (gpsSingleton.load() != nullptr)
        {
            eInstall = KRA_RETURN_CODE_ALREADY_INITIALIZED;
        }
        else
        {
            gpsSingleton.store(psKra);
        }
    }
    if (eInstall != KRA_RETURN_CODE_SUCCESS)
    {
        KRAO_vDestroy(psKra);
        return eInstall;
    }

    // 3. This task must hold the new singleton; otherwise something else took it over.
    if (KRAO_bLocked(psKra) != TRUE)
    {
        {
            OSAL_CoreLock sCore;
            gpsSingleton.store(nullptr);
        }
        KRAO_vDestroy(psKra);
        return KRA_RETURN_CODE_ERROR;
    }

    // 4. The protocol framework.
    if (STI_bInitialize() != TRUE)
    {
        return eFail(KRA_RETURN_CODE_ERROR);
    }
    psKra->un32Started |= KRA_STARTED_PROTOCOL;
    if (bStepFails(KRA_STEP_PROTOCOL_FRAMEWORK))
    {
        return eFail(KRA_RETURN_CODE_ERROR);
    }

    // 5. Fields; the texts follow the fixed part.
    psKra->un8Initialized = 0;
    psKra->hConfigTag = TAG_INVALID_OBJECT;
    psKra->un8Option0 = 0;
    psKra->un8Option1 = 0;
    char* pacCursor = reinterpret_cast<char*>(psKra + 1);

    // 6. The SRM list.
    if (OSAL_eLinkedListCreate(&psKra->hSrmList, KRA_SRM_LIST_NAME, n16CompareSrm, KRA_SRM_LIST_OPTIONS) !=
            OSAL_SUCCESS ||
        bStepFails(KRA_STEP_SRM_LIST))
    {
        return eFail(KRA_RETURN_CODE_OUT_OF_MEMORY);
    }

    // Result-list targets reach their types from the first service on.
    vInstallTargetTypes();

    // 7. The data-service manager with its task, handler and receiver position. Its table of
    // neighbours goes in first: the manager reads it from its first event on.
    vInstallDataPeers();
    psKra->psDsm = DATA_hInitialize(&psKra->hDsmEventHandler, &psKra->hDevice);
    if (psKra->psDsm == nullptr || bStepFails(KRA_STEP_DATA_SERVICE_MANAGER))
    {
        return eFail(KRA_RETURN_CODE_ERROR);
    }

    // 8. The initializer texts.
    psKra->pacInitializerFile = pacCopyText(&pacCursor, pacInitializerFile);
    psKra->pacInitializerDirectory = pacCopyText(&pacCursor, pacInitializerDirectory);

    // 9. The data directory with the configuration kept in it.
    if (pacDataDirectory != nullptr)
    {
        psKra->pacDataPath = pacCopyText(&pacCursor, pacDataDirectory);
        const KRA_RETURN_CODE_ENUM eConfig = eStartConfiguration(psKra, pbNewConfig);
        if (eConfig != KRA_RETURN_CODE_SUCCESS)
        {
            return eFail(eConfig);
        }
    }

    // 10.
    psKra->un8Initialized = 1;

    // 11. Content descriptions, content identifiers, the radio's identifier types.
    if (!bStartContent(psKra))
    {
        return eFail(KRA_RETURN_CODE_ERROR);
    }

    // 12. The markets kept in the configuration (a library without one runs on the built-in
    // and broadcast markets alone), then the song-tag service (none without a configuration to
    // keep its address in).
    (void)REPORT_bLoadMarkets();
    psKra->hSongTagService = SONG_TAG_hCreate(psKra->hConfigTag);
    vInstallGmdServices();
    vInstallAudioSeams();
    vInstallArtDecoderServices();
    vInstallRfd();

    // 13.
    KRAO_vUnlock(psKra);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM KRA_eUninitialize(void)
{
    // 1. Ask every module unit to release itself.
    {
        SingletonLock sLock;
        const KRA_SRM_OPERATIONS_STRUCT* psOperations = gpsSrmOperations.load();
        if (sLock.ps() != nullptr && sLock.ps()->hSrmList != OSAL_INVALID_OBJECT_HDL &&
            psOperations != nullptr)
        {
            (void)OSAL_eLinkedListIterate(sLock.ps()->hSrmList, bReleaseSrm,
                                          const_cast<KRA_SRM_OPERATIONS_STRUCT*>(psOperations));
        }
    }

    // 2. Wait for the list to drain; the lock is kept once it has.
    KRA_SINGLETON_STRUCT* psKra = nullptr;
    for (uint32_t un32Round = 0; un32Round < KRA_SRM_DRAIN_ROUNDS && psKra == nullptr; ++un32Round)
    {
        KRA_SINGLETON_STRUCT* psCandidate = psValidSingleton();
        if (psCandidate == nullptr || KRAO_bLock(psCandidate, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            return KRA_RETURN_CODE_NOT_INITIALIZED;
        }
        if (bSrmListDrained(psCandidate))
        {
            psKra = psCandidate;
            break;
        }
        KRAO_vUnlock(psCandidate);
        (void)OSAL_eTaskDelay(KRA_SRM_DRAIN_INTERVAL_MS);
    }
    if (psKra == nullptr)
    {
        return KRA_RETURN_CODE_STILL_IN_USE;
    }

    // 3. Stop the services.
    if ((psKra->un32Started & KRA_STARTED_DESCRIPTIONS) != 0)
    {
        CDO_vUninitialize();
    }
    if ((psKra->un32Started & KRA_STARTED_IDENTIFIERS) != 0)
    {
        CID_vUninitialize();
    }
    vClearServiceRecords();
    if ((psKra->un32Started & KRA_STARTED_CONFIG) != 0)
    {
        (void)CM_eUninitialize();
    }
    psKra->un8Initialized = 0;
    psKra->hConfigTag = TAG_INVALID_OBJECT;
    if (psKra->hSrmList != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eLinkedListDelete(psKra->hSrmList);
        psKra->hSrmList = OSAL_INVALID_OBJECT_HDL;
    }
    SONG_TAG_vDestroy(psKra->hSongTagService);
    psKra->hSongTagService = KRA_INVALID_OBJECT;
    if (psKra->psDsm != nullptr)
    {
        DATA_vUninitialize(psKra->psDsm);
    }
    LOCALIZATION_vUninitialize();
    psKra->psDsm = nullptr;
    psKra->hDsmEventHandler = KRA_INVALID_OBJECT;
    psKra->hDevice = KRA_INVALID_OBJECT;
    if ((psKra->un32Started & KRA_STARTED_PROTOCOL) != 0)
    {
        STI_vUninitialize();
    }
    psKra->un32Started = 0;

    // 4. Forget and destroy the singleton; let the stopped tasks end.
    {
        OSAL_CoreLock sCore;
        gpsSingleton.store(nullptr);
    }
    KRAO_vDestroy(psKra);
    (void)OSAL_eTaskDelay(KRA_UNINITIALIZE_SETTLE_MS);
    // The manager's neighbours go last: "DSM" may still give back what its queued events carried
    // while it ends, and it does so through this table.
    DATA_vSetPeers(nullptr);
    vClearTargetTypes();
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM KRA_eSetOption(uint32_t un32Option, ...)
{
    va_list tArgs;
    va_start(tArgs, un32Option);
    const int iValue = va_arg(tArgs, int);
    va_end(tArgs);

    SingletonLock sLock;
    if (sLock.ps() == nullptr || sLock.ps()->un8Initialized != 1)
    {
        return KRA_RETURN_CODE_NOT_INITIALIZED;
    }
    if (un32Option > KRA_OPTION_MAX)
    {
        return KRA_RETURN_CODE_INVALID_OPTION;
    }
    if (iValue != 0 && iValue != 1)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint8_t& un8Option = (un32Option == KRA_OPTION_0) ? sLock.ps()->un8Option0 : sLock.ps()->un8Option1;
    un8Option = static_cast<uint8_t>(iValue);
    return KRA_RETURN_CODE_SUCCESS;
}

// =============================================================================================
// Library-internal accessors
// =============================================================================================

BOOLEAN KRA_bIsInitialized(void)
{
    SingletonLock sLock;
    return (sLock.ps() != nullptr && sLock.ps()->un8Initialized == 1) ? TRUE : FALSE;
}

BOOLEAN KRA_bGetOption(uint32_t un32Option, uint8_t* pun8Value)
{
    if (pun8Value == nullptr || un32Option > KRA_OPTION_MAX)
    {
        return FALSE;
    }
    SingletonLock sLock;
    if (sLock.ps() == nullptr)
    {
        return FALSE;
    }
    *pun8Value = (un32Option == KRA_OPTION_0) ? sLock.ps()->un8Option0 : sLock.ps()->un8Option1;
    return TRUE;
}

BOOLEAN KRA_bLock(void)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    return psKra != nullptr ? KRAO_bLock(psKra, KRAO_LOCK_WAIT_FOREVER) : FALSE;
}

void KRA_vUnlock(void)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    if (psKra != nullptr)
    {
        KRAO_vUnlock(psKra);
    }
}

BOOLEAN KRA_bAddSrm(KRA_OBJECT hSrm)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    if (hSrm == KRA_INVALID_OBJECT || psKra == nullptr || psKra->hSrmList == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    return OSAL_eLinkedListAdd(psKra->hSrmList, &hEntry, hSrm) == OSAL_SUCCESS ? TRUE : FALSE;
}

BOOLEAN KRA_bRemoveSrm(KRA_OBJECT hSrm)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    if (hSrm == KRA_INVALID_OBJECT || psKra == nullptr || psKra->hSrmList == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListSearch(psKra->hSrmList, &hEntry, hSrm) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    return OSAL_eLinkedListRemove(hEntry) == OSAL_SUCCESS ? TRUE : FALSE;
}

KRA_OBJECT KRA_hFindSrm(const char* pacDriverName, const char* pacSrmName)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    const KRA_SRM_OPERATIONS_STRUCT* psOperations = gpsSrmOperations.load();
    if (pacDriverName == nullptr || pacSrmName == nullptr || psKra == nullptr ||
        psKra->hSrmList == OSAL_INVALID_OBJECT_HDL || psOperations == nullptr ||
        psOperations->bMatches == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    FindSrm sFind = {psOperations, pacDriverName, pacSrmName, KRA_INVALID_OBJECT};
    (void)OSAL_eLinkedListIterate(psKra->hSrmList, bFindSrm, &sFind);
    return sFind.hFound;
}

BOOLEAN KRA_bReadDiscoveryValue(OSAL_FILE_OBJECT hFile)
{
    uint8_t un8Value = 0;
    if (hFile == nullptr || OSAL_iIoctl(hFile, KRA_DISCOVERY_IOCTL, &un8Value) != 0)
    {
        return FALSE;
    }
    SingletonLock sLock;
    if (sLock.ps() == nullptr)
    {
        return FALSE;
    }
    if (sLock.ps()->un8DiscoveryFlag == 0)
    {
        sLock.ps()->un8DiscoveryValue = un8Value;
        sLock.ps()->un8DiscoveryFlag = 1;
    }
    return TRUE;
}

BOOLEAN KRA_bGetDiscoveryValue(uint8_t* pun8Value)
{
    if (pun8Value == nullptr)
    {
        return FALSE;
    }
    SingletonLock sLock;
    if (sLock.ps() == nullptr || sLock.ps()->un8DiscoveryFlag != 1)
    {
        return FALSE;
    }
    *pun8Value = sLock.ps()->un8DiscoveryValue;
    return TRUE;
}

void* KRA_hCallDsmLocked(void* (*tnFunction)(DATA_ROOT_STRUCT* psManager, void* pvArgument), void* pvArgument)
{
    if (tnFunction == nullptr || KRA_bIsInitialized() != TRUE)
    {
        return nullptr;
    }
    DATA_ROOT_STRUCT* psDsm = KRA_hDsm();
    if (psDsm == nullptr || KRAO_bLock(psDsm, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return nullptr;
    }
    void* pvResult = tnFunction(psDsm, pvArgument);
    KRAO_vUnlock(psDsm);
    return pvResult;
}

KRAE_EVENT_STRUCT* KRA_hAllocateDsmEvent(uint32_t un32Type, void** ppvPayload, uint32_t un32Flags)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    if (psKra == nullptr || psKra->hDsmEventHandler == KRA_INVALID_OBJECT)
    {
        return nullptr;
    }
    return KRAE_hAllocateEvent(psKra->hDsmEventHandler, un32Type, ppvPayload, un32Flags);
}

KRA_OBJECT KRA_hDevice(void)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    return psKra != nullptr ? psKra->hDevice : KRA_INVALID_OBJECT;
}

DATA_ROOT_STRUCT* KRA_hDsm(void)
{
    KRA_SINGLETON_STRUCT* psKra = psValidSingleton();
    if (psKra == nullptr || psKra->psDsm == nullptr || KRAO_bValid(psKra->psDsm) != TRUE)
    {
        return nullptr;
    }
    return psKra->psDsm;
}

const char* KRA_pacDataPath(void)
{
    SingletonLock sLock;
    return (sLock.ps() != nullptr && sLock.ps()->un8Initialized == 1) ? sLock.ps()->pacDataPath : nullptr;
}

TAG_OBJECT KRA_hConfigTag(void)
{
    SingletonLock sLock;
    return (sLock.ps() != nullptr && sLock.ps()->un8Initialized == 1) ? sLock.ps()->hConfigTag
                                                                      : TAG_INVALID_OBJECT;
}

KRA_OBJECT KRA_hSongTagService(void)
{
    SingletonLock sLock;
    return (sLock.ps() != nullptr && sLock.ps()->un8Initialized == 1) ? sLock.ps()->hSongTagService
                                                                      : KRA_INVALID_OBJECT;
}

KRA_VERSION_COMPARE_ENUM KRA_eCompareVersions(uint8_t un8Bits, uint32_t un32First, uint32_t un32Second,
                                              uint8_t* pun8TopBitDiffers)
{
    if (un8Bits == 0 || un8Bits > KRA_VERSION_MAX_BITS)
    {
        return KRA_VERSION_INVALID_WIDTH;
    }
    if (pun8TopBitDiffers != nullptr)
    {
        const uint32_t un32TopBit = 1u << (un8Bits - 1u);
        *pun8TopBitDiffers = ((un32First ^ un32Second) & un32TopBit) != 0 ? 1 : 0;
    }
    if (un32First > un32Second)
    {
        return KRA_VERSION_FIRST_GREATER;
    }
    return un32First == un32Second ? KRA_VERSION_EQUAL : KRA_VERSION_SECOND_GREATER;
}

// =============================================================================================
// Test support
// =============================================================================================

void KRA_vFailStepForTest(KRA_STEP_ENUM eStep)
{
    gun32FailStep.store(static_cast<uint32_t>(eStep));
}
