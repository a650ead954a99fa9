// Presets of a decoder: the listener's stored channels, grouped into bands of a fixed number of
// slots, each slot holding nothing or one service with an optional name. User bands are made and
// filled by the application; broadcast bands are made and refilled from the module's
// broadcast-favourites table. The presets mirror their content into a presets category of the
// channel cache (one entry per filled slot, in band and slot order) and the current band into a
// mirror category, and keep everything in the configuration tree under the decoder's tag so that
// a restart restores it.
//
// Locks: every operation that reaches the channel cache locks the decoder first and the presets
// second (bands share the presets' lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_api.h"
#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "link/gmd.h"

// ---------------------------------------------------------------------------------------------
// Results beyond the shared codes
// ---------------------------------------------------------------------------------------------

inline constexpr KRA_RETURN_CODE_ENUM PRESETS_RESULT_SLOT_RANGE =
    static_cast<KRA_RETURN_CODE_ENUM>(2); // slot index not below the capacity
inline constexpr KRA_RETURN_CODE_ENUM PRESETS_RESULT_NO_LOCK =
    static_cast<KRA_RETURN_CODE_ENUM>(11); // no lock or memory (bank seen)
inline constexpr KRA_RETURN_CODE_ENUM PRESETS_RESULT_NO_CHANNEL =
    static_cast<KRA_RETURN_CODE_ENUM>(24); // no such channel
inline constexpr KRA_RETURN_CODE_ENUM PRESETS_RESULT_EMPTY_SLOT =
    static_cast<KRA_RETURN_CODE_ENUM>(31);                                            // tuning an empty slot
inline constexpr KRA_RETURN_CODE_ENUM PRESETS_RESULT_SEEN = KRA_RETURN_CODE_NO_VALUE; // 33: bank seen already

// BAND_eIsLoaded: user band, broadcast band, and the answer for a handle that is not a band.
inline constexpr uint32_t BAND_LOADED_USER = 0;
inline constexpr uint32_t BAND_LOADED_BROADCAST = 1;
inline constexpr uint32_t BAND_LOADED_INVALID = 2;

// The broadcast-band attribute readers' answer for a handle that is not a band.
inline constexpr uint8_t BAND_ATTRIBUTE_NONE = 255;
// A sequence that makes the next reception of the bank count as a change.
inline constexpr uint8_t BAND_SEQUENCE_FORCE_CHANGE = 255;
// PRESETS_un8CurrentBandId without a current band.
inline constexpr uint8_t PRESETS_BAND_ID_NONE = 255;

// Broadcast settings at creation and after destroy: capacity, purpose, limit.
inline constexpr uint8_t PRESETS_BROADCAST_CAPACITY_DEFAULT = 1;
inline constexpr uint8_t PRESETS_BROADCAST_PURPOSE_DEFAULT = 0;
inline constexpr uint8_t PRESETS_BROADCAST_LIMIT_DEFAULT = 1;

// The most slots a restored band may have: a damaged configuration must not ask for millions.
inline constexpr uint32_t PRESETS_RESTORE_CAPACITY_MAX = 1024;

// BAND_eClearPresets modes.
inline constexpr uint32_t BAND_CLEAR_SERVICES = 0;   // slots emptied, names kept
inline constexpr uint32_t BAND_CLEAR_WITH_NAMES = 1; // names freed too

// Event 43's operations.
inline constexpr uint8_t PRESETS_BROADCAST_STOP = 0;
inline constexpr uint8_t PRESETS_BROADCAST_CONFIGURE = 1;
// The stop value that removes every broadcast band.
inline constexpr uint8_t PRESETS_BROADCAST_STOP_REMOVE_ALL = 1;

// Configuration tags (under the decoder's tag).
inline constexpr const char* PRESETS_TAG = "PRESETS";
inline constexpr const char* PRESETS_TAG_BAND = "BAND";
inline constexpr const char* PRESETS_TAG_PRESET = "Preset";
inline constexpr const char* PRESETS_TAG_NAME = "Name";
inline constexpr const char* PRESETS_TAG_LONG_NAME = "LongName";
inline constexpr const char* PRESETS_TAG_VERBOSE_NAME = "VerboseName";
inline constexpr const char* PRESETS_TAG_DESCRIPTION = "Description";
inline constexpr const char* PRESETS_TAG_LOADED = "Loaded";
inline constexpr const char* PRESETS_TAG_CAPACITY = "Capacity";
inline constexpr const char* PRESETS_TAG_REMOVED = "Removed";
inline constexpr const char* PRESETS_TAG_ORDER = "Order";
inline constexpr const char* PRESETS_TAG_ID = "ID";
inline constexpr const char* PRESETS_TAG_SEQUENCE = "Sequence";
inline constexpr const char* PRESETS_TAG_PURPOSE = "Purpose";
inline constexpr const char* PRESETS_TAG_LIMIT = "Limit";
inline constexpr const char* PRESETS_TAG_CURRENT = "Current";
inline constexpr const char* PRESETS_TAG_INDEX = "Index";
inline constexpr const char* PRESETS_TAG_SERVICE_ID = "ServiceId";

// ---------------------------------------------------------------------------------------------
// The interface tables and their operations
// ---------------------------------------------------------------------------------------------

extern const PRESETS_INTERFACE_STRUCT PRESETS;
extern const BAND_INTERFACE_STRUCT BAND;

// PRESETS (results as the table's comments in audio_api.h; codes: 2 slot index out of range,
// 3 no bands, 9 a STRING cannot be made, 10 invalid handle, null argument or a failed decoder
// lock, 13 not allowed on a broadcast band, 24 no such channel, 27 presets exist already (or a
// reconfiguration is pending), 29 created empty, 30 restored, 31 empty slot, 41 failure).
KRA_RETURN_CODE_ENUM PRESETS_eCreate(PRESETS_OBJECT* phPresets, DECODER_OBJECT hDecoder,
                                     const char* pacLongName, const char* pacShortName);
KRA_RETURN_CODE_ENUM PRESETS_eDestroy(PRESETS_OBJECT hPresets);
int16_t PRESETS_n16CategoryId(PRESETS_OBJECT hPresets);
uint32_t PRESETS_un32NumBands(PRESETS_OBJECT hPresets);
STRING_OBJECT PRESETS_hShortName(PRESETS_OBJECT hPresets);
STRING_OBJECT PRESETS_hLongName(PRESETS_OBJECT hPresets);
KRA_RETURN_CODE_ENUM PRESETS_eIterate(PRESETS_OBJECT hPresets, PRESETS_ITERATE_FUNCTION tnCallback,
                                      void* pvArgument);
KRA_RETURN_CODE_ENUM PRESETS_eSetCurrentBand(BAND_OBJECT hBand);
BAND_OBJECT PRESETS_hCurrentBand(PRESETS_OBJECT hPresets);
BAND_OBJECT PRESETS_hPreviousBand(PRESETS_OBJECT hPresets);
BAND_OBJECT PRESETS_hNextBand(PRESETS_OBJECT hPresets);
KRA_RETURN_CODE_ENUM PRESETS_eNoOperation(void);
KRA_RETURN_CODE_ENUM PRESETS_eNotifyOnChange(PRESETS_OBJECT hPresets, PRESETS_CALLBACK tnCallback,
                                             void* pvArgument);
KRA_RETURN_CODE_ENUM PRESETS_eBroadcastFavoritesConfigure(PRESETS_OBJECT hPresets, uint32_t un32Capacity,
                                                          uint32_t un32Limit, uint8_t un8Purpose);
KRA_RETURN_CODE_ENUM PRESETS_eBroadcastFavoritesStop(PRESETS_OBJECT hPresets, uint8_t un8Value);

// Sets every band's "Current" to "FALSE" and the band's to "TRUE" without changing the current
// band. 0; 10 for a handle that is not a band of these presets; 41 on a lock failure.
KRA_RETURN_CODE_ENUM PRESETS_eMarkCurrentBand(PRESETS_OBJECT hPresets, BAND_OBJECT hBand);

// BAND
BAND_OBJECT BAND_hCreate(PRESETS_OBJECT hPresets, size_t tCapacity, const char* pacName);
KRA_RETURN_CODE_ENUM BAND_eRemove(BAND_OBJECT hBand);
STRING_OBJECT BAND_hName(BAND_OBJECT hBand);
STRING_OBJECT BAND_hLongName(BAND_OBJECT hBand);
KRA_RETURN_CODE_ENUM BAND_eSetLongName(BAND_OBJECT hBand, const char* pacText);
STRING_OBJECT BAND_hVerboseName(BAND_OBJECT hBand);
KRA_RETURN_CODE_ENUM BAND_eSetVerboseName(BAND_OBJECT hBand, const char* pacText);
STRING_OBJECT BAND_hDescription(BAND_OBJECT hBand);
KRA_RETURN_CODE_ENUM BAND_eSetDescription(BAND_OBJECT hBand, const char* pacText);
uint32_t BAND_eIsLoaded(BAND_OBJECT hBand);
size_t BAND_tCapacity(BAND_OBJECT hBand);
KRA_RETURN_CODE_ENUM BAND_eSetPreset(BAND_OBJECT hBand, size_t tSlot, int16_t n16ChannelId);
int16_t BAND_n16PresetChannelId(BAND_OBJECT hBand, size_t tSlot);
KRA_RETURN_CODE_ENUM BAND_eSetPresetName(BAND_OBJECT hBand, size_t tSlot, const char* pacName);
STRING_OBJECT BAND_hPresetName(BAND_OBJECT hBand, size_t tSlot);
KRA_RETURN_CODE_ENUM BAND_eClearPresets(BAND_OBJECT hBand, uint32_t un32Mode);
KRA_RETURN_CODE_ENUM BAND_eIterate(BAND_OBJECT hBand, BAND_ITERATE_FUNCTION tnCallback, void* pvArgument);
KRA_RETURN_CODE_ENUM BAND_eTunePreset(BAND_OBJECT hBand, size_t tSlot, BOOLEAN bOverride);
int32_t BAND_eNoOperation(BAND_OBJECT hBand, void* pvPointer);
// The loaded value read without the lock; BAND_LOADED_INVALID for a handle that is not a band.
uint32_t BAND_eLoadedUnlocked(BAND_OBJECT hBand);

// ---------------------------------------------------------------------------------------------
// Broadcast-favourite bands
// ---------------------------------------------------------------------------------------------

// A band's broadcast attributes; for a handle that is not a band BAND_ATTRIBUTE_NONE (bank id,
// order, sequence) and 0 (purpose, removed).
uint8_t BAND_un8BankId(BAND_OBJECT hBand);
uint8_t BAND_un8Order(BAND_OBJECT hBand);
uint8_t BAND_un8Sequence(BAND_OBJECT hBand);
uint8_t BAND_un8Purpose(BAND_OBJECT hBand);
BOOLEAN BAND_bRemoved(BAND_OBJECT hBand);

// With a valid decoder: stores "BFTableComplete" FALSE and, when that worked, switches the
// broadcast-favourites monitor on.
void PRESETS_vRequestBroadcastFavorites(PRESETS_OBJECT hPresets);
// The current band's band id (PRESETS_BAND_ID_NONE without one).
uint8_t PRESETS_un8CurrentBandId(PRESETS_OBJECT hPresets);
// Removes the first removed broadcast band that is not current (whatever the table says). TRUE
// when one was removed.
BOOLEAN PRESETS_bBroadcastBandsPurgeOne(PRESETS_OBJECT hPresets);
// Removes every broadcast band; the presets, or null for a handle that is not presets.
void* PRESETS_pvBroadcastBandsRemoveAll(PRESETS_OBJECT hPresets);

// The global metadata's table operations (on the decoder's task).
// A lookup: the bank and its sequence; the band of that bank when there is one.
typedef struct
{
    uint8_t un8BankId;   // the bank asked for
    uint8_t un8Sequence; // its sequence in the table
    BAND_OBJECT hBand;   // out: the bank's broadcast band, or null
} PRESETS_BANK_QUERY_STRUCT;
// The removed flag for the band of a bank.
typedef struct
{
    uint8_t un8Value;  // the removed flag
    uint8_t un8BankId; // the bank
} PRESETS_BANK_REMOVED_STRUCT;

BOOLEAN PRESETS_bBroadcastBandsMarkRemoved(PRESETS_OBJECT hPresets, uint8_t un8Value);
void PRESETS_vBroadcastFavoritesRequest(PRESETS_OBJECT hPresets, GMD_BROADCAST_REQUEST_STRUCT* psRequest);
KRA_RETURN_CODE_ENUM PRESETS_eBroadcastBankSeen(PRESETS_OBJECT hPresets, uint8_t un8BankId);
uint32_t PRESETS_eBroadcastBankLookup(PRESETS_OBJECT hPresets, PRESETS_BANK_QUERY_STRUCT* psQuery,
                                      uint32_t un32Limit);
BAND_OBJECT PRESETS_hBroadcastBandCreate(PRESETS_OBJECT hPresets, uint32_t un32Capacity,
                                         const GMD_BANK_DESCRIPTOR_STRUCT* psBank,
                                         const uint16_t* pun16Services, uint32_t un32Count);
BOOLEAN PRESETS_bBroadcastBandUpdate(BAND_OBJECT hBand, uint8_t un8BankId, uint8_t un8Order,
                                     uint8_t un8Sequence, uint8_t un8Purpose, STRING_OBJECT hName,
                                     STRING_OBJECT hLongName, STRING_OBJECT hVerboseName,
                                     STRING_OBJECT hDescription, const uint16_t* pun16Services,
                                     uint32_t un32Count);
BOOLEAN PRESETS_bBroadcastBandSetRemoved(PRESETS_OBJECT hPresets,
                                         const PRESETS_BANK_REMOVED_STRUCT* psRemoved);
uint32_t PRESETS_un32BroadcastBanksSeen(PRESETS_OBJECT hPresets);
BOOLEAN PRESETS_bBroadcastBanksSeenClear(PRESETS_OBJECT hPresets);
BOOLEAN PRESETS_bBroadcastBandsPurge(PRESETS_OBJECT hPresets);

// Fills the presets' slots of the global metadata's services.
void PRESETS_vFillGmdServices(GMD_SERVICES_STRUCT* psServices);

// ---------------------------------------------------------------------------------------------
// Shared by the presets files (presets.cpp, band.cpp, presets_broadcast.cpp)
// ---------------------------------------------------------------------------------------------

struct BAND_STRUCT;

// One slot.
struct PRESET_RECORD_STRUCT
{
    BAND_STRUCT* psBand;  // its band
    STRING_OBJECT hName;  // the preset name (child of the band), or null
    int16_t n16ServiceId; // AUDIO_ID_NONE: empty
    KRA_OBJECT hChannel;  // the service's channel, or null
    uint32_t un32BandId;  // the band entry's id
    uint32_t un32Index;   // the slot index
    uint8_t un8Pending;   // PRESETS_PENDING_*
};

// Pending changes of a record between a service change and the next category update.
inline constexpr uint8_t PRESETS_PENDING_NONE = 0;
inline constexpr uint8_t PRESETS_PENDING_ADDED = 1;
inline constexpr uint8_t PRESETS_PENDING_CHANGED = 2;
inline constexpr uint8_t PRESETS_PENDING_REMOVED = 3;

// A band entry "PRESETS%u: Band %u" (child of the presets).
struct PRESETS_BAND_ENTRY_STRUCT
{
    BAND_STRUCT* psBand;              // the band
    uint32_t un32BandId;              // from the presets' counter
    uint32_t un32Loaded;              // copy of the band's
    uint8_t un8Order;                 // copy of the band's
    uint8_t un8BankId;                // copy of the band's
    PRESET_RECORD_STRUCT* pasRecords; // "PRESETS%u: Band %u Presets", capacity records
    uint32_t un32Capacity;            // records
    uint8_t un8Removed;               // copy of the band's, read by the purge rules
};

// A band "BAND:%s" (child of the presets, sharing their lock).
struct BAND_STRUCT
{
    uint32_t un32Signature;             // BAND_SIGNATURE while alive
    struct PRESETS_STRUCT* psPresets;   // its presets
    STRING_OBJECT hName;                // name
    uint32_t un32Capacity;              // slots (non-zero)
    PRESETS_BAND_ENTRY_STRUCT* psEntry; // its band entry
    TAG_OBJECT hTag;                    // its "BAND" tag, or null without configuration
    uint32_t un32Loaded;                // BAND_LOADED_USER / _BROADCAST
    uint8_t un8Order;                   // broadcast: position among broadcast bands
    uint8_t un8BankId;                  // broadcast: bank id
    uint8_t un8Sequence;                // broadcast: the bank's revision
    STRING_OBJECT hLongName;            // long name (empty when not given)
    STRING_OBJECT hVerboseName;         // verbose name
    STRING_OBJECT hDescription;         // description
    uint8_t un8Purpose;                 // broadcast: purpose bits
    uint8_t un8Removed;                 // broadcast: not seen since the table changed
};

// A channel the presets registered on, with its current preset entry.
struct PRESETS_LINK_STRUCT
{
    KRA_OBJECT hChannel;             // the channel (registered for its id changes)
    PRESET_RECORD_STRUCT* psCurrent; // the record it stands for now, or null
};

// Bank ids seen in the table being received: a bit per id.
inline constexpr size_t PRESETS_BANK_BITMAP_BYTES = 256 / 8;

// The presets "PRESETS:Obj:%u" (own lock, no parent).
struct PRESETS_STRUCT
{
    uint32_t un32Signature;                           // PRESETS_SIGNATURE while alive
    DECODER_OBJECT hDecoder;                          // its decoder
    PRESETS_BAND_ENTRY_STRUCT** papsBands;            // band list, in band order (circular use)
    uint32_t un32NumBands;                            // bands
    uint32_t un32BandRoom;                            // room in papsBands
    uint8_t aun8SeenBanks[PRESETS_BANK_BITMAP_BYTES]; // "PRESETS:BFBankId": bank ids seen
    uint32_t un32SeenBanks;                           // number of them
    uint32_t un32NextBandId;                          // next band entry's id
    PRESETS_BAND_ENTRY_STRUCT* psCurrent;             // current band's entry, or null
    PRESETS_LINK_STRUCT* pasLinks;                    // channels with presets
    uint32_t un32NumLinks;                            // links
    uint32_t un32LinkRoom;                            // room in pasLinks
    int16_t n16CategoryId;                            // presets category (AUDIO_ID_NONE once gone)
    int16_t n16MirrorId;                              // mirror category, or AUDIO_ID_NONE
    STRING_OBJECT hLongName;                          // long name
    STRING_OBJECT hShortName;                         // short name
    uint8_t un8Busy;                                  // the presets rewrite their category
    uint8_t un8CategoryChanged;                       // the category must be rebuilt
    uint32_t un32CategoryHolds;                       // nested holds of the category's notifications
    TAG_OBJECT hTag;                                  // "PRESETS", or null without configuration
    KRAU_CALLBACK_LIST_STRUCT sNotify;                // change notifications
    PRESETS_CALLBACK tnCallback;                      // application callback
    void* pvArgument;                                 // and its argument
    BAND_OBJECT hNotifyBand;                          // band of the notification delivered
    BAND_OBJECT hLastRefilled;                        // band of the last broadcast refill
    uint8_t un8BroadcastCapacity;                     // slots of every broadcast band
    uint8_t un8BroadcastPurpose;                      // wanted bank purposes
    uint8_t un8BroadcastLimit;                        // most broadcast bands
    uint8_t un8Reconfiguring;                         // a configure waits for its stop
    char acListName[KRAO_NAME_BUFFER_SIZE];           // memory name of the band list
};

// Validated bodies (null for anything else).
PRESETS_STRUCT* PRESETS_psOf(PRESETS_OBJECT hPresets);
BAND_STRUCT* BAND_psOf(BAND_OBJECT hBand);

// Locks the decoder, then the presets, for the scope; bHeld() tells whether both were had.
class PRESETS_Lock
{
  public:
    explicit PRESETS_Lock(PRESETS_STRUCT* psPresets);
    ~PRESETS_Lock();
    PRESETS_Lock(const PRESETS_Lock&) = delete;
    PRESETS_Lock& operator=(const PRESETS_Lock&) = delete;
    bool bHeld() const { return m_bPresets; }

  private:
    PRESETS_STRUCT* m_psPresets; // the presets
    bool m_bDecoder = false;     // the decoder's lock is held
    bool m_bPresets = false;     // the presets' lock is held
};

// The decoder's channel cache (null without one).
KRA_OBJECT PRESETS_hCache(const PRESETS_STRUCT* psPresets);

// Configuration helpers: a child by name (made when asked); integer, text and "Current" reads
// and writes (null tags answer false and do nothing).
TAG_OBJECT PRESETS_hChildTag(TAG_OBJECT hParent, const char* pacName, bool bCreate);
bool PRESETS_bReadInt(TAG_OBJECT hParent, const char* pacName, int32_t* pn32Value);
bool PRESETS_bWriteInt(TAG_OBJECT hParent, const char* pacName, int32_t n32Value, bool bCommit);
bool PRESETS_bWriteText(TAG_OBJECT hParent, const char* pacName, STRING_OBJECT hText, bool bCommit);

// A band made on its entry as band creation says (hTag: restored from that tag, nothing
// written; null: a new "BAND" tag with every key and a save request). Null on failure (nothing
// kept). A new user band is announced with PRESETS_EVENT_BAND_ADDED.
BAND_STRUCT* PRESETS_psBandCreate(PRESETS_STRUCT* psPresets, uint32_t un32Loaded, uint32_t un32Capacity,
                                  const char* pacName, const char* pacLongName, const char* pacVerboseName,
                                  const char* pacDescription, uint8_t un8Order, uint8_t un8BankId,
                                  uint8_t un8Sequence, uint8_t un8Purpose, uint8_t un8Removed,
                                  TAG_OBJECT hTag);
// Removes a band: the current one moves on first (with bNotify the move writes "Current"), event
// PRESETS_EVENT_BAND_REMOVED with bNotify, every slot emptied, the category brought up to date,
// the entry freed, with bRemoveTag the "BAND" tag removed (committed), the band freed.
void PRESETS_vBandRemove(PRESETS_STRUCT* psPresets, BAND_STRUCT* psBand, bool bNotify, bool bRemoveTag);
// A slot's new service (AUDIO_ID_NONE empties it): pending change, channel links. 0; 24 when the
// service's channel cannot be had.
KRA_RETURN_CODE_ENUM PRESETS_eSetService(PRESETS_STRUCT* psPresets, PRESET_RECORD_STRUCT* psRecord,
                                         int16_t n16ServiceId);
// Stores "ServiceId" / "Name" of the slot's "Preset" tag (made with its "Index" when missing).
bool PRESETS_bStoreSlot(BAND_STRUCT* psBand, uint32_t un32Index, bool bService, bool bName, bool bCommit);
// Gives a band a new capacity in place: the first min(new, old) slots keep their names and, after
// the old slots were emptied, their services (with their "ServiceId" tags); "Capacity" follows
// (committed). FALSE when the new slots cannot be had (nothing changed) or a store failed.
bool PRESETS_bBandResize(PRESETS_STRUCT* psPresets, BAND_STRUCT* psBand, uint32_t un32Capacity);
// Brings the presets category up to date with the records: a walk over the category in step with
// the records' pending changes (or a rebuild when the category was changed by anybody else), its
// notifications held back and delivered once at the end. FALSE when it could not (the category is
// then rebuilt at the next change).
bool PRESETS_bUpdateCategory(PRESETS_STRUCT* psPresets);
// Holds back the presets category's notifications until the outermost release, which delivers
// them with the busy flag set (so the presets' own changes do not count as somebody else's).
void PRESETS_vHoldCategory(PRESETS_STRUCT* psPresets);
void PRESETS_vReleaseCategory(PRESETS_STRUCT* psPresets);
// The hold for the scope of a function.
class PRESETS_CategoryHold
{
  public:
    explicit PRESETS_CategoryHold(PRESETS_STRUCT* psPresets) : m_psPresets(psPresets)
    {
        PRESETS_vHoldCategory(psPresets);
    }
    ~PRESETS_CategoryHold() { PRESETS_vReleaseCategory(m_psPresets); }
    PRESETS_CategoryHold(const PRESETS_CategoryHold&) = delete;
    PRESETS_CategoryHold& operator=(const PRESETS_CategoryHold&) = delete;

  private:
    PRESETS_STRUCT* m_psPresets; // the presets whose category is held
};
// Refreshes the mirror from the current band (skipped when psEntry is given and not current).
bool PRESETS_bRefreshMirror(PRESETS_STRUCT* psPresets, const PRESETS_BAND_ENTRY_STRUCT* psEntry);
// Makes the entry current: "Current" tags, mirror, and with bPurge the broadcast purge and, for
// a removed broadcast band, a new request.
void PRESETS_vMakeCurrent(PRESETS_STRUCT* psPresets, PRESETS_BAND_ENTRY_STRUCT* psEntry, bool bPurge);
// Re-sorts the band list by band order.
void PRESETS_vSortBands(PRESETS_STRUCT* psPresets);
// The position of the entry in the band list (-1 when absent).
int32_t PRESETS_n32BandPosition(const PRESETS_STRUCT* psPresets, const PRESETS_BAND_ENTRY_STRUCT* psEntry);
// The broadcast purge (only when the module reports the table complete, unless bAlways).
bool PRESETS_bPurge(PRESETS_STRUCT* psPresets, bool bAlways, bool bOnlyOne);
// Restore of stored broadcast bands marked removed when the table is complete: their tags go;
// TRUE when one of them was current.
bool PRESETS_bRestorePurge(PRESETS_STRUCT* psPresets, TAG_OBJECT hPresetsTag);
