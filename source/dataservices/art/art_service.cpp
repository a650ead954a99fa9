// The art service's registration, product states and database checks and builders.
#include "dataservices/art/art_service.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kra.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "data/dsm.h"
#include "dataservices/art/artobj.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"

namespace
{

constexpr char kServiceName[] = "Art Service";                 // registered service name
constexpr char kFilePathName[] = "Art Service:FilePath";       // allocation of the art directory
constexpr char kEphemeralName[] = "Art Service:EphemeralPath"; // allocation of the ephemeral path
constexpr char kArtSubdirectory[] = "channelart/";             // art directory below the data path
constexpr char kDbInfoQuery[] = "select * from db_info;";      // the row both checks read

// The products: album art may enable mask bit 0x1, channel art bit 0x2.
constexpr DATA_PRODUCT_STRUCT kProducts[] = {
    {ART_PRODUCT_ALBUM, 0x1},
    {ART_PRODUCT_CHANNEL, 0x2},
};

// Allowed transitions, one row per old state, one bit per new state (1 << new).
constexpr uint8_t kTransitions[] = {
    0x1E, // 0 enabled: to 1, 2, 3, 4
    0x1C, // 1 not available: to 2, 3, 4
    0x1A, // 2 ready: to 1, 3, 4
    0x16, // 3 pending: to 1, 2, 4
    0x01, // 4 disabled: to 0
};

// The albumart.db build, run word for word in one transaction.
constexpr char kCreateAlbumAssoc[] = "create table image_assoc ( serviceId smallint, imageId smallint, "
                                     "typeMask tinyint, primary key (serviceId) ); ";
constexpr char kCreateAlbumAttrib[] =
    "create table image_attrib ( imageId smallint, imageVersion smallint, primary key (imageId) ); ";
constexpr char kCopyAlbumAssoc[] = "insert into image_assoc select * from ref.image_assoc;";
constexpr char kCopyAlbumAttrib[] = "insert into image_attrib select * from ref.image_attrib;";
constexpr char kCreateAlbumDbInfo[] =
    "create table db_info( dbVer tinyint, DSI smallint, dataContentVer smallint ); ";
constexpr const char* kAlbumBuild[] = {kCreateAlbumAssoc, kCreateAlbumAttrib, kCopyAlbumAssoc,
                                       kCopyAlbumAttrib, kCreateAlbumDbInfo};
constexpr char kAlbumDbInfoFormat[] =
    "insert into db_info ( dbVer, DSI, dataContentVer ) values ( %s, %3u, 1 ); "; // version, DSI
constexpr char kAlbumDbVersionText[] = "1"; // the version as the insert writes it
constexpr size_t kSqlTextSize = 257;        // the service's statement buffer

// What a db_info check reads from the first row.
typedef struct
{
    BOOLEAN bRead;            // a row came
    int32_t n32Version;       // dbVer (converted from its text like the file writes it)
    int32_t n32Dsi;           // DSI
    uint8_t aun8Available[3]; // channelart.db's availability flags
    uint32_t un32Columns;     // the row's column count
} DB_INFO_STRUCT;

int32_t n32Cell(const SQL_COLUMN_STRUCT& rCell)
{
    if (rCell.eType == SQL_COLUMN_TEXT && rCell.uValue.pacText != nullptr)
    {
        return static_cast<int32_t>(std::atoi(rCell.uValue.pacText));
    }
    return rCell.eType == SQL_COLUMN_INTEGER ? static_cast<int32_t>(rCell.n64Value) : -1;
}

BOOLEAN bDbInfoRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    DB_INFO_STRUCT* psInfo = static_cast<DB_INFO_STRUCT*>(pvUserData);
    psInfo->un32Columns = un32Columns;
    if (un32Columns >= 2)
    {
        psInfo->bRead = TRUE;
        psInfo->n32Version = n32Cell(psColumns[0]);
        psInfo->n32Dsi = n32Cell(psColumns[1]);
        for (uint32_t i = 0; i < 3 && i + 2 < un32Columns; ++i)
        {
            psInfo->aun8Available[i] = static_cast<uint8_t>(n32Cell(psColumns[i + 2]));
        }
    }
    return FALSE; // the first row is the one that counts
}

BOOLEAN bReadDbInfo(SQL_OBJECT hSql, DB_INFO_STRUCT* psInfo)
{
    *psInfo = DB_INFO_STRUCT{};
    return hSql != nullptr && SQL_bQuery(hSql, kDbInfoQuery, bDbInfoRow, psInfo) == TRUE &&
                   psInfo->bRead == TRUE
               ? TRUE
               : FALSE;
}

BOOLEAN bCheckDbInfo(SQL_OBJECT hSql, int32_t n32Version, uint16_t un16Dsi)
{
    DB_INFO_STRUCT sInfo;
    return bReadDbInfo(hSql, &sInfo) == TRUE && sInfo.n32Version == n32Version && sInfo.n32Dsi == un16Dsi
               ? TRUE
               : FALSE;
}

// A copy of the parts in one allocation of the given name.
char* pacJoin(const char* pacName, const char* pacA, const char* pacB, const char* pacC)
{
    const size_t tBytes = std::strlen(pacA) + std::strlen(pacB) + std::strlen(pacC) + 1;
    char* pacPath = static_cast<char*>(OSAL_pvMemoryAllocate(pacName, tBytes, FALSE));
    if (pacPath != nullptr)
    {
        (void)std::snprintf(pacPath, tBytes, "%s%s%s", pacA, pacB, pacC);
    }
    return pacPath;
}

} // namespace

BOOLEAN ART_SERVICE_bStartArgumentsValid(uint16_t un16Options, uint32_t un32PathFlags,
                                         const char* pacFilePath, const char* pacEphemeralPath)
{
    if (un16Options == 0 ||
        ((un16Options & ART_OPTION_SECONDARY) != 0 && (un16Options & ART_OPTION_PRIMARY) == 0) ||
        (un32PathFlags & ~ART_PATH_ALL) != 0)
    {
        return FALSE;
    }
    const auto bGiven = [](const char* pacPath) { return pacPath != nullptr && pacPath[0] != '\0'; };
    if ((un32PathFlags & ART_PATH_FILE) != 0 && !bGiven(pacFilePath))
    {
        return FALSE;
    }
    if ((un32PathFlags & ART_PATH_EPHEMERAL) != 0 && !bGiven(pacEphemeralPath))
    {
        return FALSE;
    }
    return TRUE;
}

BOOLEAN ART_SERVICE_bFillRegistration(DATA_REGISTRATION_STRUCT* psRecord, const char* pacDeviceName,
                                      uint32_t un32PrivateSize, DATA_EVENT_CALLBACK vCallback)
{
    if (DATA_hInitRegistration(psRecord) == nullptr)
    {
        return FALSE;
    }
    psRecord->pacDeviceName = pacDeviceName;
    psRecord->pacServiceName = kServiceName;
    psRecord->un32PrivateSize = un32PrivateSize;
    psRecord->bReadDiscovery = 1;
    psRecord->tDsi = ART_SERVICE_NO_OWN_DSI;
    psRecord->bNeedsTime = 0;
    psRecord->un32EventMask = ART_SERVICE_EVENT_MASK;
    psRecord->vEventCallback = vCallback;
    psRecord->bPrefixDsi = 1;
    psRecord->pasProducts = kProducts;
    psRecord->un8NumProducts = static_cast<uint8_t>(sizeof(kProducts) / sizeof(kProducts[0]));
    psRecord->bProductDsi = ART_SERVICE_bProductDsi;
    psRecord->eProductState = ART_SERVICE_eProductState;
    return TRUE;
}

BOOLEAN ART_SERVICE_bProductDsi(uint32_t un32ProductId, uint32_t, DATA_DSI_INFO_STRUCT* psDsi)
{
    if (psDsi == nullptr || (un32ProductId != ART_PRODUCT_ALBUM && un32ProductId != ART_PRODUCT_CHANNEL))
    {
        return FALSE;
    }
    psDsi->un16Dsi = un32ProductId == ART_PRODUCT_ALBUM ? ART_DSI_ALBUM : ART_DSI_CHANNEL;
    psDsi->un32AuBufferSize = ART_AU_BUFFER_SIZE;
    psDsi->bAllDmis = 1;
    return TRUE;
}

uint32_t ART_SERVICE_eProductState(DATA_SERVICE_OBJECT, uint32_t, uint16_t, uint32_t un32DsiState,
                                   const uint16_t*, uint8_t)
{
    switch (un32DsiState)
    {
    case DATA_STATE_INITIAL:
        return ART_PRODUCT_STATE_ENABLED;
    case DATA_STATE_PENDING:
        return ART_PRODUCT_STATE_PENDING;
    case DATA_STATE_READY:
        return ART_PRODUCT_STATE_READY;
    case DATA_STATE_STOPPED:
        return ART_PRODUCT_STATE_DISABLED;
    default: // unavailable, available and anything else
        return ART_PRODUCT_STATE_NOT_AVAILABLE;
    }
}

BOOLEAN ART_SERVICE_bTransitionAllowed(uint32_t un32Old, uint32_t un32New)
{
    if (un32Old >= sizeof(kTransitions) || un32New > ART_PRODUCT_STATE_DISABLED)
    {
        return FALSE;
    }
    return (kTransitions[un32Old] & (1u << un32New)) != 0 ? TRUE : FALSE;
}

char* ART_SERVICE_pacArtDirectory(const char* pacFilePath)
{
    if (pacFilePath != nullptr && pacFilePath[0] != '\0')
    {
        return pacJoin(kFilePathName, pacFilePath, "/", "");
    }
    const char* pacData = KRA_pacDataPath();
    return pacData == nullptr ? nullptr : pacJoin(kFilePathName, pacData, "/", kArtSubdirectory);
}

char* ART_SERVICE_pacEphemeralPath(const char* pacPath)
{
    if (pacPath == nullptr || pacPath[0] == '\0')
    {
        return nullptr;
    }
    const char cLast = pacPath[std::strlen(pacPath) - 1];
    return pacJoin(kEphemeralName, pacPath, cLast == '/' || cLast == '\\' ? "" : "/", "");
}

BOOLEAN ART_SERVICE_bCheckChannelDb(SQL_OBJECT hSql, void*)
{
    return bCheckDbInfo(hSql, ART_CHANNEL_DB_VERSION, ART_DSI_CHANNEL);
}

BOOLEAN ART_SERVICE_bCheckAlbumDb(SQL_OBJECT hSql, void*)
{
    return bCheckDbInfo(hSql, ART_ALBUM_DB_VERSION, ART_DSI_ALBUM);
}

BOOLEAN ART_SERVICE_bBuildAlbumDb(SQL_OBJECT hSql, void* pvArgument)
{
    ART_ALBUM_BUILD_STRUCT* psBuild = static_cast<ART_ALBUM_BUILD_STRUCT*>(pvArgument);
    if (hSql == nullptr || psBuild == nullptr)
    {
        return FALSE;
    }
    psBuild->eAttachResult = SQL_RESULT_OK;
    if (SQL_bAttach(hSql, psBuild->pacRefPath, ART_REF_ALIAS, &psBuild->eAttachResult) != TRUE)
    {
        return FALSE;
    }
    BOOLEAN bOk = SQL_bStartTransaction(hSql);
    if (bOk == TRUE)
    {
        for (const char* pacSql : kAlbumBuild)
        {
            if (SQL_bExecuteCommand(hSql, pacSql) != TRUE)
            {
                bOk = FALSE;
                break;
            }
        }
        char acSql[kSqlTextSize];
        (void)std::snprintf(acSql, sizeof(acSql), kAlbumDbInfoFormat, kAlbumDbVersionText,
                            static_cast<unsigned>(ART_DSI_ALBUM));
        if (bOk == TRUE && SQL_bExecuteCommand(hSql, acSql) != TRUE)
        {
            bOk = FALSE;
        }
        if (SQL_bEndTransaction(hSql) != TRUE)
        {
            bOk = FALSE;
        }
    }
    SQL_vDetach(hSql, ART_REF_ALIAS);
    return bOk;
}

BOOLEAN ART_SERVICE_bReadAvailability(SQL_OBJECT hSql, uint8_t aun8Available[3])
{
    DB_INFO_STRUCT sInfo;
    if (aun8Available == nullptr || bReadDbInfo(hSql, &sInfo) != TRUE || sInfo.un32Columns < 5)
    {
        return FALSE;
    }
    std::memcpy(aun8Available, sInfo.aun8Available, sizeof(sInfo.aun8Available));
    return TRUE;
}

KRA_RETURN_CODE_ENUM ART_SERVICE_eWithArtObject(ART_OBJECT hArt, ART_SERVICE_ART_FUNCTION vFunction,
                                                void* pvArgument)
{
    if (vFunction == nullptr || hArt == nullptr || KRAO_bLock(hArt, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    vFunction(hArt, ARTOBJ_un16UpdateMask(hArt), pvArgument);
    KRAO_vUnlock(hArt);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM ART_SERVICE_eArtImage(ART_OBJECT hArt, uint8_t un8ImageType, IMAGE_OBJECT* phImage,
                                           uint8_t* pbDefault)
{
    if (phImage == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *phImage = ARTOBJ_hImage(hArt, un8ImageType);
    if (*phImage == nullptr)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    if (pbDefault == nullptr)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    IMAGE_PROPERTY_VALUE_STRUCT sId{};
    const KRA_RETURN_CODE_ENUM eResult =
        IMAGE_eGetInternalProperty(*phImage, IMAGE_PROPERTY_INTERNAL_ID, &sId);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pbDefault = sId.uValue.un32Value == 0 ? 1 : 0;
    }
    return eResult;
}

namespace
{

// Set while a decoder holds the art service, so that only the first "gone" asks the manager to
// let go of the decoder.
std::atomic<bool> gbDecoderHoldsService{false};

// What the walk over a kind-6 update list refreshes.
typedef struct
{
    const ART_DECODER_SERVICES_STRUCT* psCalls; // the installed calls into the audio services
    KRA_OBJECT hCCache;                         // the decoder's channel cache
    uint32_t un32SubKind;                       // ART_SERVICE_CHANGED_ENUM
} UPDATE_WALK_STRUCT;

BOOLEAN bRefreshListed(void* pvData, void* pvArg)
{
    const ART_SERVICE_UPDATE_ENTRY_STRUCT* psEntry =
        static_cast<const ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pvData);
    const UPDATE_WALK_STRUCT* psWalk = static_cast<const UPDATE_WALK_STRUCT*>(pvArg);
    if (psEntry == nullptr || psWalk->hCCache == nullptr)
    {
        return TRUE;
    }
    if (psWalk->un32SubKind == ART_SERVICE_CHANGED_CATEGORIES)
    {
        KRA_OBJECT hCategory = psWalk->psCalls->hCategory(psWalk->hCCache, psEntry->un16Source);
        if (hCategory != nullptr)
        {
            psWalk->psCalls->vUpdateCategoryArt(hCategory, TRUE);
        }
        return TRUE;
    }
    KRA_OBJECT hChannel = psWalk->psCalls->hChannel(psWalk->hCCache, psEntry->un16Source);
    if (hChannel != nullptr)
    {
        if (psWalk->un32SubKind == ART_SERVICE_CHANGED_ALBUM)
        {
            psWalk->psCalls->vUpdateContentArt(hChannel);
        }
        else
        {
            psWalk->psCalls->vUpdateChannelArt(hChannel, TRUE);
        }
    }
    return TRUE;
}

void vFreeUpdateEntry(void* pvData)
{
    OSAL_vLinkedListMemoryFree(pvData);
}

} // namespace

void ART_SERVICE_vFreeUpdateList(OSAL_LL_OBJECT hList)
{
    if (hList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(hList, vFreeUpdateEntry);
        (void)OSAL_eLinkedListDelete(hList);
    }
}

void ART_SERVICE_vDecoderEvent(KRA_OBJECT hDecoder, ART_SERVICE_DECODER_EVENT_STRUCT* psEvent)
{
    if (psEvent == nullptr)
    {
        return;
    }
    const ART_DECODER_SERVICES_STRUCT* psCalls = ART_SERVICE_psDecoderServices();
    KRA_OBJECT hCCache = psCalls->hCCache(hDecoder);
    switch (psEvent->eKind)
    {
    case ART_SERVICE_EVENT_AVAILABLE:
        psCalls->vSetArtService(hCCache, psEvent->hService, ART_SERVICE_SCOPE_ALL);
        gbDecoderHoldsService.store(true);
        break;
    case ART_SERVICE_EVENT_GONE:
        psCalls->vSetArtService(hCCache, nullptr, ART_SERVICE_SCOPE_ALL);
        if (gbDecoderHoldsService.load() &&
            DATA_bPostServiceRequest(psEvent->hService, DATA_REQ_REMOVE_DECODER, hDecoder) == TRUE)
        {
            gbDecoderHoldsService.store(false);
        }
        break;
    case ART_SERVICE_EVENT_ALBUM_READY:
    case ART_SERVICE_EVENT_ALBUM_GONE:
        psCalls->vSetArtService(hCCache, psEvent->hService, ART_SERVICE_SCOPE_ALBUM);
        break;
    case ART_SERVICE_EVENT_CHANNEL_READY:
    case ART_SERVICE_EVENT_CHANNEL_GONE:
        psCalls->vSetArtService(hCCache, psEvent->hService, ART_SERVICE_SCOPE_CHANNEL);
        break;
    case ART_SERVICE_EVENT_CHANGED:
    {
        UPDATE_WALK_STRUCT sWalk{psCalls, hCCache, psEvent->un32SubKind};
        if (psEvent->hUpdateList != nullptr)
        {
            (void)OSAL_eLinkedListIterate(psEvent->hUpdateList, bRefreshListed, &sWalk);
        }
        break;
    }
    default:
        break;
    }
    // The list is the receiver's whatever the kind.
    ART_SERVICE_vFreeUpdateList(psEvent->hUpdateList);
    psEvent->hUpdateList = nullptr;
}
