// The art service's registration, product states and database checks and builders.
#include "dataservices/art/art_service.h"

#include "dataservices/art/art_private.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kra.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "data/dbutil.h"
#include "data/dsm.h"
#include "dataservices/art/artobj.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"

namespace
{

// Both the registration record and the allocation names below use this text as their prefix, but
// only this constant reaches the data manager, through ART_SERVICE_bFillRegistration.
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
// The prefix "ref." has to agree with ART_REF_ALIAS, the alias under which
// ART_SERVICE_bBuildAlbumDb attaches the reference database. The "select *" copies by position, so
// the column order of the tables created above must match that of the reference tables.
constexpr char kCopyAlbumAssoc[] = "insert into image_assoc select * from ref.image_assoc;";
constexpr char kCopyAlbumAttrib[] = "insert into image_attrib select * from ref.image_attrib;";
constexpr char kCreateAlbumDbInfo[] =
    "create table db_info( dbVer tinyint, DSI smallint, dataContentVer smallint ); ";
// The order matters: each table is created before the insert that fills it. The db_info table
// comes last because its one row is written afterwards from kAlbumDbInfoFormat, which needs
// formatting and so cannot stand in this list.
constexpr const char* kAlbumBuild[] = {kCreateAlbumAssoc, kCreateAlbumAttrib, kCopyAlbumAssoc,
                                       kCopyAlbumAttrib, kCreateAlbumDbInfo};
// The version goes in as text and the DSI is padded to at least three characters, which changes
// nothing in SQL. The row has three columns, so it passes the two-column minimum of bDbInfoRow but
// not the five columns that ART_SERVICE_bReadAvailability asks for.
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

// Accepts a number stored either as text or as an integer, since the column may hold either. Text
// goes through atoi, so "1" gives 1 and text without leading digits gives 0. A null text pointer
// or another column type gives -1, which cannot equal a 16-bit DSI.
int32_t n32Cell(const SQL_COLUMN_STRUCT& rCell)
{
    if (rCell.eType == SQL_COLUMN_TEXT && rCell.uValue.pacText != nullptr)
    {
        return static_cast<int32_t>(std::atoi(rCell.uValue.pacText));
    }
    return rCell.eType == SQL_COLUMN_INTEGER ? static_cast<int32_t>(rCell.n64Value) : -1;
}

// Row callback of bReadDbInfo. The columns are taken by position: version, DSI, then up to three
// flags. A row with fewer than two columns leaves bRead unset, so the reader treats it like an
// empty table.
BOOLEAN bDbInfoRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    DB_INFO_STRUCT* psInfo = static_cast<DB_INFO_STRUCT*>(pvUserData);
    psInfo->un32Columns = un32Columns;
    if (un32Columns >= 2)
    {
        psInfo->bRead = TRUE;
        psInfo->n32Version = n32Cell(psColumns[0]);
        psInfo->n32Dsi = n32Cell(psColumns[1]);
        // The second bound stops the copy at the end of the row. With five columns, i runs over 0,
        // 1 and 2 and reads columns 2 to 4. With the three columns of albumart.db only slot 0 is
        // filled, and what lands there is dataContentVer, not a flag.
        for (uint32_t i = 0; i < 3 && i + 2 < un32Columns; ++i)
        {
            // A cell that n32Cell cannot read yields -1, which this narrowing stores as 255.
            psInfo->aun8Available[i] = static_cast<uint8_t>(n32Cell(psColumns[i + 2]));
        }
    }
    return FALSE; // the first row is the one that counts
}

// The structure is cleared before the query, so the caller finds no stale values even on failure.
// A query that succeeds on an empty table still gives FALSE, because only the row callback sets
// bRead.
BOOLEAN bReadDbInfo(SQL_OBJECT hSql, DB_INFO_STRUCT* psInfo)
{
    *psInfo = DB_INFO_STRUCT{};
    return hSql != nullptr && SQL_bQuery(hSql, kDbInfoQuery, bDbInfoRow, psInfo) == TRUE &&
                   psInfo->bRead == TRUE
               ? TRUE
               : FALSE;
}

// Shared test of both databases: a row must exist, and its version and DSI must both match. The
// DSI widens to int for the comparison, so values up to 65535 compare correctly with the signed
// field.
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
    // The size is the three lengths plus the terminator, so the formatted text fits exactly. For
    // "/data", "/" and "channelart/" that is 5 + 1 + 11 + 1 = 18 bytes.
    const size_t tBytes = std::strlen(pacA) + std::strlen(pacB) + std::strlen(pacC) + 1;
    char* pacPath = static_cast<char*>(OSAL_pvMemoryAllocate(pacName, tBytes, FALSE));
    if (pacPath != nullptr)
    {
        (void)std::snprintf(pacPath, tBytes, "%s%s%s", pacA, pacB, pacC);
    }
    // Null when the allocation failed. Otherwise the caller owns the text and gives it back with
    // OSAL_vMemoryFree, not with KRAO_vDestroy as for the database paths.
    return pacPath;
}

} // namespace

// Decides on the arguments alone, before ART_SERVICE_hStart has created anything that would need
// undoing. A path is looked at only when its flag is set; a path passed without its flag is
// neither checked here nor copied by the start.
BOOLEAN ART_SERVICE_bStartArgumentsValid(uint16_t un16Options, uint32_t un32PathFlags,
                                         const char* pacFilePath, const char* pacEphemeralPath)
{
    // At least one option is needed, the secondary option is accepted only together with the
    // primary one, and a path flag outside ART_PATH_ALL is refused instead of ignored.
    if (un16Options == 0 ||
        ((un16Options & ART_OPTION_SECONDARY) != 0 && (un16Options & ART_OPTION_PRIMARY) == 0) ||
        (un32PathFlags & ~ART_PATH_ALL) != 0)
    {
        return FALSE;
    }
    // An empty string counts as no path, so setting a flag and passing "" fails just like passing
    // null.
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

// Writes the record that DATA_hCreateService reads. The device name is stored as a pointer, not
// copied, so it has to stay valid while the record is in use; the product table and the service
// name are static and outlive it.
BOOLEAN ART_SERVICE_bFillRegistration(DATA_REGISTRATION_STRUCT* psRecord, const char* pacDeviceName,
                                      uint32_t un32PrivateSize, DATA_EVENT_CALLBACK vCallback)
{
    // The initialization must come first, because the assignments below then replace selected
    // fields of an initialized record.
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
    // This pointer is more than the event entry: ART_SERVICE_psService later recognizes an art
    // service by finding ART_SERVICE_bEventCallback here.
    psRecord->vEventCallback = vCallback;
    psRecord->bPrefixDsi = 1;
    psRecord->pasProducts = kProducts;
    // Derived from the table, so a product added to kProducts is counted without a change here.
    // Its own cases in ART_SERVICE_bProductDsi and un32ProductChange would still be needed.
    psRecord->un8NumProducts = static_cast<uint8_t>(sizeof(kProducts) / sizeof(kProducts[0]));
    psRecord->bProductDsi = ART_SERVICE_bProductDsi;
    psRecord->eProductState = ART_SERVICE_eProductState;
    return TRUE;
}

// The second parameter is ignored, so the answer depends on the product alone. For an unknown
// product or a null output nothing is written. Both products share the same buffer size, and only
// the DSI differs.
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

// The product state follows from the DSI's state alone; the other parameters are there for the
// callback's signature. The result is the value that ART_SERVICE_bTransitionAllowed and
// un32ProductChange work with.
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

// Looks up the bit of the new state in the old state's row. From 0 to 4, 0x1E & 0x10 is not zero
// and the change is allowed; from 4 to 2, 0x01 & 0x04 is zero and it is refused. No row contains
// its own state, and state 0 can be reached only from 4.
BOOLEAN ART_SERVICE_bTransitionAllowed(uint32_t un32Old, uint32_t un32New)
{
    // The rows are single bytes, so sizeof is also their number. The check on the old state keeps
    // the index inside the table, and the one on the new state keeps the shift within the defined
    // states.
    if (un32Old >= sizeof(kTransitions) || un32New > ART_PRODUCT_STATE_DISABLED)
    {
        return FALSE;
    }
    return (kTransitions[un32Old] & (1u << un32New)) != 0 ? TRUE : FALSE;
}

// A given path is itself the art directory and only gets a closing slash; the "channelart/"
// subdirectory is added only below the default data path. Thus "/art" gives "/art/", while a data
// path "/data" gives "/data/channelart/". The caller owns the result, which is null when there is
// no data path or no memory.
char* ART_SERVICE_pacArtDirectory(const char* pacFilePath)
{
    if (pacFilePath != nullptr && pacFilePath[0] != '\0')
    {
        return pacJoin(kFilePathName, pacFilePath, "/", "");
    }
    const char* pacData = KRA_pacDataPath();
    return pacData == nullptr ? nullptr : pacJoin(kFilePathName, pacData, "/", kArtSubdirectory);
}

// Returns an owned copy that ends in a separator, adding one only where it is absent: "/tmp/a"
// becomes "/tmp/a/" and "/tmp/a/" stays as it is. A null or empty path gives null, which
// ART_SERVICE_hStart treats as a failed start.
char* ART_SERVICE_pacEphemeralPath(const char* pacPath)
{
    if (pacPath == nullptr || pacPath[0] == '\0')
    {
        return nullptr;
    }
    // The index is valid only because the empty string was turned away above; with length 0 it
    // would wrap around.
    const char cLast = pacPath[std::strlen(pacPath) - 1];
    return pacJoin(kEphemeralName, pacPath, cLast == '/' || cLast == '\\' ? "" : "/", "");
}

// The channel side calls this directly after preparing its statements. The unused second parameter
// gives it the same shape as the album check.
BOOLEAN ART_SERVICE_bCheckChannelDb(SQL_OBJECT hSql, void*)
{
    return bCheckDbInfo(hSql, ART_CHANNEL_DB_VERSION, ART_DSI_CHANNEL);
}

// Serves twice in un32OpenAlbumDb: as the check handed to DATABASEUTILITY_hOpenOrCreate, and as a
// direct call on the handle that comes back.
BOOLEAN ART_SERVICE_bCheckAlbumDb(SQL_OBJECT hSql, void*)
{
    return bCheckDbInfo(hSql, ART_ALBUM_DB_VERSION, ART_DSI_ALBUM);
}

// Builder callback for a new albumart.db. It attaches the reference database, creates the tables
// and copies the associations in one transaction, adds the db_info row, and detaches. The argument
// is the ART_ALBUM_BUILD_STRUCT of un32OpenAlbumDb, which also carries the attach error back,
// since the BOOLEAN result cannot.
BOOLEAN ART_SERVICE_bBuildAlbumDb(SQL_OBJECT hSql, void* pvArgument)
{
    ART_ALBUM_BUILD_STRUCT* psBuild = static_cast<ART_ALBUM_BUILD_STRUCT*>(pvArgument);
    if (hSql == nullptr || psBuild == nullptr)
    {
        return FALSE;
    }
    // Reset first, so that a value other than OK after the build can only come from the attach.
    // un32OpenAlbumDb relies on this when it chooses the error to report.
    psBuild->eAttachResult = SQL_RESULT_OK;
    if (SQL_bAttach(hSql, psBuild->pacRefPath, ART_REF_ALIAS, &psBuild->eAttachResult) != TRUE)
    {
        return FALSE;
    }
    BOOLEAN bOk = SQL_bStartTransaction(hSql);
    if (bOk == TRUE)
    {
        // The first failing statement ends the loop, but control still passes through the end of
        // the transaction and the detach below, so neither is left open on the handle.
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
        // The version row is written last and only when every earlier statement succeeded, so a
        // build that failed earlier does not get the row that the db_info check looks for.
        if (bOk == TRUE && SQL_bExecuteCommand(hSql, acSql) != TRUE)
        {
            bOk = FALSE;
        }
        // A transaction that does not end properly makes the whole build fail, even when every
        // statement in it was accepted.
        if (SQL_bEndTransaction(hSql) != TRUE)
        {
            bOk = FALSE;
        }
    }
    // Reached on each path that follows a successful attach, including a transaction that never
    // started. The early return above skips it because nothing was attached there.
    SQL_vDetach(hSql, ART_REF_ALIAS);
    return bOk;
}

// Five columns are required: version, DSI and the three flags. A shorter row would leave part of
// the flags at their cleared value of 0, which would look like a real answer. The caller's array
// is written only on success.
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

// Runs the caller's function while the art object is locked, handing it the update mask read under
// that same lock, so the mask and the art belong together. The function must leave the lock in
// place, as it is released here. A lock that cannot be taken is reported as invalid input, and
// success says only that the function ran.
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

// Fetches an image and, if asked, whether it is the default one. The image handle is written
// before the property is read, so it can be set even when the result is an error; *pbDefault is
// written only on success. With no image the handle becomes null and the result is NOTHING_THERE.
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
    // An internal image id of 0 marks the default image: id 0 stores 1 in *pbDefault, and any
    // other id stores 0.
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

// Visits one entry of an update list. The sub-kind decides whether un16Source is looked up as a
// category or as a channel. A source the cache does not know is passed over and the answer is
// still TRUE, so it is not treated as an error.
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
        // Album changes refresh the content art of the channel. Every other sub-kind that gets
        // this far refreshes the channel art, as categories have already returned above.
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

// Counterpart of OSAL_pvLinkedListMemoryAllocate in hBuildUpdateList; entries must go back through
// the list allocator and not through OSAL_vMemoryFree.
void vFreeUpdateEntry(void* pvData)
{
    OSAL_vLinkedListMemoryFree(pvData);
}

} // namespace

// Frees the entries first and then the list, which does not free them by itself here. Null is
// accepted, so bTellDecoder and ART_SERVICE_vDecoderEvent can call this for event kinds that carry
// no list.
void ART_SERVICE_vFreeUpdateList(OSAL_LL_OBJECT hList)
{
    if (hList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(hList, vFreeUpdateEntry);
        (void)OSAL_eLinkedListDelete(hList);
    }
}

// Receiving end of the events that bTellDecoder posts. It passes the service on to the decoder's
// channel cache or refreshes the listed sources, and it takes ownership of the update list. An
// event must therefore be handled once, and its list must not be used by the caller afterwards.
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
        // The flag is cleared only after the removal request was really posted. If the post fails,
        // the flag stays set and a later "gone" asks again; after a success, further "gone" events
        // no longer post.
        if (gbDecoderHoldsService.load() &&
            DATA_bPostServiceRequest(psEvent->hService, DATA_REQ_REMOVE_DECODER, hDecoder) == TRUE)
        {
            gbDecoderHoldsService.store(false);
        }
        break;
    // Ready and gone take the same path: the service handle is passed again, limited to the album
    // scope. Only ART_SERVICE_EVENT_GONE passes null and so takes the service away.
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
        // The walk structure lives on the stack, which is enough because it is used only during
        // the iteration right below.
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
    // The event may outlive this call, so the freed list is not left reachable from it.
    psEvent->hUpdateList = nullptr;
}

// =============================================================================================
// The running service: start, event callback, products, decoders, teardown
// =============================================================================================

namespace
{

constexpr char kOwnerName[] = "Art Service:ArtOwner";          // the art owner object
constexpr char kUpdateListName[] = "Art Service:UpdateList";   // a kind-6 list
constexpr char kUpdateEntryName[] = "Art Service:UpdateEntry"; // one of its entries
constexpr char kEphemeralSubdirectory[] = "/albumart/";        // below the temporary directory
constexpr uint32_t kUpdateListOptions = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED; // 0x14
constexpr uint32_t kAppStateBit = 0x1;   // application bit: the service's state or an access unit failed
constexpr uint32_t kAppChannelBit = 0x2; // application bit: the channel-art product changed
constexpr uint32_t kAppAlbumBit = 0x4;   // application bit: the album-art product changed

// Orders entries by ascending source. It compares instead of subtracting because a difference of
// two 16-bit sources may not fit the signed 16-bit result: 65535 - 1 = 65534 would turn negative.
int16_t n16CompareUpdateEntries(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pvB);
    return psA->un16Source < psB->un16Source ? -1 : (psA->un16Source > psB->un16Source ? 1 : 0);
}

// A new update list naming the sources; null when it cannot be made whole.
OSAL_LL_OBJECT hBuildUpdateList(const uint16_t* paun16Sources, uint32_t un32Count)
{
    OSAL_LL_OBJECT hList = nullptr;
    if (OSAL_eLinkedListCreate(&hList, kUpdateListName, n16CompareUpdateEntries, kUpdateListOptions) !=
        OSAL_SUCCESS)
    {
        return nullptr;
    }
    // With a count of 0 the loop does not run and the result is an empty list, not null. Null is
    // kept for failure, so the caller can tell "no sources" from "no memory".
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        auto* psEntry = static_cast<ART_SERVICE_UPDATE_ENTRY_STRUCT*>(
            OSAL_pvLinkedListMemoryAllocate(kUpdateEntryName, sizeof(ART_SERVICE_UPDATE_ENTRY_STRUCT), TRUE));
        if (psEntry == nullptr)
        {
            ART_SERVICE_vFreeUpdateList(hList);
            return nullptr;
        }
        psEntry->un16Source = paun16Sources[i];
        // On failure the entry does not belong to the list yet, so it is freed on its own before
        // the list and the entries already added to it.
        if (OSAL_eLinkedListAdd(hList, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
        {
            OSAL_vLinkedListMemoryFree(psEntry);
            ART_SERVICE_vFreeUpdateList(hList);
            return nullptr;
        }
    }
    return hList;
}

// What one round of telling the decoders posts.
typedef struct
{
    ART_SERVICE_OBJECT hService;   // the posting service
    uint32_t eKind;                // ART_SERVICE_EVENT_KIND_ENUM
    uint32_t un32SubKind;          // sub-kind of ART_SERVICE_EVENT_CHANGED
    uint32_t un32Argument;         // argument of ART_SERVICE_EVENT_AVAILABLE
    const uint16_t* paun16Sources; // the sources a kind-6 list names
    uint32_t un32Count;            // their number
    bool bFailed;                  // a post failed
    uint32_t un32Posted;           // events posted
} TELL_STRUCT;

// Posts one event to one decoder. A failure is noted in bFailed while the answer stays TRUE, so
// one decoder's full queue does not keep the others from being told. TELL_STRUCT is shared by the
// whole round and collects the outcome.
BOOLEAN bTellDecoder(void* pvDecoder, void* pvArg)
{
    TELL_STRUCT* psTell = static_cast<TELL_STRUCT*>(pvArg);
    OSAL_LL_OBJECT hList = nullptr;
    // Every decoder gets a list of its own, because each receiver frees the list it finds in its
    // event. A shared list would be freed once per decoder.
    if (psTell->eKind == ART_SERVICE_EVENT_CHANGED)
    {
        hList = hBuildUpdateList(psTell->paun16Sources, psTell->un32Count);
        if (hList == nullptr)
        {
            psTell->bFailed = true;
            return TRUE;
        }
    }
    void* pvPayload = nullptr;
    // A full decoder queue fails this post at once instead of holding "DSM" until the decoder
    // drains it.
    KRAE_EVENT_STRUCT* psEvent = ART_SERVICE_psDecoderServices()->hAllocateEvent(
        static_cast<KRA_OBJECT>(pvDecoder), KRAE_EVENT_TYPE_CHANNEL_ART, KRAE_ALLOC_FLAG_NO_WAIT, &pvPayload);
    // Nothing has been handed over at this point, so the list is still this function's to free.
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        ART_SERVICE_vFreeUpdateList(hList);
        psTell->bFailed = true;
        return TRUE;
    }
    auto* psPayload = static_cast<ART_SERVICE_DECODER_EVENT_STRUCT*>(pvPayload);
    psPayload->eKind = psTell->eKind;
    psPayload->hService = psTell->hService;
    psPayload->un32SubKind = psTell->un32SubKind;
    psPayload->un32Argument = psTell->un32Argument;
    psPayload->hUpdateList = hList;
    // Ownership of the list moves to the receiver only with a successful post. After a failed one
    // nobody will handle the event, so the list is freed here.
    if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        ART_SERVICE_vFreeUpdateList(hList);
        psTell->bFailed = true;
        return TRUE;
    }
    ++psTell->un32Posted;
    return TRUE;
}

// One round over the decoders that DATA_bIterateDecoders yields for pvDecoder. FALSE means that
// the iteration failed or that at least one post did; some decoders may have received the event
// even then, and nothing is called back.
BOOLEAN bTell(ART_SERVICE_STRUCT* psService, void* pvDecoder, uint32_t eKind, uint32_t un32SubKind,
              uint32_t un32Argument, const uint16_t* paun16Sources, uint32_t un32Count)
{
    static_assert(KRAE_PAYLOAD_FITS<ART_SERVICE_DECODER_EVENT_STRUCT>, "event 53 payload");
    // Callers post only after releasing the art owner's lock: the decoders take it in their
    // look-ups, and a full queue fails the post at once.
    TELL_STRUCT sTell{psService, eKind, un32SubKind, un32Argument, paun16Sources, un32Count, false, 0};
    if (DATA_bIterateDecoders(psService, pvDecoder, bTellDecoder, &sTell) != TRUE)
    {
        return FALSE;
    }
    return sTell.bFailed ? FALSE : TRUE;
}

} // namespace

// For the kinds that name no sources. Changes that have to list sources go through
// ART_SERVICE_bTellChanged.
BOOLEAN ART_SERVICE_bTellDecoders(ART_SERVICE_STRUCT* psService, void* pvDecoder, uint32_t eKind,
                                  uint32_t un32SubKind, uint32_t un32Argument)
{
    return bTell(psService, pvDecoder, eKind, un32SubKind, un32Argument, nullptr, 0);
}

// The source array is copied into a separate list for each decoder before this returns, so it
// needs to stay valid only for the duration of the call.
BOOLEAN ART_SERVICE_bTellChanged(ART_SERVICE_STRUCT* psService, uint32_t un32SubKind,
                                 const uint16_t* paun16Sources, uint32_t un32Count)
{
    return bTell(psService, nullptr, ART_SERVICE_EVENT_CHANGED, un32SubKind, 0, paun16Sources, un32Count);
}

// Turns a public handle into the service structure, or null. The entry points for both sides start
// here, so a handle of the wrong kind ends in FALSE before the private data is touched.
ART_SERVICE_STRUCT* ART_SERVICE_psService(ART_SERVICE_OBJECT hService)
{
    if (DATA_bIsHandleSet(hService) != TRUE || DATA_bIsValid(hService) != TRUE)
    {
        return nullptr;
    }
    // Another data service's handle is valid too: only a service with this callback is one.
    const DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    // The registered callback serves as a type mark. It is compared before the cast, as the
    // private data of another data service has a different layout.
    return psManager != nullptr && psManager->vEventCallback == ART_SERVICE_bEventCallback
               ? static_cast<ART_SERVICE_STRUCT*>(hService)
               : nullptr;
}

namespace
{

// Takes the pointer by reference and clears it, so a repeated call does nothing. It is for text
// allocated by OSAL_pvMemoryAllocate, such as the results of pacJoin.
void vFree(char*& rpacPath)
{
    if (rpacPath != nullptr)
    {
        OSAL_vMemoryFree(rpacPath);
        rpacPath = nullptr;
    }
}

// For the paths made by DATABASEUTILITY_bBuildDBFilePath, which are released as KRAO objects. The
// two free functions must not be exchanged.
void vFreeDbPath(char*& rpacPath)
{
    if (rpacPath != nullptr)
    {
        KRAO_vDestroy(rpacPath);
        rpacPath = nullptr;
    }
}

// Ends an open transaction and closes the database; the channel side finalizes its prepared
// statements first (psStatements), the album side has none.
void vCloseDb(SQL_OBJECT& rhDb, uint8_t& rbTransaction, ART_CHANNEL_STATEMENTS_STRUCT* psStatements)
{
    // A side that was never opened, or was closed before, has no handle. This lets teardown and
    // close run without knowing whether an open took place.
    if (rhDb == nullptr)
    {
        return;
    }
    if (rbTransaction != 0)
    {
        (void)SQL_bEndTransaction(rhDb);
        rbTransaction = 0;
    }
    if (psStatements != nullptr)
    {
        // Prepared statements belong to the open handle and therefore have to go before
        // SQL_vClose, not after it.
        ART_SERVICE_vFinalizeStatements(rhDb, psStatements);
    }
    SQL_vClose(rhDb);
    // Clearing the caller's handle is what makes the next open work: both sides open a database
    // only while the handle is null.
    rhDb = nullptr;
}

void vCloseChannelDb(ART_SERVICE_STRUCT* psS)
{
    vCloseDb(psS->hChannelDb, psS->bChannelTransaction, &psS->sStatements);
}

void vCloseAlbumDb(ART_SERVICE_STRUCT* psS)
{
    vCloseDb(psS->hAlbumDb, psS->bAlbumTransaction, nullptr);
}

// Everything the service owns, as it stops or when its start fails.
void vTeardown(ART_SERVICE_STRUCT* psS)
{
    // The two handlers go first because they were created with the art owner and work on it. This
    // runs after a partial start too, so every member may still be null; each one released is also
    // cleared.
    CHANART_vDestroy(psS->hChanArt);
    psS->hChanArt = nullptr;
    ALBART_vDestroy(psS->hAlbArt);
    psS->hAlbArt = nullptr;
    vCloseChannelDb(psS);
    vCloseAlbumDb(psS);
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    if (psOwner != nullptr)
    {
        // The sets and lists are disposed of under the owner's lock, which is released before the
        // owner itself is destroyed.
        if (KRAO_bLock(psOwner, KRAO_LOCK_WAIT_FOREVER) == TRUE)
        {
            ART_SERVICE_vDisposeChannelSet(&psOwner->sMovedChannel);
            ART_SERVICE_vDisposeChannelSet(&psOwner->sChannel);
            ART_SERVICE_vDisposeAlbumList(&psOwner->hMovedAlbumList);
            ART_SERVICE_vDisposeAlbumList(&psOwner->hAlbumList);
            KRAO_vUnlock(psOwner);
        }
        KRAO_vDestroy(psOwner);
        psS->psOwner = nullptr;
    }
    // The loop goes over the addresses of the members, not their values, so that vFree clears the
    // members themselves.
    for (char** ppacPath : {&psS->pacFilePath, &psS->pacArtDirectory, &psS->pacEphemeralPath})
    {
        vFree(*ppacPath);
    }
    for (char** ppacPath : {&psS->pacChannelDbPath, &psS->pacAlbumDbPath, &psS->pacAlbumRefPath})
    {
        vFreeDbPath(*ppacPath);
    }
    psS->psAlbumTimer = nullptr; // the manager frees its timed events
}

// The art of a default entry, made in the art directory.
BOOLEAN bMakeDefaultArt(ART_SERVICE_STRUCT* psS)
{
    // Expects the caller to hold the art owner's lock. Both default entries are filled in, but the
    // category gets an art object only when ART_OPTION_CATEGORY was chosen.
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    psOwner->sChannel.sDefaultChannel =
        ART_ASSOC_ENTRY_STRUCT{ART_SOURCE_CHANNEL, ART_DEFAULT_SOURCE, nullptr, nullptr, 0, 1};
    psOwner->sChannel.sDefaultCategory =
        ART_ASSOC_ENTRY_STRUCT{ART_SOURCE_CATEGORY, ART_DEFAULT_SOURCE, nullptr, nullptr, 0, 1};
    psOwner->sChannel.sDefaultChannel.hArt = ARTOBJ_hCreate(psOwner, psS->pacArtDirectory);
    bool bOk = psOwner->sChannel.sDefaultChannel.hArt != nullptr;
    if (bOk && (psS->un16Options & ART_OPTION_CATEGORY) != 0)
    {
        psOwner->sChannel.sDefaultCategory.hArt = ARTOBJ_hCreate(psOwner, psS->pacArtDirectory);
        bOk = psOwner->sChannel.sDefaultCategory.hArt != nullptr;
    }
    // The two art objects stand or fall together: if the second cannot be made, the first is
    // destroyed as well, and both handles are cleared so that the default entries do not point at
    // destroyed art.
    if (!bOk)
    {
        ARTOBJ_vDestroy(psOwner->sChannel.sDefaultChannel.hArt);
        ARTOBJ_vDestroy(psOwner->sChannel.sDefaultCategory.hArt);
        psOwner->sChannel.sDefaultChannel.hArt = nullptr;
        psOwner->sChannel.sDefaultCategory.hArt = nullptr;
    }
    return bOk ? TRUE : FALSE;
}

// The open of channelart.db under the art owner's lock: 0, or the error to report.
uint32_t un32OpenChannelDb(ART_SERVICE_STRUCT* psS)
{
    if (bMakeDefaultArt(psS) != TRUE)
    {
        return ART_ERROR_GENERAL;
    }
    SQL_RESULT_ENUM eOpen = SQL_RESULT_ERROR;
    psS->hChannelDb = SQL_hOpen(psS->pacChannelDbPath, 0, &eOpen);
    if (psS->hChannelDb == nullptr)
    {
        // A null handle with an OK result falls back to the general error, so the caller cannot
        // mistake a failed open for success.
        return eOpen != SQL_RESULT_OK ? static_cast<uint32_t>(eOpen) : ART_ERROR_GENERAL;
    }
    uint32_t un32Error = 0;
    // The steps build on one another: the version is checked before the defaults are filled in and
    // the associations loaded, so a database with another layout is refused before its art is
    // read.
    if (ART_SERVICE_bPrepareStatements(psS->hChannelDb, &psS->sStatements) != TRUE)
    {
        un32Error = ART_ERROR_GENERAL; // a statement that cannot be prepared is no success
    }
    else if (ART_SERVICE_bCheckChannelDb(psS->hChannelDb, nullptr) != TRUE)
    {
        un32Error = ART_ERROR_DB_VERSION;
    }
    else if (ART_SERVICE_bFillUnavailableDefaults(psS->hChannelDb) != TRUE ||
             ART_SERVICE_bLoadAssociations(psS) != TRUE)
    {
        un32Error = ART_ERROR_SQL;
    }
    // Single way out for the failures above. Closing finalizes the statements and clears the
    // handle, so a later open starts again from the beginning.
    if (un32Error != 0)
    {
        vCloseChannelDb(psS);
        return un32Error;
    }
    ART_SERVICE_vClearChannelChanges(psS->psOwner);
    return 0;
}

// The open of albumart.db under the art owner's lock: 0, or the error to report.
uint32_t un32OpenAlbumDb(ART_SERVICE_STRUCT* psS)
{
    ART_ALBUM_BUILD_STRUCT sBuild{psS->pacAlbumRefPath, SQL_RESULT_OK};
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    psS->hAlbumDb = DATABASEUTILITY_hOpenOrCreate(psS->pacAlbumDbPath, ART_SERVICE_bBuildAlbumDb, &sBuild,
                                                  ART_SERVICE_bCheckAlbumDb, nullptr, &eResult);
    // The file is removed so that the next attempt builds it again from the reference database
    // instead of meeting the same unusable file.
    if (psS->hAlbumDb == nullptr)
    {
        (void)OSAL_iRemove(psS->pacAlbumDbPath);
        // The most specific cause wins: an attach error from the builder is passed on as it is,
        // then a refused check becomes a version error, and the rest is general.
        if (sBuild.eAttachResult != SQL_RESULT_OK)
        {
            return static_cast<uint32_t>(sBuild.eAttachResult);
        }
        return eResult == DATABASEUTILITY_RESULT_CHECK_REFUSED ? ART_ERROR_DB_VERSION : ART_ERROR_GENERAL;
    }
    if (ART_SERVICE_bCheckAlbumDb(psS->hAlbumDb, nullptr) != TRUE)
    {
        vCloseAlbumDb(psS);
        return ART_ERROR_DB_VERSION;
    }
    // When loading fails the database is closed again, so that the next open does not skip the
    // load because of a handle that is still set.
    if (ART_SERVICE_bLoadAlbumAssociations(psS) != TRUE)
    {
        vCloseAlbumDb(psS);
        return ART_ERROR_SQL;
    }
    // What was loaded is what the decoders find when they are told album art is ready.
    ART_SERVICE_vClearAlbumChanges(psS->psOwner);
    return 0;
}

// "<temp>/albumart/", made (0700) and emptied of earlier album images; null when it cannot be.
char* pacDefaultEphemeralPath()
{
    // Asked first with no buffer to learn the length, then again with a buffer one byte larger for
    // the terminator. A length of 0 means there is no temporary directory.
    const size_t tLength = OSAL_tFileSystemGetTempPath(0, nullptr);
    if (tLength == 0)
    {
        return nullptr;
    }
    char* pacTemp = static_cast<char*>(OSAL_pvMemoryAllocate(kEphemeralName, tLength + 1, FALSE));
    if (pacTemp == nullptr)
    {
        return nullptr;
    }
    (void)OSAL_tFileSystemGetTempPath(tLength + 1, pacTemp);
    // For "/tmp" this gives "/tmp/albumart/". The joined path is a separate allocation, so the
    // temporary text can be freed at once.
    char* pacPath = pacJoin(kEphemeralName, pacTemp, kEphemeralSubdirectory, "");
    OSAL_vMemoryFree(pacTemp);
    // A directory that ART_SERVICE_bOwnDirectory does not accept is not used at all, and the
    // caller then gives up the open.
    if (pacPath != nullptr && ART_SERVICE_bOwnDirectory(pacPath) != TRUE)
    {
        OSAL_vMemoryFree(pacPath);
        return nullptr;
    }
    return pacPath;
}

// The album side's steps of an open under the art owner's lock: 0, or the error to report.
uint32_t un32OpenAlbumLocked(ART_SERVICE_STRUCT* psS, ART_SERVICE_OBJECT hService)
{
    // Releases the list that the last close set aside. This happens before the checks below, so
    // even an open that is then refused drops it.
    ART_SERVICE_vDisposeAlbumList(&psS->psOwner->hMovedAlbumList);
    if (psS->pacArtDirectory == nullptr || (psS->un16Options & ART_OPTION_ALBUM) == 0)
    {
        return ART_ERROR_GENERAL;
    }
    // Only the default directory is emptied, and only when it is first chosen, as the path is kept
    // afterwards. A directory the application named at the start is already set here and is left
    // alone.
    if (psS->pacEphemeralPath == nullptr)
    {
        psS->pacEphemeralPath = pacDefaultEphemeralPath();
        if (psS->pacEphemeralPath == nullptr)
        {
            vFreeDbPath(psS->pacAlbumDbPath);
            vFreeDbPath(psS->pacAlbumRefPath);
            return ART_ERROR_GENERAL;
        }
        // Album images of earlier runs are never shown again: they would only fill the
        // temporary directory.
        ART_SERVICE_vEmptyAlbumDirectory(psS->pacEphemeralPath);
    }
    // Only the database path is tested, yet it speaks for both: the reference path is built first,
    // and it is freed again if the second build fails. So once the database path is set, the
    // reference path is set too.
    if (psS->pacAlbumDbPath == nullptr &&
        (DATABASEUTILITY_bBuildDBFilePath(psS->pacFilePath, ART_DB_SUBDIRECTORY, ART_ALBUM_REF_DB_NAME,
                                          &psS->pacAlbumRefPath) != TRUE ||
         DATABASEUTILITY_bBuildDBFilePath(psS->pacFilePath, ART_DB_SUBDIRECTORY, ART_ALBUM_DB_NAME,
                                          &psS->pacAlbumDbPath) != TRUE))
    {
        vFreeDbPath(psS->pacAlbumRefPath);
        return ART_ERROR_GENERAL;
    }
    // The handler for album access units is made only for a service with a payload demux, and one
    // that already exists is kept. Without it un32AccessUnit leaves album payloads unhandled.
    if (DATA_bHasPayloadDemux(hService) == TRUE && psS->hAlbArt == nullptr)
    {
        psS->hAlbArt = ALBART_hCreate(hService, psS->psOwner);
        if (psS->hAlbArt == nullptr)
        {
            return ART_ERROR_GENERAL;
        }
    }
    // A database that is still open is not loaded again, so repeating an open is cheap and leaves
    // the current list in place.
    return psS->hAlbumDb == nullptr ? un32OpenAlbumDb(psS) : 0;
}

// The album side's step of an open after the lock: the expiry timer, made once.
uint32_t un32OpenAlbumUnlocked(ART_SERVICE_STRUCT* psS, ART_SERVICE_OBJECT hService)
{
    // The timer outlives a close and is reused by the next open; only vTeardown clears the
    // pointer.
    if (psS->psAlbumTimer == nullptr)
    {
        psS->psAlbumTimer = DATA_hCreateTimedEvent(hService, nullptr);
        if (psS->psAlbumTimer == nullptr)
        {
            return ART_ERROR_GENERAL;
        }
    }
    return 0;
}

// The album side's close under the art owner's lock.
void vSetAlbumAside(ART_SERVICE_STRUCT* psS)
{
    // The audio services may still hold art of the current list: it goes only at the next close.
    ART_SERVICE_vDisposeAlbumList(&psS->psOwner->hMovedAlbumList);
    // The older list must be gone before this assignment, or its only pointer would be lost.
    // Across two closes, list A is set aside by the first and disposed of by the second, while
    // list B takes its place. An open in between disposes of A as well.
    psS->psOwner->hMovedAlbumList = psS->psOwner->hAlbumList;
    psS->psOwner->hAlbumList = nullptr;
    ALBART_vDestroy(psS->hAlbArt);
    psS->hAlbArt = nullptr;
}

// The channel side's steps of an open under the art owner's lock: 0, or the error to report.
uint32_t un32OpenChannelLocked(ART_SERVICE_STRUCT* psS, ART_SERVICE_OBJECT hService)
{
    // Same pattern as on the album side: the channel set kept from the last close is released
    // before a new one is built.
    ART_SERVICE_vDisposeChannelSet(&psS->psOwner->sMovedChannel);
    if (psS->pacArtDirectory == nullptr || ART_SERVICE_bMakeChannelList(psS->psOwner) != TRUE)
    {
        return ART_ERROR_GENERAL;
    }
    // The path is built once and kept for later opens; only vTeardown frees it.
    if (psS->pacChannelDbPath == nullptr &&
        DATABASEUTILITY_bBuildDBFilePath(psS->pacFilePath, ART_DB_SUBDIRECTORY, ART_CHANNEL_DB_NAME,
                                         &psS->pacChannelDbPath) != TRUE)
    {
        return ART_ERROR_GENERAL;
    }
    if (DATA_bHasPayloadDemux(hService) == TRUE && psS->hChanArt == nullptr)
    {
        psS->hChanArt = CHANART_hCreate(hService, psS->psOwner);
        if (psS->hChanArt == nullptr)
        {
            return ART_ERROR_GENERAL;
        }
    }
    return psS->hChannelDb == nullptr ? un32OpenChannelDb(psS) : 0;
}

// The channel side's close under the art owner's lock.
void vSetChannelAside(ART_SERVICE_STRUCT* psS)
{
    // The handler is destroyed before the set it works on is moved aside. psCurrent is cleared
    // along with them, so it does not stay set while the side is closed.
    CHANART_vDestroy(psS->hChanArt);
    psS->hChanArt = nullptr;
    ART_SERVICE_vMoveChannelSetAside(psS->psOwner);
    psS->psCurrent = nullptr;
}

// What sets the album and the channel side apart in their operations; the frame around them
// (the art owner's lock, telling the decoders, reporting an error) is one.
typedef struct
{
    BOOLEAN (*bMakeList)(ART_OWNER_STRUCT* psOwner); // makes the side's association list
    uint32_t (*un32OpenLocked)(ART_SERVICE_STRUCT* psS,
                               ART_SERVICE_OBJECT hService); // open under the lock: 0 or the error
    uint32_t (*un32OpenUnlocked)(ART_SERVICE_STRUCT* psS,
                                 ART_SERVICE_OBJECT hService); // open after the lock, or null
    void (*vSetAside)(ART_SERVICE_STRUCT* psS);                // close under the lock
    void (*vCloseDb)(ART_SERVICE_STRUCT* psS);                 // close of the side's database
    uint32_t eReady;                                           // what the decoders hear on an open
    uint32_t eGone;                                            // what the decoders hear on a close
} ART_SIDE_STRUCT;

// The values are matched to the fields by position, so both tables must follow the order of
// ART_SIDE_STRUCT. The album side has a step after the lock for its timer; the channel side has
// none and leaves that entry null.
constexpr ART_SIDE_STRUCT kAlbumSide = {ART_SERVICE_bMakeAlbumList,
                                        un32OpenAlbumLocked,
                                        un32OpenAlbumUnlocked,
                                        vSetAlbumAside,
                                        vCloseAlbumDb,
                                        ART_SERVICE_EVENT_ALBUM_READY,
                                        ART_SERVICE_EVENT_ALBUM_GONE};

constexpr ART_SIDE_STRUCT kChannelSide = {ART_SERVICE_bMakeChannelList,
                                          un32OpenChannelLocked,
                                          nullptr,
                                          vSetChannelAside,
                                          vCloseChannelDb,
                                          ART_SERVICE_EVENT_CHANNEL_READY,
                                          ART_SERVICE_EVENT_CHANNEL_GONE};

// Makes the association list of one side under the owner's lock. FALSE covers an unknown handle, a
// lock that could not be taken and a list that could not be made; no error is reported to the data
// manager from here.
BOOLEAN bMakeSideList(ART_SERVICE_OBJECT hService, const ART_SIDE_STRUCT& rSide)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    ArtOwnerLock sLock(psS->psOwner);
    return sLock.held() ? rSide.bMakeList(psS->psOwner) : FALSE;
}

// Common frame of both opens: the side's locked step, its optional unlocked step, then the news to
// the decoders. Each step runs only while the error is still 0, and the first error is the one
// reported.
BOOLEAN bOpenSide(ART_SERVICE_OBJECT hService, const ART_SIDE_STRUCT& rSide)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    uint32_t un32Error = 0;
    {
        // The inner block ends the lock before the decoders are told, which is the rule stated in
        // bTell: their look-ups take the same lock.
        ArtOwnerLock sLock(psS->psOwner);
        un32Error = sLock.held() ? rSide.un32OpenLocked(psS, hService) : ART_ERROR_GENERAL;
    }
    if (un32Error == 0 && rSide.un32OpenUnlocked != nullptr)
    {
        un32Error = rSide.un32OpenUnlocked(psS, hService);
    }
    // If only this step fails, the side stays open and the error is still reported. A repeated
    // open then finds the database handle set, skips the load and tells the decoders again.
    if (un32Error == 0 && ART_SERVICE_bTellDecoders(psS, nullptr, rSide.eReady, 0, 0) != TRUE)
    {
        un32Error = ART_ERROR_GENERAL;
    }
    if (un32Error != 0)
    {
        (void)DATA_bReportError(hService, un32Error);
        return FALSE;
    }
    return TRUE;
}

// Mirrors bOpenSide: the art is set aside under the lock, then the database is closed and the
// decoders are told without it. If the lock cannot be taken nothing is changed, and the side stays
// open.
BOOLEAN bCloseSide(ART_SERVICE_OBJECT hService, const ART_SIDE_STRUCT& rSide)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (!sLock.held())
        {
            (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
            return FALSE;
        }
        rSide.vSetAside(psS);
    }
    rSide.vCloseDb(psS);
    // A failure here does not undo the close; it only turns the result into FALSE and is reported.
    if (ART_SERVICE_bTellDecoders(psS, nullptr, rSide.eGone, 0, 0) != TRUE)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOLEAN ART_SERVICE_bCreateAlbumAssociations(ART_SERVICE_OBJECT hService)
{
    return bMakeSideList(hService, kAlbumSide);
}

BOOLEAN ART_SERVICE_bOpenAlbumArt(ART_SERVICE_OBJECT hService)
{
    return bOpenSide(hService, kAlbumSide);
}

BOOLEAN ART_SERVICE_bCloseAlbumArt(ART_SERVICE_OBJECT hService)
{
    return bCloseSide(hService, kAlbumSide);
}

// Runs when the album product becomes unavailable. Its result decides whether un32ProductChange
// raises the album bit for the application. The list and the database stay as they are.
BOOLEAN ART_SERVICE_bStopAlbumTimer(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    return psS != nullptr ? DATA_bStopTimer(psS->psAlbumTimer) : FALSE;
}

BOOLEAN ART_SERVICE_bCreateChannelAssociations(ART_SERVICE_OBJECT hService)
{
    return bMakeSideList(hService, kChannelSide);
}

BOOLEAN ART_SERVICE_bOpenChannelArt(ART_SERVICE_OBJECT hService)
{
    return bOpenSide(hService, kChannelSide);
}

BOOLEAN ART_SERVICE_bCloseChannelArt(ART_SERVICE_OBJECT hService)
{
    return bCloseSide(hService, kChannelSide);
}

// Stands in for the timer stop on the channel side, which has no timer. It has to answer TRUE,
// because un32ProductChange raises the application bit only for a step that succeeded.
BOOLEAN ART_SERVICE_bNoAction(ART_SERVICE_OBJECT)
{
    return TRUE;
}

namespace
{

// The application bits of an access unit.
uint32_t un32AccessUnit(ART_SERVICE_STRUCT* psS, OSAL_BUFFER_OBJECT hPayload)
{
    uint8_t aun8Dsi[2] = {};
    uint32_t un32Bits = 0;
    // A payload shorter than two bytes has no DSI; it goes to no handler and sets no bit, but is
    // still freed below.
    if (OSAL_tBufferReadHead(hPayload, aun8Dsi, sizeof(aun8Dsi), 0) == sizeof(aun8Dsi))
    {
        // The DSI is stored low byte first: the bytes 0x2C 0x01 give 0x012C, which is 300.
        const uint16_t un16Dsi = static_cast<uint16_t>(aun8Dsi[0] | (aun8Dsi[1] << 8));
        BOOLEAN bHandled = TRUE;
        BOOLEAN bTold = TRUE;
        if (un16Dsi == ART_DSI_CHANNEL && psS->hChanArt != nullptr)
        {
            // Renewed for every channel access unit from the choice made at the start, so a change
            // made while handling one unit does not carry over to the next.
            psS->bSecondaryWanted = psS->bSecondaryAccepted;
            // The handler receives the address of the buffer handle, so it can keep the buffer by
            // clearing the handle. Whatever is still set afterwards is freed at the end of this
            // function.
            bHandled = CHANART_bProcessAccessUnit(psS->hChanArt, &hPayload);
            if (bHandled == TRUE && psS->bArtChanged != 0)
            {
                bTold = ART_SERVICE_bTellChannelChanges(psS);
            }
        }
        else if (un16Dsi == ART_DSI_ALBUM && psS->hAlbArt != nullptr)
        {
            bHandled = ALBART_bProcessAccessUnit(psS->hAlbArt, &hPayload);
            if (bHandled == TRUE && psS->bArtChanged != 0)
            {
                bTold = ART_SERVICE_bTellAlbumChanges(psS);
            }
        }
        // Reset after every unit, also a failed one, so that a leftover mark does not announce
        // changes together with the next unit.
        psS->bArtChanged = 0;
        // A DSI without a handler leaves both results TRUE and so sets no bit. Only a handler that
        // failed or decoders that could not be told raise the state bit.
        un32Bits = (bHandled != TRUE || bTold != TRUE) ? kAppStateBit : 0;
    }
    if (hPayload != nullptr)
    {
        DATA_vFreePayload(hPayload);
    }
    return un32Bits;
}

// Brings a new decoder up to date: it may have missed earlier "ready" events, so the first event
// it gets carries one bit for each product that is ready now.
void vDecoderAdded(ART_SERVICE_STRUCT* psS, void* pvDecoder)
{
    uint32_t un32Ready = 0;
    uint32_t un32Mask = 0;
    uint32_t un32State = 0;
    if (DATA_eProductState(psS, ART_PRODUCT_ALBUM, &un32Mask, &un32State) == KRA_RETURN_CODE_SUCCESS &&
        un32State == ART_PRODUCT_STATE_READY)
    {
        un32Ready |= ART_SERVICE_READY_ALBUM;
    }
    if (DATA_eProductState(psS, ART_PRODUCT_CHANNEL, &un32Mask, &un32State) == KRA_RETURN_CODE_SUCCESS &&
        un32State == ART_PRODUCT_STATE_READY)
    {
        un32Ready |= ART_SERVICE_READY_CHANNEL;
    }
    // The decoder is not subscribed yet, so it is told on its own.
    TELL_STRUCT sTell{psS, ART_SERVICE_EVENT_AVAILABLE, 0, un32Ready, nullptr, 0, false, 0};
    (void)bTellDecoder(pvDecoder, &sTell);
    // The decoder joins the regular rounds only after its "available" event was posted, so it does
    // not hear about changes before it knows the service. If the post failed, it is not
    // subscribed.
    if (sTell.un32Posted == 1)
    {
        (void)DATA_bSubscribeDecoder(psS, pvDecoder);
    }
}

// The application bits of a product change.
uint32_t un32ProductChange(ART_SERVICE_STRUCT* psS, const DATA_PRODUCT_EVENT_STRUCT* psEvent)
{
    // Ignores a missing event, a foreign product, a change to the same state and a transition the
    // table does not allow. In these cases nothing is done and the application is not told.
    if (psEvent == nullptr ||
        (psEvent->un32ProductId != ART_PRODUCT_ALBUM && psEvent->un32ProductId != ART_PRODUCT_CHANNEL) ||
        psEvent->un32Old == psEvent->un32New ||
        ART_SERVICE_bTransitionAllowed(psEvent->un32Old, psEvent->un32New) != TRUE)
    {
        return 0;
    }
    const bool bAlbum = psEvent->un32ProductId == ART_PRODUCT_ALBUM;
    BOOLEAN bDone = FALSE;
    // The new state alone picks the action. For example, the album product going from 0 to 2
    // passes the table (0x1E & 0x04), opens album art and returns kAppAlbumBit, 0x4, if the open
    // succeeded.
    switch (psEvent->un32New)
    {
    case ART_PRODUCT_STATE_ENABLED:
        bDone =
            bAlbum ? ART_SERVICE_bCreateAlbumAssociations(psS) : ART_SERVICE_bCreateChannelAssociations(psS);
        break;
    case ART_PRODUCT_STATE_NOT_AVAILABLE:
        bDone = bAlbum ? ART_SERVICE_bStopAlbumTimer(psS) : ART_SERVICE_bNoAction(psS);
        break;
    case ART_PRODUCT_STATE_READY:
        bDone = bAlbum ? ART_SERVICE_bOpenAlbumArt(psS) : ART_SERVICE_bOpenChannelArt(psS);
        break;
    case ART_PRODUCT_STATE_DISABLED:
        bDone = bAlbum ? ART_SERVICE_bCloseAlbumArt(psS) : ART_SERVICE_bCloseChannelArt(psS);
        break;
    default: // pending: nothing changes, the application is told
        bDone = TRUE;
        break;
    }
    // A failed action gives 0, so the application does not see the product bit for a change that
    // was not carried out.
    return bDone == TRUE ? (bAlbum ? kAppAlbumBit : kAppChannelBit) : 0;
}

} // namespace

// Entry point for all events of the data manager. Most events only collect application bits, which
// are sent together at the end; the state event notifies on its own, because it may tear down the
// notifier.
void ART_SERVICE_bEventCallback(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void* pvUser)
{
    ART_SERVICE_OBJECT hService = pvUser;
    if (DATA_bIsHandleSet(hService) != TRUE)
    {
        return;
    }
    ART_SERVICE_STRUCT* psS = static_cast<ART_SERVICE_STRUCT*>(hService);
    if (psS->bStopped != 0)
    {
        // A payload belongs to this callback even after the stop, so it has to be freed although
        // nothing will handle it.
        if (un32Event == DATA_EVENT_PAYLOAD && pvData != nullptr)
        {
            DATA_vFreePayload(static_cast<OSAL_BUFFER_OBJECT>(pvData));
        }
        return;
    }
    uint32_t un32Bits = 0;
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
    {
        const auto* psChange = static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData);
        if (DATA_bHandleStateChange(hService, psChange, nullptr, psS) == TRUE)
        {
            un32Bits |= kAppStateBit;
        }
        (void)KRAU_un32SetEvents(&psS->sNotify, un32Bits);
        (void)KRAU_bNotify(&psS->sNotify);
        // The order is essential: the application has already been notified of the stop above,
        // further events are then suppressed, and only after that are the contents and the
        // notifier destroyed.
        if (psChange != nullptr && psChange->un32New == DATA_STATE_STOPPED)
        {
            (void)KRAU_un32SuppressEvents(&psS->sNotify, UINT32_MAX);
            vTeardown(psS);
            KRAU_vDestroy(&psS->sNotify);
            // Set last, this makes the check at the top turn away every later event, so the
            // teardown does not run twice on the same service.
            psS->bStopped = 1;
        }
        // Leaves directly instead of through the common end, since sNotify may just have been
        // destroyed.
        return;
    }
    case DATA_EVENT_PAYLOAD:
        un32Bits = un32AccessUnit(psS, static_cast<OSAL_BUFFER_OBJECT>(pvData));
        break;
    case DATA_EVENT_TIMER:
        ART_SERVICE_vAlbumExpiry(psS);
        break;
    case DATA_EVENT_DECODER_ADDED:
        vDecoderAdded(psS, pvData);
        break;
    // Tells only the decoder that is leaving. Its "gone" handling in ART_SERVICE_vDecoderEvent
    // then asks the manager to remove it.
    case DATA_EVENT_DECODER_REMOVED:
        (void)ART_SERVICE_bTellDecoders(psS, pvData, ART_SERVICE_EVENT_GONE, 0, 0);
        break;
    case DATA_EVENT_PRODUCT:
        un32Bits = un32ProductChange(psS, static_cast<const DATA_PRODUCT_EVENT_STRUCT*>(pvData));
        break;
    default:
        break;
    }
    if (un32Bits != 0)
    {
        (void)KRAU_un32SetEvents(&psS->sNotify, un32Bits);
        (void)KRAU_bNotify(&psS->sNotify);
    }
}

// Builds the service step by step: check the arguments, register, fill the private data, create
// the notifier and the art owner, and start. After the service exists, bOk guards each step, and
// every failure ends in the one cleanup at the bottom. Returns null on failure, otherwise the
// service handle.
ART_SERVICE_OBJECT ART_SERVICE_hStart(const char* pacDeviceName, uint32_t un32EventMask,
                                      KRAU_CALLBACK tnCallback, void* pvUserData, uint16_t un16Options,
                                      uint32_t un32PathFlags, const char* pacFilePath,
                                      const char* pacEphemeralPath)
{
    if (ART_SERVICE_bStartArgumentsValid(un16Options, un32PathFlags, pacFilePath, pacEphemeralPath) != TRUE)
    {
        return nullptr;
    }
    DATA_REGISTRATION_STRUCT sRecord;
    if (ART_SERVICE_bFillRegistration(&sRecord, pacDeviceName, sizeof(ART_SERVICE_STRUCT),
                                      ART_SERVICE_bEventCallback) != TRUE)
    {
        return nullptr;
    }
    ART_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    if (hService == nullptr)
    {
        return nullptr;
    }
    // The handle points at the private data whose size was registered above. The assignment that
    // follows makes every pointer null, which vTeardown depends on when a later step fails.
    ART_SERVICE_STRUCT* psS = static_cast<ART_SERVICE_STRUCT*>(hService);
    *psS = ART_SERVICE_STRUCT{};
    psS->un32EphemeralVersion = ART_EPHEMERAL_FIRST;
    psS->un16Options = un16Options;
    psS->bSecondaryAccepted = (un16Options & ART_OPTION_SECONDARY) != 0 ? 1 : 0;
    bool bOk = true;
    if ((un32PathFlags & ART_PATH_FILE) != 0)
    {
        // With two empty parts pacJoin simply makes a copy, so the caller's text is not needed
        // after the start.
        psS->pacFilePath = pacJoin(kFilePathName, pacFilePath, "", "");
        bOk = psS->pacFilePath != nullptr;
    }
    if (bOk && (un32PathFlags & ART_PATH_EPHEMERAL) != 0)
    {
        psS->pacEphemeralPath = ART_SERVICE_pacEphemeralPath(pacEphemeralPath);
        bOk = psS->pacEphemeralPath != nullptr;
    }
    bOk = bOk && KRAU_bInitialize(&psS->sNotify, hService, 0, un32EventMask, tnCallback, pvUserData) == TRUE;
    if (bOk)
    {
        // The owner is created with its lock held by this thread and is unlocked right away;
        // otherwise ArtOwnerLock on another thread would wait for it.
        psS->psOwner = static_cast<ART_OWNER_STRUCT*>(
            KRAO_hCreate(kOwnerName, sizeof(ART_OWNER_STRUCT), nullptr, KRAO_OWN_LOCK));
        bOk = psS->psOwner != nullptr;
        if (bOk)
        {
            KRAO_vUnlock(psS->psOwner);
        }
    }
    if (bOk)
    {
        // Needs the copy made above: a null pacFilePath here selects the default directory below
        // the data path.
        psS->pacArtDirectory = ART_SERVICE_pacArtDirectory(psS->pacFilePath);
        bOk = psS->pacArtDirectory != nullptr;
    }
    if (bOk)
    {
        // The slots are installed before the start because events, and with them access units, may
        // arrive as soon as the service runs.
        ART_SERVICE_vHandlerServicesSet(&ART_SERVICE_HANDLER_SLOTS);
        bOk = DATA_bStart(hService) == TRUE;
    }
    if (!bOk)
    {
        // The contents go before the service, because psS lies in the private data that
        // DATA_vDestroyService releases.
        vTeardown(psS);
        KRAU_vDestroy(&psS->sNotify);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

// Filled by position, so the order must match the structure. The entries are the same functions,
// in the same order, as slots 11 to 19 of ART_SERVICE below; a change to one table belongs in the
// other too.
const ART_SERVICE_HANDLER_SERVICES_STRUCT ART_SERVICE_HANDLER_SLOTS = {
    ART_SERVICE_eBeginAssociationTable,    // 11
    ART_SERVICE_bEndAssociationTable,      // 12
    ART_SERVICE_bUpdateAssociation,        // 13
    ART_SERVICE_bCompleteAssociationTable, // 14
    ART_SERVICE_bUpdateImage,              // 15
    ART_SERVICE_bStoreAlbumImage,          // 16
    ART_SERVICE_eUpdateAlbumAssociation,   // 17
    ART_SERVICE_bBeginAlbumAssociations,   // 18
    ART_SERVICE_bEndAlbumAssociations,     // 19
};

// The numbers are positions in ART_SERVICE_INTERFACE_STRUCT, and callers reach the functions
// through them. Inserting or swapping an entry would shift the rest, and where signatures agree,
// as among slots 0 to 7, the compiler would not notice.
const ART_SERVICE_INTERFACE_STRUCT ART_SERVICE = {
    ART_SERVICE_bCreateAlbumAssociations,   // 0
    ART_SERVICE_bOpenAlbumArt,              // 1
    ART_SERVICE_bCloseAlbumArt,             // 2
    ART_SERVICE_bStopAlbumTimer,            // 3
    ART_SERVICE_bCreateChannelAssociations, // 4
    ART_SERVICE_bOpenChannelArt,            // 5
    ART_SERVICE_bCloseChannelArt,           // 6
    ART_SERVICE_bNoAction,                  // 7
    DATA_bTrue,                             // 8 ready
    DATA_bTrue,                             // 9 stopped
    DATA_bTrue,                             // 10 error
    ART_SERVICE_eBeginAssociationTable,     // 11
    ART_SERVICE_bEndAssociationTable,       // 12
    ART_SERVICE_bUpdateAssociation,         // 13
    ART_SERVICE_bCompleteAssociationTable,  // 14
    ART_SERVICE_bUpdateImage,               // 15
    ART_SERVICE_bStoreAlbumImage,           // 16
    ART_SERVICE_eUpdateAlbumAssociation,    // 17
    ART_SERVICE_bBeginAlbumAssociations,    // 18
    ART_SERVICE_bEndAlbumAssociations,      // 19
    ART_SERVICE_hStart,                     // 20
    DATA_bRestartService,                   // 21
    DATA_eServiceState,                     // 22
    DATA_eServiceErrorCode,                 // 23
    ART_SERVICE_eWithArtObject,             // 24
    ART_SERVICE_eArtImage,                  // 25
};
