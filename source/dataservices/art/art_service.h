// The art service's own side: its start and registration with the data-service manager, the
// product states it answers and what each does, its event callback, the checks and builders of
// its two databases ("channelart.db", which must exist, and "albumart.db", built from the
// reference database), the association ranges filled from default_assoc, and its interface
// table. The audio services' view of the service is dataservices/include/art_service.h.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/art_service.h"

// Options of the start (u16 bits): image types 0, 1, 2 enabled by 1 << type, album art.
inline constexpr uint16_t ART_OPTION_PRIMARY = 0x1;   // image type 0: primary channel logos
inline constexpr uint16_t ART_OPTION_SECONDARY = 0x2; // image type 1: secondary logos
inline constexpr uint16_t ART_OPTION_CATEGORY = 0x4;  // image type 2: category art, type-10 images
inline constexpr uint16_t ART_OPTION_ALBUM = 0x8;     // album art

// Path flags of the start: which path arguments are given.
inline constexpr uint32_t ART_PATH_FILE = 0x1;                               // the file path is given
inline constexpr uint32_t ART_PATH_EPHEMERAL = 0x2;                          // the ephemeral path is given
inline constexpr uint32_t ART_PATH_ALL = ART_PATH_FILE | ART_PATH_EPHEMERAL; // every flag

// Products and the DSIs that carry them.
inline constexpr uint32_t ART_PRODUCT_ALBUM = 4;      // album art
inline constexpr uint32_t ART_PRODUCT_CHANNEL = 5;    // channel art
inline constexpr uint16_t ART_DSI_ALBUM = 315;        // album art's DSI
inline constexpr uint16_t ART_DSI_CHANNEL = 311;      // channel art's DSI
inline constexpr uint32_t ART_AU_BUFFER_SIZE = 61440; // access-unit buffer bytes of both DSIs

// Art product states (values of the product-state function).
typedef enum : uint32_t
{
    ART_PRODUCT_STATE_ENABLED = 0,       // enabled
    ART_PRODUCT_STATE_NOT_AVAILABLE = 1, // not available
    ART_PRODUCT_STATE_READY = 2,         // ready
    ART_PRODUCT_STATE_PENDING = 3,       // pending
    ART_PRODUCT_STATE_DISABLED = 4       // disabled
} ART_PRODUCT_STATE_ENUM;

// Error codes the service reports with DATA_bReportError.
inline constexpr uint32_t ART_ERROR_GENERAL = 1;    // memory, handles, locks, files, statements not prepared
inline constexpr uint32_t ART_ERROR_DB_VERSION = 5; // a database whose db_info row does not match
inline constexpr uint32_t ART_ERROR_SQL = 6;        // a failed statement

// Database names and their expected db_info rows.
inline constexpr char ART_DB_SUBDIRECTORY[] = "channelart";        // sub-directory of the databases
inline constexpr char ART_CHANNEL_DB_NAME[] = "channelart.db";     // channel-art database
inline constexpr char ART_ALBUM_DB_NAME[] = "albumart.db";         // album database
inline constexpr char ART_ALBUM_REF_DB_NAME[] = "albumart_ref.db"; // album reference database
inline constexpr char ART_REF_ALIAS[] = "ref";                     // alias of the attached reference
inline constexpr int32_t ART_CHANNEL_DB_VERSION = 10;              // channelart.db's dbVer
inline constexpr int32_t ART_ALBUM_DB_VERSION = 1;                 // albumart.db's dbVer

// Event bits the service registers for (state, access unit, timer, decoders, product state).
inline constexpr uint32_t ART_SERVICE_EVENT_MASK = 0x8C07;
// The registration's own-DSI value: none of its own (the products carry the DSIs).
inline constexpr uint32_t ART_SERVICE_NO_OWN_DSI = 0x10001;

// TRUE when a start with these options and path flags may go on: options not 0, the secondary
// option only with the primary one, no path flag beyond ART_PATH_ALL, and every given path
// neither null nor empty.
BOOLEAN ART_SERVICE_bStartArgumentsValid(uint16_t un16Options, uint32_t un32PathFlags,
                                         const char* pacFilePath, const char* pacEphemeralPath);

// Fills the service's registration record (the device name, callback and private size are the
// caller's). FALSE for a null record.
BOOLEAN ART_SERVICE_bFillRegistration(DATA_REGISTRATION_STRUCT* psRecord, const char* pacDeviceName,
                                      uint32_t un32PrivateSize, DATA_EVENT_CALLBACK vCallback);

// The products' DSIs: product 4 on 315 and 5 on 311, each with ART_AU_BUFFER_SIZE and all DMIs;
// FALSE (record untouched) for other products or a null record.
BOOLEAN ART_SERVICE_bProductDsi(uint32_t un32ProductId, uint32_t un32Mask, DATA_DSI_INFO_STRUCT* psDsi);

// The art product state of a DSI-reference state (DATA_SERVICE_STATE_ENUM).
uint32_t ART_SERVICE_eProductState(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId, uint16_t un16Dsi,
                                   uint32_t un32DsiState, const uint16_t* paun16Dmis, uint8_t un8DmiCount);

// TRUE when a product may move from the old art product state to the new one.
BOOLEAN ART_SERVICE_bTransitionAllowed(uint32_t un32Old, uint32_t un32New);

// The directory of the channel-art images: the file path followed by "/", or the data directory
// followed by "/" and "channelart/". Null without a data directory or memory; freed with
// OSAL_vMemoryFree.
char* ART_SERVICE_pacArtDirectory(const char* pacFilePath);

// The ephemeral path as given, with "/" appended unless it ends in '/' or '\\'. Null for a null
// or empty path or no memory; freed with OSAL_vMemoryFree.
char* ART_SERVICE_pacEphemeralPath(const char* pacPath);

// Check functions (DATABASEUTILITY_CHECK_FUNCTION) of the two databases: db_info's first row has
// dbVer 10 and DSI 311, or dbVer 1 and DSI 315.
BOOLEAN ART_SERVICE_bCheckChannelDb(SQL_OBJECT hSql, void* pvArgument);
BOOLEAN ART_SERVICE_bCheckAlbumDb(SQL_OBJECT hSql, void* pvArgument);

// What the album database's create function is handed.
typedef struct
{
    const char* pacRefPath;        // path of albumart_ref.db
    SQL_RESULT_ENUM eAttachResult; // out: SQL_bAttach's result (the service error when it failed)
} ART_ALBUM_BUILD_STRUCT;

// Create function of albumart.db (pvArgument: ART_ALBUM_BUILD_STRUCT): attaches the reference
// database as "ref", builds the tables from it in one transaction (ended on every path) and
// detaches it. FALSE when anything fails.
BOOLEAN ART_SERVICE_bBuildAlbumDb(SQL_OBJECT hSql, void* pvArgument);

// The three availability flags of channelart.db's db_info (low channel range, high channel range,
// categories). FALSE when the row cannot be read.
BOOLEAN ART_SERVICE_bReadAvailability(SQL_OBJECT hSql, uint8_t aun8Available[3]);

// Association ranges whose defaults are filled from default_assoc.
typedef enum : uint32_t
{
    ART_RANGE_CHANNELS = 0,   // source type 0, sources 1 to 255 (chanAssocsAvailable)
    ART_RANGE_OVERLAY = 1,    // source type 0, sources 256 to 383 (overlayChanAssocsAvailable)
    ART_RANGE_CATEGORIES = 2, // source type 1, sources 1 to 63 (catAssocsAvailable)
    ART_RANGE_COUNT = 3       // number of ranges
} ART_RANGE_ENUM;

// Sets a range's availability flag in db_info. FALSE for a bad range or a failed statement.
BOOLEAN ART_SERVICE_bSetAvailability(SQL_OBJECT hSql, uint32_t eRange, uint8_t bAvailable);

// Replaces the range's associations by its default_assoc rows and marks it available, in one
// transaction (ended on every path). FALSE (error 6 for the caller) when a statement fails.
BOOLEAN ART_SERVICE_bFillDefaults(SQL_OBJECT hSql, uint32_t eRange);

// Fills the defaults of every range whose availability flag (as ART_SERVICE_bReadAvailability
// reads them) is 0. FALSE when the flags cannot be read or a fill fails.
BOOLEAN ART_SERVICE_bFillUnavailableDefaults(SQL_OBJECT hSql);

// The three prepared statements of channelart.db.
typedef struct
{
    sqlite3_stmt* psSelectAttributes;  // image_attrib of (imageId, imageType)
    sqlite3_stmt* psUpdateAssociation; // image_assoc row's image, versions and priority
    sqlite3_stmt* psInsertAssociation; // a new or replaced image_assoc row
} ART_CHANNEL_STATEMENTS_STRUCT;

// Prepares the three statements. FALSE (error 1 for the caller) when one cannot be prepared;
// then none is left prepared.
BOOLEAN ART_SERVICE_bPrepareStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements);
// Finalizes what is prepared and clears the record.
void ART_SERVICE_vFinalizeStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements);

// Reads a line bitmap from line_bitmap into an allocation "Art Service line bitmap %u" of the
// size column's length (*ppun8Bytes, freed with OSAL_vMemoryFree; *pun32Size its length). FALSE
// when there is no such row, the row is not (id, size, blob), the blob's length differs from the
// size column or the size is 0, or no memory: nothing is handed out then.
BOOLEAN ART_SERVICE_bReadLineBitmap(SQL_OBJECT hSql, uint32_t un32BitmapId, uint8_t** ppun8Bytes,
                                    uint32_t* pun32Size);

// Called by ART_SERVICE_eWithArtObject under the art object's lock with its update mask.
typedef void (*ART_SERVICE_ART_FUNCTION)(ART_OBJECT hArt, uint16_t un16UpdateMask, void* pvArgument);

// Slot 24: locks the art object, calls the function with its update mask and unlocks.
// 0 (SUCCESS): called. 10 (INVALID_INPUT): a null function, or the art object cannot be locked.
KRA_RETURN_CODE_ENUM ART_SERVICE_eWithArtObject(ART_OBJECT hArt, ART_SERVICE_ART_FUNCTION vFunction,
                                                void* pvArgument);

// Slot 25: the art object's IMAGE of the type (no reference added; call under the art lock).
// With pbDefault the image's id property is read and *pbDefault is 1 when the id is 0 (the
// default art's image); that read's code is then the result.
// 0 (SUCCESS): *phImage set. 10 (INVALID_INPUT): null phImage. 3 (NOTHING_THERE): no image of
// the type (or no art object); *phImage null.
KRA_RETURN_CODE_ENUM ART_SERVICE_eArtImage(ART_OBJECT hArt, uint8_t un8ImageType, IMAGE_OBJECT* phImage,
                                           uint8_t* pbDefault);

// Empties and deletes an update list ("Art Service:UpdateList", embedded entries of
// OSAL_pvLinkedListMemoryAllocate). Null does nothing.
void ART_SERVICE_vFreeUpdateList(OSAL_LL_OBJECT hList);

// =============================================================================================
// The running service
// =============================================================================================

// Starts the art service on the radio-hardware device: registers "Art Service" with the
// data-service manager and posts its start. The application's callback (may be null) hears the
// event bits of the mask: 0x1 the service's state changed or an access unit failed, 0x2 the
// channel-art product changed, 0x4 the album-art product changed. Path flag ART_PATH_FILE gives
// pacFilePath (the directory of the databases and images; else "<data>/channelart/"),
// ART_PATH_EPHEMERAL gives pacEphemeralPath (the album images of content on air; else
// "<temp>/albumart/"). Null when the arguments are refused (ART_SERVICE_bStartArgumentsValid),
// or the service, its owner, paths or callback list cannot be made, or the start cannot be posted;
// nothing is left behind then.
ART_SERVICE_OBJECT ART_SERVICE_hStart(const char* pacDeviceName, uint32_t un32EventMask,
                                      KRAU_CALLBACK tnCallback, void* pvUserData, uint16_t un16Options,
                                      uint32_t un32PathFlags, const char* pacFilePath,
                                      const char* pacEphemeralPath);

// The service's event callback on the "DSM" task (user value: the service handle).
void ART_SERVICE_bEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData,
                                void* pvUser);

// What the product states do (slots 0 to 7). Each is FALSE for a handle that is not an art
// service; the open and close report their failure with DATA_bReportError (1 memory, handles,
// locks or a failed post; 5 a db_info row that does not match; 6 a failed statement while filling
// defaults or loading; the SQL open's or attach's own code) and give FALSE.
BOOLEAN ART_SERVICE_bCreateAlbumAssociations(ART_SERVICE_OBJECT hService);   // 0: album enabled
BOOLEAN ART_SERVICE_bOpenAlbumArt(ART_SERVICE_OBJECT hService);              // 1: album ready
BOOLEAN ART_SERVICE_bCloseAlbumArt(ART_SERVICE_OBJECT hService);             // 2: album disabled
BOOLEAN ART_SERVICE_bStopAlbumTimer(ART_SERVICE_OBJECT hService);            // 3: album not available
BOOLEAN ART_SERVICE_bCreateChannelAssociations(ART_SERVICE_OBJECT hService); // 4: channel enabled
BOOLEAN ART_SERVICE_bOpenChannelArt(ART_SERVICE_OBJECT hService);            // 5: channel ready
BOOLEAN ART_SERVICE_bCloseChannelArt(ART_SERVICE_OBJECT hService);           // 6: channel disabled
BOOLEAN ART_SERVICE_bNoAction(ART_SERVICE_OBJECT hService);                  // 7: TRUE

// Stored associations that could not be shown when loaded because their image file is missing.
uint32_t ART_SERVICE_un32SkippedAssociations(ART_SERVICE_OBJECT hService);

// The slots 11 to 19 the running service installs for its protocol handlers.
extern const ART_SERVICE_HANDLER_SERVICES_STRUCT ART_SERVICE_HANDLER_SLOTS;

// The service's operations, in slot order.
typedef struct
{
    decltype(&ART_SERVICE_bCreateAlbumAssociations) bCreateAlbumAssociations;     // 0
    decltype(&ART_SERVICE_bOpenAlbumArt) bOpenAlbumArt;                           // 1
    decltype(&ART_SERVICE_bCloseAlbumArt) bCloseAlbumArt;                         // 2
    decltype(&ART_SERVICE_bStopAlbumTimer) bStopAlbumTimer;                       // 3
    decltype(&ART_SERVICE_bCreateChannelAssociations) bCreateChannelAssociations; // 4
    decltype(&ART_SERVICE_bOpenChannelArt) bOpenChannelArt;                       // 5
    decltype(&ART_SERVICE_bCloseChannelArt) bCloseChannelArt;                     // 6
    decltype(&ART_SERVICE_bNoAction) bNoAction;                                   // 7
    decltype(&DATA_bTrue) bReady;                                                 // 8
    decltype(&DATA_bTrue) bStopped;                                               // 9
    decltype(&DATA_bTrue) bError;                                                 // 10
    decltype(&ART_SERVICE_eBeginAssociationTable) eBeginAssociationTable;         // 11
    decltype(&ART_SERVICE_bEndAssociationTable) bEndAssociationTable;             // 12
    decltype(&ART_SERVICE_bUpdateAssociation) bUpdateAssociation;                 // 13
    decltype(&ART_SERVICE_bCompleteAssociationTable) bCompleteAssociationTable;   // 14
    decltype(&ART_SERVICE_bUpdateImage) bUpdateImage;                             // 15
    decltype(&ART_SERVICE_bStoreAlbumImage) bStoreAlbumImage;                     // 16
    decltype(&ART_SERVICE_eUpdateAlbumAssociation) eUpdateAlbumAssociation;       // 17
    decltype(&ART_SERVICE_bBeginAlbumAssociations) bBeginAlbumAssociations;       // 18
    decltype(&ART_SERVICE_bEndAlbumAssociations) bEndAlbumAssociations;           // 19
    decltype(&ART_SERVICE_hStart) hStart;                                         // 20
    decltype(&DATA_bRestartService) bRestartService;                              // 21
    decltype(&DATA_eServiceState) eServiceState;                                  // 22
    decltype(&DATA_eServiceErrorCode) eServiceErrorCode;                          // 23
    decltype(&ART_SERVICE_eWithArtObject) eWithArtObject;                         // 24
    decltype(&ART_SERVICE_eArtImage) eArtImage;                                   // 25
} ART_SERVICE_INTERFACE_STRUCT;

extern const ART_SERVICE_INTERFACE_STRUCT ART_SERVICE;
