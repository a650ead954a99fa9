// Global metadata: the rarely changing tables that the module broadcasts on the control
// connection as indication 0x0302 (traffic and weather report markets, sports teams and leagues,
// broadcast-favourites banks, the song-tag service address), in pieces that carry a table
// version, an expected count or a list of entries.
//
// One GMD object per control connection switches the module's extended-metadata monitor on for
// the tables that are incomplete and off when they are complete, decodes 0x0302 into list entries
// taken from its own pools and hands the entries to the owners of the tables. Versions and the
// broadcast-favourites "complete" value are kept in the configuration tree so that a restart
// resumes where it stopped.
//
// The owners of the tables (the report markets, leagues and teams, the presets' broadcast bands,
// the song-tag service, the library's configuration tag) are reached through GMD_SERVICES_STRUCT,
// which they register once. A missing slot makes the step that needs it fail as its own failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "link/vqr_framework.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Wire tags of 0x0302
// =============================================================================================

inline constexpr uint16_t GMD_TAG_SONG_TAG_URL = 130;        // text 257
inline constexpr uint16_t GMD_TAG_MARKET_VERSION = 260;      // u16
inline constexpr uint16_t GMD_TAG_MARKET_COUNT = 516;        // u16
inline constexpr uint16_t GMD_TAG_TEAM_VERSION = 261;        // u16
inline constexpr uint16_t GMD_TAG_TEAM_COUNT = 517;          // u16
inline constexpr uint16_t GMD_TAG_LEAGUE_VERSION = 262;      // u16
inline constexpr uint16_t GMD_TAG_LEAGUE_COUNT = 518;        // u16
inline constexpr uint16_t GMD_TAG_BROADCAST_VERSION = 263;   // u16
inline constexpr uint16_t GMD_TAG_BROADCAST_COUNT = 519;     // u16
inline constexpr uint16_t GMD_TAG_MARKET_ID = 141;           // u8: first tag of a market entry
inline constexpr uint16_t GMD_TAG_MARKET_ABBREVIATION = 142; // text 4
inline constexpr uint16_t GMD_TAG_MARKET_NAME = 143;         // text 25
inline constexpr uint16_t GMD_TAG_TEAM_ID = 151;             // u16: first tag of a team entry
inline constexpr uint16_t GMD_TAG_TEAM_ABBREVIATION = 152;   // text 7
inline constexpr uint16_t GMD_TAG_TEAM_NAME = 153;           // text 25
inline constexpr uint16_t GMD_TAG_TEAM_NICKNAME = 154;       // text 17
inline constexpr uint16_t GMD_TAG_TEAM_LEAGUES = 155;        // u32 n, n league bytes (n <= 8)
inline constexpr uint16_t GMD_TAG_TEAM_TIERS = 156;          // u32 n, n tier bytes (n <= 8)
inline constexpr uint16_t GMD_TAG_LEAGUE_ID = 161;           // u8: first tag of a league entry
inline constexpr uint16_t GMD_TAG_LEAGUE_ABBREVIATION = 162; // text 9
inline constexpr uint16_t GMD_TAG_LEAGUE_NAME = 163;         // text 37
inline constexpr uint16_t GMD_TAG_LEAGUE_TEXT = 164;         // text 17
inline constexpr uint16_t GMD_TAG_LEAGUE_FLAG = 165;         // boolean
inline constexpr uint16_t GMD_TAG_LEAGUE_BYTE = 166;         // u8
inline constexpr uint16_t GMD_TAG_BANK_ORDER = 81;           // u8: first tag of a bank entry
inline constexpr uint16_t GMD_TAG_BANK_ID = 82;              // u8
inline constexpr uint16_t GMD_TAG_BANK_SEQUENCE = 83;        // u8
inline constexpr uint16_t GMD_TAG_BANK_NAME = 84;            // text 9
inline constexpr uint16_t GMD_TAG_BANK_LONG_NAME = 85;       // text 17
inline constexpr uint16_t GMD_TAG_BANK_VERBOSE_NAME = 86;    // text 37
inline constexpr uint16_t GMD_TAG_BANK_DESCRIPTION = 87;     // text 181
inline constexpr uint16_t GMD_TAG_BANK_PURPOSE = 88;         // u8
inline constexpr uint16_t GMD_TAG_BANK_SERVICES_0 = 89;      // u32 n, n u16 (34 kept); 90-92 follow

// =============================================================================================
// Sizes
// =============================================================================================

inline constexpr size_t GMD_TEXT_SONG_TAG = 257; // song-tag service address
inline constexpr size_t GMD_TEXT_MARKET_ABBREVIATION = 4;
inline constexpr size_t GMD_TEXT_MARKET_NAME = 25;
inline constexpr size_t GMD_TEXT_TEAM_ABBREVIATION = 7;
inline constexpr size_t GMD_TEXT_TEAM_NAME = 25;
inline constexpr size_t GMD_TEXT_TEAM_NICKNAME = 17;
inline constexpr size_t GMD_TEXT_LEAGUE_ABBREVIATION = 9;
inline constexpr size_t GMD_TEXT_LEAGUE_NAME = 37;
inline constexpr size_t GMD_TEXT_LEAGUE_TEXT = 17;
inline constexpr size_t GMD_TEXT_BANK_NAME = 9;
inline constexpr size_t GMD_TEXT_BANK_LONG_NAME = 17;
inline constexpr size_t GMD_TEXT_BANK_VERBOSE_NAME = 37;
inline constexpr size_t GMD_TEXT_BANK_DESCRIPTION = 181;
inline constexpr size_t GMD_TEAM_LEAGUES = 8;        // league / tier bytes of a team
inline constexpr uint8_t GMD_TEAM_LEAGUE_NONE = 255; // a league byte the module did not send
inline constexpr size_t GMD_BANK_ARRAYS = 4;         // service arrays of a bank
inline constexpr size_t GMD_BANK_ARRAY_VALUES = 34;  // values kept per array (2 bounds + 32 ids)
inline constexpr size_t GMD_BANK_BOUNDS = 2;         // upper and lower capacity bound
inline constexpr size_t GMD_EXT_ITEMS = 38;          // rows of the extended-metadata item table
inline constexpr size_t GMD_ENTRY_BLOCK_BYTES = 528; // the entry body of the original target

// Extended-metadata monitor: the kind and modes of 0x00A2.
inline constexpr uint8_t GMD_MONITOR_KIND = 4;
inline constexpr uint8_t GMD_MONITOR_MODE_STOP = 0;
inline constexpr uint8_t GMD_MONITOR_MODE_START = 1;

// Mask bits of the tables' entry items.
inline constexpr uint32_t GMD_MASK_A_MARKET_ENTRIES = 0x000000E0;    // items 141-143
inline constexpr uint32_t GMD_MASK_A_TEAM_ENTRIES = 0x0000FC00;      // items 151-156
inline constexpr uint32_t GMD_MASK_A_LEAGUE_ENTRIES = 0x00FC0000;    // items 161-166
inline constexpr uint32_t GMD_MASK_A_BROADCAST_ENTRIES = 0xFC000000; // items 81-86
inline constexpr uint32_t GMD_MASK_B_BROADCAST_ENTRIES = 0x0000003F; // items 87-92
inline constexpr uint32_t GMD_MASK_B_USED = 0x0000003F;              // the six bits of mask B
inline constexpr uint32_t GMD_MASK_A_BROADCAST_VERSION = 0x01000000; // bit 24: item 263

// Record flags.
inline constexpr uint8_t GMD_FLAG_VERSION = 0x01; // markets, teams, broadcast favourites
inline constexpr uint8_t GMD_FLAG_COUNT = 0x02;
inline constexpr uint8_t GMD_FLAG_LIST = 0x04;
inline constexpr uint16_t GMD_FLAG_TEAM_VERSION = 0x0001;
inline constexpr uint16_t GMD_FLAG_TEAM_COUNT = 0x0002;
inline constexpr uint16_t GMD_FLAG_TEAM_LIST = 0x0004;
inline constexpr uint16_t GMD_FLAG_LEAGUE_VERSION = 0x0100;
inline constexpr uint16_t GMD_FLAG_LEAGUE_COUNT = 0x0200;
inline constexpr uint16_t GMD_FLAG_LEAGUE_LIST = 0x0400;
inline constexpr uint16_t GMD_FLAGS_TEAM = 0x0007;
inline constexpr uint16_t GMD_FLAGS_LEAGUE = 0x0700;

// Entry presence bits.
inline constexpr uint32_t GMD_MARKET_HAS_ID = 0x4;
inline constexpr uint32_t GMD_MARKET_HAS_ABBREVIATION = 0x8;
inline constexpr uint32_t GMD_MARKET_HAS_NAME = 0x10;
inline constexpr uint32_t GMD_TEAM_HAS_ID = 0x4;
inline constexpr uint32_t GMD_TEAM_HAS_ABBREVIATION = 0x8;
inline constexpr uint32_t GMD_TEAM_HAS_NAME = 0x10;
inline constexpr uint32_t GMD_TEAM_HAS_NICKNAME = 0x20;
inline constexpr uint32_t GMD_TEAM_HAS_LEAGUES = 0x40;
inline constexpr uint32_t GMD_TEAM_HAS_TIERS = 0x80;
inline constexpr uint32_t GMD_LEAGUE_HAS_ID = 0x400;
inline constexpr uint32_t GMD_LEAGUE_HAS_ABBREVIATION = 0x800;
inline constexpr uint32_t GMD_LEAGUE_HAS_NAME = 0x1000;
inline constexpr uint32_t GMD_LEAGUE_HAS_TEXT = 0x2000;
inline constexpr uint32_t GMD_LEAGUE_HAS_FLAG = 0x4000;
inline constexpr uint32_t GMD_LEAGUE_HAS_BYTE = 0x8000;
inline constexpr uint32_t GMD_BANK_HAS_ORDER = 0x4;
inline constexpr uint32_t GMD_BANK_HAS_ID = 0x8;
inline constexpr uint32_t GMD_BANK_HAS_SEQUENCE = 0x10;
inline constexpr uint32_t GMD_BANK_HAS_NAME = 0x20;
inline constexpr uint32_t GMD_BANK_HAS_LONG_NAME = 0x40;
inline constexpr uint32_t GMD_BANK_HAS_VERBOSE_NAME = 0x80;
inline constexpr uint32_t GMD_BANK_HAS_DESCRIPTION = 0x100;
inline constexpr uint32_t GMD_BANK_HAS_PURPOSE = 0x200;
inline constexpr uint32_t GMD_BANK_HAS_SERVICES_0 = 0x400; // arrays 1-3: 0x800, 0x1000, 0x2000

// Configuration tags.
inline constexpr const char* GMD_TAG_NAME_TABLE_VERSION = "TableVersion";
inline constexpr const char* GMD_TAG_NAME_BROADCAST = "BroadcastFavorites";
inline constexpr const char* GMD_TAG_NAME_BROADCAST_COMPLETE = "BFTableComplete";

// Results of the presets' bank lookup.
inline constexpr uint32_t GMD_BANK_LOOKUP_NEW = 0;       // no band: create it
inline constexpr uint32_t GMD_BANK_LOOKUP_UNCHANGED = 1; // same sequence: clear its removed flag
inline constexpr uint32_t GMD_BANK_LOOKUP_CHANGED = 2;   // another sequence: update it
inline constexpr uint32_t GMD_BANK_LOOKUP_IGNORE = 3;    // nothing to do
inline constexpr uint32_t GMD_PRESETS_EVENT_BANDS = 4;   // the presets' listeners' event bit

// =============================================================================================
// Entries and records
// =============================================================================================

// A market entry (list 141).
typedef struct
{
    uint8_t un8Id;                                         // 141
    char acAbbreviation[GMD_TEXT_MARKET_ABBREVIATION + 1]; // 142
    char acName[GMD_TEXT_MARKET_NAME + 1];                 // 143
} GMD_MARKET_ENTRY_STRUCT;

// A team entry (list 151).
typedef struct
{
    uint16_t un16Id;                                     // 151
    char acAbbreviation[GMD_TEXT_TEAM_ABBREVIATION + 1]; // 152
    char acName[GMD_TEXT_TEAM_NAME + 1];                 // 153
    char acNickname[GMD_TEXT_TEAM_NICKNAME + 1];         // 154
    uint32_t un32LeagueCount;                            // 155: n as sent
    uint8_t aun8Leagues[GMD_TEAM_LEAGUES];               // 155: the bytes, 255 where none was sent
    uint32_t un32TierCount;                              // 156: n as sent
    uint8_t aun8Tiers[GMD_TEAM_LEAGUES];                 // 156: the bytes, 0 where none was sent
} GMD_TEAM_ENTRY_STRUCT;

// A league entry (list 161).
typedef struct
{
    uint8_t un8Id;                                         // 161
    char acAbbreviation[GMD_TEXT_LEAGUE_ABBREVIATION + 1]; // 162
    char acName[GMD_TEXT_LEAGUE_NAME + 1];                 // 163
    char acText[GMD_TEXT_LEAGUE_TEXT + 1];                 // 164
    BOOLEAN bFlag;                                         // 165
    uint8_t un8Byte;                                       // 166
} GMD_LEAGUE_ENTRY_STRUCT;

// A broadcast-favourites bank (list 81). Each service array holds the upper and the lower bound
// of the broadcast capacity it serves, then service ids.
typedef struct
{
    uint8_t un8Order;                                              // 81
    uint8_t un8BankId;                                             // 82
    uint8_t un8Sequence;                                           // 83
    char acName[GMD_TEXT_BANK_NAME + 1];                           // 84
    char acLongName[GMD_TEXT_BANK_LONG_NAME + 1];                  // 85
    char acVerboseName[GMD_TEXT_BANK_VERBOSE_NAME + 1];            // 86
    char acDescription[GMD_TEXT_BANK_DESCRIPTION + 1];             // 87
    uint8_t un8Purpose;                                            // 88
    uint8_t aun8Count[GMD_BANK_ARRAYS];                            // 89-92: values kept per array
    uint16_t aaun16Values[GMD_BANK_ARRAYS][GMD_BANK_ARRAY_VALUES]; // 89-92: the values
} GMD_BANK_ENTRY_STRUCT;

// The body of a pool entry "VQR_GMD": its presence bits and the entry of its list.
typedef struct
{
    uint32_t un32Present; // the entry kind's presence bits
    union
    {
        GMD_MARKET_ENTRY_STRUCT sMarket; // list 141
        GMD_TEAM_ENTRY_STRUCT sTeam;     // list 151
        GMD_LEAGUE_ENTRY_STRUCT sLeague; // list 161
        GMD_BANK_ENTRY_STRUCT sBank;     // list 81
    } u;
} GMD_ENTRY_STRUCT;

struct GMD_POOLS_STRUCT; // the pools object "VQr-GMD-Lists" (private)

// What 0x0302 decodes into: the indication record's body. Lists hold GMD_ENTRY_STRUCT pointers
// in wire order and belong to the record until its release.
typedef struct
{
    char acSongTag[GMD_TEXT_SONG_TAG + 1]; // 130: the song-tag service address
    BOOLEAN bSongTag;                      // 130 present
    uint8_t un8MarketFlags;                // GMD_FLAG_VERSION / _COUNT / _LIST
    uint16_t un16MarketVersion;            // 260
    uint16_t un16MarketCount;              // 516
    uint16_t un16SportsFlags;              // GMD_FLAG_TEAM_... and GMD_FLAG_LEAGUE_...
    uint16_t un16TeamVersion;              // 261
    uint16_t un16TeamCount;                // 517
    uint16_t un16LeagueVersion;            // 262
    uint16_t un16LeagueCount;              // 518
    uint8_t un8BroadcastFlags;             // GMD_FLAG_VERSION / _COUNT / _LIST
    uint16_t un16BroadcastVersion;         // 263
    uint16_t un16BroadcastCount;           // 519
    OSAL_LL_OBJECT hMarketList;            // market entries, or null
    OSAL_LL_OBJECT hSportsList;            // team or league entries, or null
    OSAL_LL_OBJECT hBroadcastList;         // bank entries, or null
    GMD_POOLS_STRUCT* psPools;             // the pools the lists return to
} GMD_RECORD_STRUCT;

static_assert(sizeof(GMD_RECORD_STRUCT) <= VQR_IND_RAW_BYTES, "the record fits the indication body");

// The record inside an indication record's body.
inline GMD_RECORD_STRUCT* GMD_psRecord(VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    return reinterpret_cast<GMD_RECORD_STRUCT*>(psRecord->uBody.aun8Raw);
}

// =============================================================================================
// The object
// =============================================================================================

// One table's monitoring state.
typedef struct
{
    uint8_t un8Monitor;    // 1 while its entry items are monitored
    uint16_t un16Expected; // expected count
    uint16_t un16Version;  // table version
    BOOLEAN bVersionKnown; // un16Version holds the stored or received version
} GMD_TABLE_STRUCT;

// The global-metadata object "VQr-GMD".
typedef struct
{
    uint32_t un32MaskA;                 // extended-metadata monitor: mask A
    uint32_t un32MaskB;                 // mask B (6 bits used)
    uint8_t un8Items;                   // items currently monitored
    uint16_t aun16Items[GMD_EXT_ITEMS]; // the item list last sent
    GMD_TABLE_STRUCT sMarkets;          // markets (count tag 516)
    GMD_TABLE_STRUCT sTeams;            // teams (517, version 261)
    GMD_TABLE_STRUCT sLeagues;          // leagues (518, version 262)
    GMD_TABLE_STRUCT sBroadcast;        // broadcast favourites (519, version 263)
    uint8_t un8BroadcastComplete;       // the table-complete value
    BOOLEAN bBroadcastCompleteKnown;    // un8BroadcastComplete was read or written
    GMD_POOLS_STRUCT* psPools;          // "VQr-GMD-Lists"
    OSAL_SEM_OBJECT hMonitorMutex;      // "VQR:ExtMetadataMonCmd control mutex"
    CID_OBJECT hScratchLeague;          // type 6 scratch identifiers
    CID_OBJECT hScratchTeam;
} GMD_OBJECT_STRUCT;

typedef GMD_OBJECT_STRUCT* GMD_OBJECT;

// =============================================================================================
// Services of the tables' owners
// =============================================================================================

// A bank as the presets' broadcast bands take it.
typedef struct
{
    STRING_OBJECT hName;        // 84
    STRING_OBJECT hLongName;    // 85
    STRING_OBJECT hVerboseName; // 86
    STRING_OBJECT hDescription; // 87
    uint8_t un8Loaded;          // 1
    uint32_t un32Capacity;      // the broadcast capacity
    uint8_t un8Order;           // 81
    uint8_t un8BankId;          // 82
    uint8_t un8Sequence;        // 83
    uint8_t un8Purpose;         // 88
    uint8_t un8Removed;         // 0
} GMD_BANK_DESCRIPTOR_STRUCT;

// What the presets say about broadcast favourites.
typedef struct
{
    uint32_t un32Capacity; // broadcast capacity
    uint8_t un8Purpose;    // purpose bits
    uint32_t un32Limit;    // lookup limit
} GMD_BROADCAST_REQUEST_STRUCT;

typedef struct
{
    // The library's configuration tag "KRA" (null without configuration).
    TAG_OBJECT (*hConfigTag)(void);
    // The song-tag service address of service kind 0.
    BOOLEAN (*bSongTagSetUrl)(uint32_t un32Kind, const char* pacUrl);
    // Report markets: the market list's radio-specific tag, completeness, clearing, adding (the
    // add takes the identifier over whatever its result; with the copy flag 1 it copies the
    // texts), the number of current markets.
    TAG_OBJECT (*hMarketRadioTag)(void);
    BOOLEAN (*bMarketListComplete)(void);
    void (*vClearMarkets)(void);
    BOOLEAN(*bAddMarket)
    (CID_OBJECT hMarket, const char* pacAbbreviation, const char* pacName, BOOLEAN bCopy);
    uint16_t (*un16CurrentCount)(void);
    void (*vMarketListComplete)(void);
    // Leagues and teams: the number of objects of the version (with the expected count), commit,
    // create from an entry (the scratch identifier holds the entry's id).
    uint32_t (*un32LeagueSetTableVersion)(uint16_t un16Version, uint16_t un16Expected);
    BOOLEAN (*bLeagueCommit)(uint16_t un16Version);
    BOOLEAN (*bLeagueCreate)(CID_OBJECT hId, uint16_t un16Version, const GMD_LEAGUE_ENTRY_STRUCT* psEntry);
    uint32_t (*un32TeamSetTableVersion)(uint16_t un16Version, uint16_t un16Expected);
    BOOLEAN (*bTeamCommit)(uint16_t un16Version);
    BOOLEAN (*bTeamCreate)(CID_OBJECT hId, uint16_t un16Version, const GMD_TEAM_ENTRY_STRUCT* psEntry);
    // The decoder's broadcast bands (pvPresets is the decoder's presets object).
    void* (*pvPresets)(void* pvDecoder);
    BOOLEAN (*bBandsMarkRemoved)(void* pvPresets, uint8_t un8Removed);
    void (*vBroadcastRequest)(void* pvPresets, GMD_BROADCAST_REQUEST_STRUCT* psRequest);
    uint32_t (*un32BankSeen)(void* pvPresets, uint8_t un8BankId); // 0: new
    uint32_t (*un32BanksSeen)(void* pvPresets);
    BOOLEAN (*bBanksSeenClear)(void* pvPresets);
    BOOLEAN (*bBandsPurge)(void* pvPresets);
    uint32_t (*un32BankLookup)(void* pvPresets, uint8_t un8BankId, uint8_t un8Sequence, uint32_t un32Limit,
                               void** ppvBand); // GMD_BANK_LOOKUP_...
    void* (*pvBandCreate)(void* pvPresets, uint32_t un32Capacity, const GMD_BANK_DESCRIPTOR_STRUCT* psBank,
                          const uint16_t* pun16Services, uint32_t un32Count);
    BOOLEAN (*bBandSetRemoved)(void* pvPresets, uint8_t un8Removed, uint8_t un8BankId);
    BOOLEAN(*bBandUpdate)
    (void* pvBand, const GMD_BANK_DESCRIPTOR_STRUCT* psBank, const uint16_t* pun16Services,
     uint32_t un32Count);
    void (*vNotify)(void* pvPresets, uint32_t un32Event);
} GMD_SERVICES_STRUCT;

// Registers the services (the record must live as long as the process; null clears them).
void GMD_vServicesSet(const GMD_SERVICES_STRUCT* psServices);
// TRUE when the market list's radio-specific tag exists (read through the registered market slot).
BOOLEAN GMD_bMarketRadioTag(void);

// =============================================================================================
// Operations
// =============================================================================================

// Makes the object with its pools, semaphore and two scratch identifiers of type 6 (the type
// must be registered). Null when any part cannot be made (nothing is left behind).
void* GMD_hCreate(void);

// Frees the pools (with every list and entry, also those still held by records, whose release
// then finds the pools gone and does nothing), the semaphore and the identifiers. Null does
// nothing.
void GMD_vDestroy(void* hGmd);

// Reads 0x0302 (positioned behind the status byte) into the record's body; sets the record's
// release function when a list was taken. TRUE when the payload was read to its end or to the end
// of a list. FALSE for null arguments, a connection without GMD object, an unknown top-level tag
// or a payload that ends early (what was read stays in the record). Lists whose entry or list
// cannot be taken from the pools are not read (TRUE; the table stays incomplete).
BOOLEAN GMD_bDecode(STI_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT hPayload,
                    VQR_INDICATION_RECORD_STRUCT* psRecord);

// GMD_bDecode with the GMD object itself (the connection's object is looked up by GMD_bDecode).
BOOLEAN GMD_bDecodeWith(void* hGmd, OSAL_BUFFER_OBJECT hPayload, VQR_INDICATION_RECORD_STRUCT* psRecord);

// The items that masks A and B select, in table order, into pun16Items (room for 38). Returns
// the number.
uint8_t GMD_un8ItemsOf(uint32_t un32MaskA, uint32_t un32MaskB, uint16_t* pun16Items);

// The extended-metadata monitor: OR the masks in (bOn) or clear them, stop the items being
// monitored (0x00A2 kind 4 mode 0), start the new list (mode 1) when not empty. TRUE when every
// command sent had status 0. FALSE without GMD object or when the semaphore cannot be taken.
BOOLEAN GMD_bMonitor(STI_CONNECTION_OBJECT hConnection, uint32_t un32MaskA, uint32_t un32MaskB, BOOLEAN bOn);

// The monitor's entry for the start-up and the broadcast-favourites switch: flag 0 with bit 24 of
// mask A forgets the broadcast-favourites state; any mask bit calls GMD_bMonitor; bits 26-31 of A
// or any bit of B store the flag as the broadcast monitor state. TRUE without mask bits, else
// GMD_bMonitor's result. FALSE without GMD object.
BOOLEAN GMD_bMonitorRequest(STI_CONNECTION_OBJECT hConnection, uint32_t un32MaskA, uint32_t un32MaskB,
                            BOOLEAN bOn);

// The module-level handling of a decoded 0x0302: song-tag address, markets, leagues, teams;
// *pbBroadcast becomes TRUE when the record holds broadcast-favourites data. TRUE when handled;
// FALSE for null arguments, a record of another code or a connection without GMD object.
BOOLEAN GMD_bHandleTables(STI_CONNECTION_OBJECT hConnection, VQR_INDICATION_RECORD_STRUCT* psRecord,
                          BOOLEAN* pbBroadcast);

// The decoder-level handling: broadcast-favourites version, count and banks against the
// decoder's presets. TRUE when handled; FALSE for null arguments, no presets or no GMD object.
BOOLEAN GMD_bHandleBroadcastFavorites(void* pvDecoder, STI_CONNECTION_OBJECT hConnection,
                                      VQR_INDICATION_RECORD_STRUCT* psRecord);

// Writes (with a save) / reads "BFTableComplete" under "BroadcastFavorites" under "KRA", caching
// the value. Set: TRUE when stored. Get: TRUE when the value says complete (unreadable:
// incomplete). Both FALSE without GMD object.
BOOLEAN GMD_bSetBroadcastComplete(STI_CONNECTION_OBJECT hConnection, BOOLEAN bComplete);
BOOLEAN GMD_bBroadcastComplete(STI_CONNECTION_OBJECT hConnection);

// "TableVersion" under the market list's radio-specific tag / under "BroadcastFavorites"; 0 when
// missing or unreadable.
uint16_t GMD_un16MarketTableVersion(void);
uint16_t GMD_un16BroadcastTableVersion(void);

// Pool figures (for diagnostics and tests): entries and lists free and in use. FALSE without
// GMD object or when the pools cannot be locked.
BOOLEAN GMD_bPoolCounts(void* hGmd, uint32_t* pun32FreeEntries, uint32_t* pun32UsedEntries,
                        uint32_t* pun32FreeLists, uint32_t* pun32UsedLists);
