// What the art service's own files share: the service's private area inside its data-service
// manager object, the art owner with its association lists, the entries of those lists, and the
// steps the shell, the association engine and the album side call in one another. Everything
// here runs on the "DSM" task, except the look-ups of the audio services, which take the art
// owner's lock like the service side does.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/art/albart.h"
#include "dataservices/art/art_service.h"
#include "dataservices/art/chanart.h"
#include "osal/osal_ll.h"

// Source of the default entries.
inline constexpr uint16_t ART_DEFAULT_SOURCE = 0xFFFF;
// The service's statement buffer.
inline constexpr size_t ART_SQL_TEXT_SIZE = 257;
// First number of the ephemeral album images.
inline constexpr uint32_t ART_EPHEMERAL_FIRST = 1000;
// Parameters of the prepared statements.
inline constexpr uint32_t ART_PARAM_COUNT = 8;

// One channel or category association ("Art ServiceAssoc(S:%u C:%u)", list-embedded).
typedef struct
{
    uint8_t un8SourceType;       // ART_SOURCE_CHANNEL or ART_SOURCE_CATEGORY (sort key, then source)
    uint16_t un16Source;         // service id or category id
    ART_OBJECT hArt;             // the art it shows
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the channel association list (null for a default)
    uint8_t bChanged;            // 1: to be named in the next update list
    uint8_t bConfirmed;          // 1: the table being applied listed it (1 at creation)
} ART_ASSOC_ENTRY_STRUCT;

// One content slot of an album association.
typedef struct
{
    uint32_t un32ContentId; // content id, 0 for none
    ART_OBJECT hArt;        // its art, or null
    uint8_t bSelected;      // 1: the last look-up chose it
} ART_ALBUM_CONTENT_STRUCT;

// The album association of one service id ("Art ServiceAlbumAssoc(S:%u)", list-embedded).
typedef struct
{
    uint16_t un16ServiceId;                // service id (sort key)
    ART_ALBUM_CONTENT_STRUCT asContent[2]; // first and second content
    ART_OBJECT hTimed;                     // art of a timed image, or null
    uint32_t un32Expiry;                   // expiry of the timed image (UTC seconds), 0 none
    ART_OBJECT hFallback;                  // the stored image of the service id, or null
    uint32_t un32FallbackType;             // content type the fallback is for, 0 any
    uint8_t bShowFallback;                 // 1: show the fallback art
    uint8_t bNoArt;                        // 1: show no art
    uint8_t bChanged;                      // 1: to be named in the next update list
    OSAL_LL_ENTRY_OBJECT hEntry;           // element in the album association list
} ART_ALBUM_ENTRY_STRUCT;

// One cached line bitmap ("Art Servicebitmap entry %u", list-embedded).
typedef struct
{
    uint8_t* pun8Bytes;          // "Art Service line bitmap %u"
    uint32_t un32BitmapId;       // bitmap id (sort key)
    uint32_t un32Size;           // bytes
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the cache
} ART_LINE_BITMAP_STRUCT;

// The channel set as one close left it, kept until the audio services can no longer hold it.
typedef struct
{
    OSAL_LL_OBJECT hChannelList;             // the association list, or null
    OSAL_LL_OBJECT hLineBitmaps;             // the line-bitmap cache, or null
    ART_ASSOC_ENTRY_STRUCT sDefaultChannel;  // the default channel entry
    ART_ASSOC_ENTRY_STRUCT sDefaultCategory; // the default category entry
} ART_CHANNEL_SET_STRUCT;

// The body of the art owner "Art Service:ArtOwner" (own lock; parent of every art object).
typedef struct
{
    ART_CHANNEL_SET_STRUCT sChannel;      // the current channel set (its lists null until made)
    ART_CHANNEL_SET_STRUCT sMovedChannel; // the set the last channel close moved aside
    OSAL_LL_OBJECT hAlbumList;            // "Art Service:AlbumAssociations", or null
    OSAL_LL_OBJECT hMovedAlbumList;       // the album list the last album close moved aside
    uint32_t un32SkippedRows;             // stored associations skipped for a missing image file
} ART_OWNER_STRUCT;

// The table being applied (slots 11 to 14).
typedef struct
{
    uint8_t bChanged;   // its version changed
    uint8_t bCategory;  // a category table
    uint8_t bHighRange; // channels 256 to 383
    uint8_t bWaiting;   // an association waits for its image
} ART_TABLE_STATE_STRUCT;

// The association just applied, whose twin is then not applied.
typedef struct
{
    uint8_t bValid;        // set
    uint8_t un8SourceType; // source type
    uint16_t un16Source;   // source
    uint8_t un8ImageType;  // image type
} ART_LAST_APPLIED_STRUCT;

// The service's private area (the service handle is its address).
typedef struct
{
    KRAU_CALLBACK_LIST_STRUCT sNotify;          // the application's change notifications
    CHANART_OBJECT hChanArt;                    // the channel-art handler, or null
    ALBART_OBJECT hAlbArt;                      // the album-art handler, or null
    ART_OWNER_STRUCT* psOwner;                  // the art owner, or null
    SQL_OBJECT hChannelDb;                      // channelart.db, or null
    SQL_OBJECT hAlbumDb;                        // albumart.db, or null
    SQL_PARAM_STRUCT asParams[ART_PARAM_COUNT]; // arguments of the prepared statements
    char* pacFilePath;                          // "Art Service:FilePath" as given, or null
    char* pacArtDirectory;                      // the art directory, ending in '/'
    char* pacEphemeralPath;                     // "Art Service:EphemeralPath", or null
    char* pacChannelDbPath;                     // channelart.db (a library object), or null
    char* pacAlbumDbPath;                       // albumart.db (a library object), or null
    char* pacAlbumRefPath;                      // albumart_ref.db (a library object), or null
    char acSql[ART_SQL_TEXT_SIZE];              // statement text of the formatted statements
    uint8_t bDefaultsReloaded;                  // 1 while an empty table's defaults are loaded again
    uint8_t bChannelTransaction;                // 1: a transaction is open on channelart.db
    uint8_t bAlbumTransaction;                  // 1: a transaction is open on albumart.db
    uint8_t bSecondaryAccepted;                 // options bit 0x2
    ART_TABLE_STATE_STRUCT sTable;              // the table being applied
    ART_LAST_APPLIED_STRUCT sLastApplied;       // the association just applied
    ART_ASSOC_ENTRY_STRUCT* psCurrent;          // the entry of the association just applied
    uint8_t bLastTableCategory;                 // the table handled last was a category table
    uint8_t bArtChanged;                        // art changed: the decoders are to be told
    uint8_t bSecondaryWanted;                   // the secondary of the current primary is wanted
    ART_IMAGE_ATTRIBUTES_STRUCT sCachedImage;   // the primary of the current attribute message
    uint8_t bCachedRowExists;                   // its image_attrib row exists
    uint16_t un16Options;                       // options of the start
    ART_CHANNEL_STATEMENTS_STRUCT sStatements;  // the three prepared statements
    DATA_TIMED_EVENT_STRUCT* psAlbumTimer;      // the album expiry timer, or null
    uint32_t un32EarliestExpiry;                // the earliest album expiry kept, 0 none
    uint32_t un32EphemeralVersion;              // next ephemeral image number
    uint8_t bStopped;                           // 1 once torn down: later events find nothing
} ART_SERVICE_STRUCT;

// The private area of a valid service handle; null otherwise.
ART_SERVICE_STRUCT* ART_SERVICE_psService(ART_SERVICE_OBJECT hService);

// Holds the art owner's lock for one scope.
class ArtOwnerLock
{
  public:
    explicit ArtOwnerLock(ART_OWNER_STRUCT* psOwner)
        : m_psOwner(psOwner),
          m_bHeld(psOwner != nullptr && KRAO_bLock(psOwner, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~ArtOwnerLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_psOwner);
        }
    }
    ArtOwnerLock(const ArtOwnerLock&) = delete;
    ArtOwnerLock& operator=(const ArtOwnerLock&) = delete;
    bool held() const { return m_bHeld; }

  private:
    ART_OWNER_STRUCT* m_psOwner;
    bool m_bHeld;
};

// ---------------------------------------------------------------------------------------------
// Shared by the service's files (art_service.cpp, art_assoc.cpp, art_album.cpp, art_files.cpp)
// ---------------------------------------------------------------------------------------------

// Writes the bytes to the file as a whole: a temporary name in the same directory, written,
// flushed to disk and renamed over the file, so that no reader sees half an image. FALSE when
// anything failed (nothing is left under either name then).
BOOLEAN ART_SERVICE_bWriteFile(const char* pacPath, const uint8_t* pun8Bytes, size_t tBytes);
// Writes tBytes of the buffer from its head without consuming them, as ART_SERVICE_bWriteFile.
BOOLEAN ART_SERVICE_bWriteBufferFile(const char* pacPath, OSAL_BUFFER_OBJECT hBuffer, size_t tBytes);
// Makes the directory (0700) when missing; TRUE when it is a directory of this user.
BOOLEAN ART_SERVICE_bOwnDirectory(const char* pacPath);
// Removes the album image files ("A%04uV%03u.jpg") and unfinished writes in the directory.
void ART_SERVICE_vEmptyAlbumDirectory(const char* pacPath);

// Tells every subscribed decoder (or only hDecoder) the event, never under the art owner's lock
// and never waiting for queue room. FALSE when a post failed.
BOOLEAN ART_SERVICE_bTellDecoders(ART_SERVICE_STRUCT* psService, void* pvDecoder, uint32_t eKind,
                                  uint32_t un32SubKind, uint32_t un32Argument);
// One kind-6 event per decoder naming the sources; FALSE when a post or a list failed.
BOOLEAN ART_SERVICE_bTellChanged(ART_SERVICE_STRUCT* psService, uint32_t un32SubKind,
                                 const uint16_t* paun16Sources, uint32_t un32Count);

// Channel side (art_assoc.cpp).
BOOLEAN ART_SERVICE_bMakeChannelList(ART_OWNER_STRUCT* psOwner);
void ART_SERVICE_vDisposeChannelSet(ART_CHANNEL_SET_STRUCT* psSet);
void ART_SERVICE_vMoveChannelSetAside(ART_OWNER_STRUCT* psOwner);
BOOLEAN ART_SERVICE_bLoadAssociations(ART_SERVICE_STRUCT* psService);
void ART_SERVICE_vClearChannelChanges(ART_OWNER_STRUCT* psOwner);
// Tells the decoders the changed channels and categories (two events); then clears the marks.
BOOLEAN ART_SERVICE_bTellChannelChanges(ART_SERVICE_STRUCT* psService);

// Album side (art_album.cpp).
BOOLEAN ART_SERVICE_bMakeAlbumList(ART_OWNER_STRUCT* psOwner);
void ART_SERVICE_vDisposeAlbumList(OSAL_LL_OBJECT* phList);
BOOLEAN ART_SERVICE_bLoadAlbumAssociations(ART_SERVICE_STRUCT* psService);
void ART_SERVICE_vClearAlbumChanges(ART_OWNER_STRUCT* psOwner);
// Tells the decoders the changed album associations; then clears the marks.
BOOLEAN ART_SERVICE_bTellAlbumChanges(ART_SERVICE_STRUCT* psService);
// The album timer's expiry: drops the expiries due within the lead and restarts the timer.
void ART_SERVICE_vAlbumExpiry(ART_SERVICE_STRUCT* psService);
