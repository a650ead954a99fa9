// What the seek service shares with its three kinds (artist/title, traffic/weather, sports): the
// service and item records, the kind descriptor, and the helpers that register an item, store it
// in the configuration and read it back. Only the seek folder includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "audio/decoder.h"
#include "audio/monitor/cal.h"
#include "audio/seek/seek.h"
#include "audio/sports/sports_lock.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"

struct SEEK_SERVICE_STRUCT;
struct SEEK_REG_ITEM_STRUCT;

// What a kind does with its items.
typedef struct
{
    void (*vReleaseContent)(SEEK_REG_ITEM_STRUCT* psItem); // frees the kind's identifiers
    // Prints the kind's part (level 2: verbose, 1: short form); the characters printed.
    int32_t (*n32PrintContent)(SEEK_REG_ITEM_STRUCT* psItem, OSAL_FILE_OBJECT hFile, uint8_t un8Level);
    BOOLEAN (*bEnableHook)(SEEK_REG_ITEM_STRUCT* psItem); // TRUE: an enabled item is checked at once
} SEEK_ITEM_OPERATIONS_STRUCT;

// What a kind does for its service.
typedef struct
{
    BOOLEAN (*bStart)(SEEK_SERVICE_STRUCT* psService); // category and stored items; FALSE fails the start
    void (*vStop)(SEEK_SERVICE_STRUCT* psService);     // none for every kind
    int32_t (*n32Print)(SEEK_SERVICE_STRUCT* psService, OSAL_FILE_OBJECT hFile); // none for every kind
    // An alert whose content started on a channel: TRUE passes it on to the application.
    BOOLEAN (*bAlertFilter)(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert);
} SEEK_KIND_CALLBACKS_STRUCT;

typedef struct
{
    uint32_t eService;                     // the service number (SEEK_SERVICE_ENUM)
    SEEK_KIND_CALLBACKS_STRUCT sCallbacks; // the service's callbacks
    SEEK_ITEM_OPERATIONS_STRUCT sItem;     // the items' operations
} SEEK_KIND_DESCRIPTOR_STRUCT;

extern const SEEK_KIND_DESCRIPTOR_STRUCT AT_SEEK_DESCRIPTOR;
extern const SEEK_KIND_DESCRIPTOR_STRUCT TW_SEEK_DESCRIPTOR;
extern const SEEK_KIND_DESCRIPTOR_STRUCT SP_SEEK_DESCRIPTOR;

// The seek service ("SEEK:%s:%s", child of the decoder, sharing its lock).
struct SEEK_SERVICE_STRUCT
{
    uint32_t un32Check;                        // SEEK_SERVICE_CHECK while alive
    CAL_OBJECT hCal;                           // the alert list (keep events 0)
    CAL_CONTENT_OBJECT hVisiting;              // the item an item walk is visiting, else null
    uint32_t eState;                           // SEEK_STATE_*
    const SEEK_KIND_DESCRIPTOR_STRUCT* psKind; // the kind
    TAG_OBJECT hTag;                           // "SEEK" (instance: the service name); null: none
    STRING_OBJECT hEnabledText;                // "SEEK_STATE_ENABLED"
    STRING_OBJECT hDisabledText;               // "SEEK_STATE_DISABLED"
    KRA_OBJECT hDecoder;                       // the decoder
    SEEK_REG_ITEM_STRUCT* psItems;             // its items, newest first (the filters look at them)
};

// A kind's content of an item (own copies of the identifiers).
typedef struct
{
    uint32_t eKind;   // AT_SEEK_* / SP_SEEK_*; unused for markets
    CID_OBJECT hCidA; // artist / market / league identifier
    CID_OBJECT hCidB; // song / none / team identifier (none for a league)
} SEEK_ITEM_CONTENT_STRUCT;

// A registered item ("SEEK_REG_ITEM", child of its service).
struct SEEK_REG_ITEM_STRUCT
{
    uint32_t un32Check;                       // SEEK_ITEM_CHECK while alive
    SEEK_SERVICE_STRUCT* psService;           // its service
    uint8_t un8Enabled;                       // 1 enabled
    const SEEK_ITEM_OPERATIONS_STRUCT* psOps; // the kind's operations
    SEEK_ITEM_CONTENT_STRUCT sContent;        // the kind's content
    TAG_OBJECT hTag;                          // its "RegisteredContent" tag; null: not stored
    CAL_CONTENT_OBJECT hContent;              // the alert list's content that carries it
    SEEK_REG_ITEM_STRUCT* psNext;             // the service's next item
};

inline constexpr uint32_t SEEK_SERVICE_CHECK = 0x5345454Bu; // "SEEK"
inline constexpr uint32_t SEEK_ITEM_CHECK = 0x53524954u;    // "SRIT"

// An item of the service (enabled 1 or 0); null when the service's number is invalid.
SEEK_REG_ITEM_STRUCT* SEEK_REG_ITEM_hCreate(SEEK_SERVICE_STRUCT* psService, uint8_t un8Enabled);
// The kind's release, then freed (it leaves the service's list).
void SEEK_REG_ITEM_vDestroy(SEEK_REG_ITEM_STRUCT* psItem);
// Writes "Enabled" from the flag (found or made). 0; 38 the configuration cannot be locked; the
// write's error. Nothing to do (0) for an item that is not stored.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eWriteEnabled(SEEK_REG_ITEM_STRUCT* psItem, BOOLEAN bCommit);
// The alert list's callback (on the decoder task, the list locked).
void SEEK_vCalCallback(CAL_OBJECT hCal, CAL_ALERT_OBJECT hAlert, uint32_t un32Events, void* pvService);

// The live item a handle carries; null for anything else.
SEEK_REG_ITEM_STRUCT* SEEK_psItem(SEEK_REG_ITEM_OBJECT hItem);
// The item of the service the handle names; null for none or another service's.
SEEK_REG_ITEM_STRUCT* SEEK_psItemOf(SEEK_REG_ITEM_OBJECT hItem, uint32_t eService);
// The started service of a decoder whose lock the caller holds; the decoder's answer (0, 10, 28,
// 41) in peResult.
SEEK_SERVICE_STRUCT* SEEK_psService(DECODER_OBJECT hDecoder, uint32_t eService,
                                    KRA_RETURN_CODE_ENUM* peResult);

// The content description of a decoder's channel (AUDIO_ID_NONE: the tuned one); null for none.
CDO_OBJECT SEEK_hChannelCdo(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
// TRUE when the alert's channel is the decoder's tuned channel.
bool SEEK_bAlertOnTuned(const SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert);

// A new item (enabled 1 or 0) to be registered under the identifier, its content holding own
// copies of the content's identifiers (null ones stay null). Null with the reason in *peResult:
// 19 the identifier is registered already, 41 no item or no copy could be made.
SEEK_REG_ITEM_STRUCT* SEEK_psNewItem(SEEK_SERVICE_STRUCT* psService, CID_OBJECT hCid, uint8_t un8Enabled,
                                     const SEEK_ITEM_CONTENT_STRUCT& rContent,
                                     KRA_RETURN_CODE_ENUM* peResult);

// Registers the item under the identifier with the texts (SEEK_CONTENT_FLAGS). On success the
// item carries the content; on failure it is destroyed. 0; 19; 41.
KRA_RETURN_CODE_ENUM SEEK_eRegisterItem(SEEK_REG_ITEM_STRUCT* psItem, CID_OBJECT hCid, STRING_OBJECT hArtist,
                                        STRING_OBJECT hTitle);

// Registers the item and stores it with the keys (SEEK_bStoreItem); an item that cannot be stored
// is removed again (41). Its handle in *phItem (may be null) on success. 0; 19; 41.
KRA_RETURN_CODE_ENUM SEEK_eRegisterAndStore(SEEK_REG_ITEM_STRUCT* psItem, CID_OBJECT hCid,
                                            STRING_OBJECT hArtist, STRING_OBJECT hTitle,
                                            const struct SEEK_KEY_STRUCT* asKeys, size_t tKeys,
                                            SEEK_REG_ITEM_OBJECT* phItem);

// One key of an item's configuration: its name and its text (null: the key is left out).
struct SEEK_KEY_STRUCT
{
    const char* pacName;  // the key
    STRING_OBJECT hValue; // its text (the tag takes a copy)
};
// Stores a newly registered item: a new "RegisteredContent" tag under the service's with the keys,
// then a save request. A key that cannot be written takes the tag and every key written so far
// away again and fails. TRUE also for a service without configuration (nothing stored).
bool SEEK_bStoreItem(SEEK_REG_ITEM_STRUCT* psItem, const SEEK_KEY_STRUCT* asKeys, size_t tKeys);
// Writes one key of a stored item's tag (found or made); TRUE when written.
bool SEEK_bWriteKey(TAG_OBJECT hTag, const char* pacName, STRING_OBJECT hValue, BOOLEAN bCommit);
// The text of an identifier as a new STRING, built in the named scratch buffer; null for none.
STRING_OBJECT SEEK_hCidText(CID_OBJECT hCid, const char* pacBuffer);
// A key's text as a new STRING; null when absent.
STRING_OBJECT SEEK_hReadKey(TAG_OBJECT hTag, const char* pacName);
// A key's identifier, read from a copy in the named scratch buffer; null when absent or malformed.
CID_OBJECT SEEK_hReadCid(TAG_OBJECT hTag, const char* pacName, const char* pacBuffer);
// "Enabled" read as a boolean; FALSE when absent or not a boolean.
bool SEEK_bReadEnabled(TAG_OBJECT hTag, uint8_t* pun8Enabled);
// Calls the function for each "RegisteredContent" tag of the service (none without tag).
void SEEK_vRestoreEach(SEEK_SERVICE_STRUCT* psService, void (*vRestore)(SEEK_SERVICE_STRUCT*, TAG_OBJECT));
// Destroys the strings (nulls skipped).
void SEEK_vDestroyStrings(std::initializer_list<STRING_OBJECT> ahStrings);
// Releases the identifiers (nulls skipped).
void SEEK_vReleaseCids(std::initializer_list<CID_OBJECT> ahCids);
// A kind's start in a category of its own (made with the flags and names), then its stored
// items restored; FALSE when the category cannot be made.
BOOLEAN SEEK_bStartInCategory(SEEK_SERVICE_STRUCT* psService, uint32_t un32Flags, const char* pacName,
                              const char* pacShortName, void (*vRestore)(SEEK_SERVICE_STRUCT*, TAG_OBJECT));
// The item of an alert that may be passed on: the service enabled, the item enabled and the
// alert's channel not the tuned one; null otherwise.
SEEK_REG_ITEM_STRUCT* SEEK_psAlertingItem(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert);
// TRUE when two strings hold the same text (both null counts as equal).
bool SEEK_bSameText(STRING_OBJECT hA, STRING_OBJECT hB);
// The characters of a printf-style print added to a running sum (negative results add nothing).
void SEEK_vCount(int32_t* pn32Sum, int32_t n32Printed);

// The decoder's lock for an interface call: only a live decoder's is taken.
class SEEK_DecoderLock
{
  public:
    explicit SEEK_DecoderLock(DECODER_OBJECT hDecoder)
        : m_oLock(DECODER_pacName(hDecoder) != nullptr ? hDecoder : nullptr)
    {
    }
    bool bHeld() const { return m_oLock.bHeld(); }

  private:
    SPORTS_Lock m_oLock; // the decoder's recursive lock
};

// An interface call's decoder lock and the decoder's started service of one kind: ps() is the
// service, or null with the reason (the lock not taken, or the decoder's answer of
// SEEK_psService) in eResult().
class SEEK_ServiceCall
{
  public:
    SEEK_ServiceCall(DECODER_OBJECT hDecoder, uint32_t eService)
        : m_oLock(hDecoder), m_eResult(SEEK_RESULT_ERROR),
          m_psService(m_oLock.bHeld() ? SEEK_psService(hDecoder, eService, &m_eResult) : nullptr)
    {
    }
    SEEK_SERVICE_STRUCT* ps() const { return m_psService; }
    KRA_RETURN_CODE_ENUM eResult() const { return m_eResult; }

  private:
    SEEK_DecoderLock m_oLock;         // the decoder's lock, taken first
    KRA_RETURN_CODE_ENUM m_eResult;   // why there is no service
    SEEK_SERVICE_STRUCT* m_psService; // the service, or null
};

// An item under its decoder's lock, checked again once the lock is held.
class SEEK_ItemLock
{
  public:
    explicit SEEK_ItemLock(SEEK_REG_ITEM_OBJECT hItem)
        : m_psItem(SEEK_psItem(hItem)), m_oLock(m_psItem != nullptr ? m_psItem->psService->hDecoder : nullptr)
    {
        if (!m_oLock.bHeld() || SEEK_psItem(hItem) != m_psItem)
        {
            m_psItem = nullptr;
        }
    }
    SEEK_REG_ITEM_STRUCT* ps() const { return m_psItem; }
    bool bHeld() const { return m_oLock.bHeld(); }

  private:
    SEEK_REG_ITEM_STRUCT* m_psItem; // the item (null: none, or no lock)
    SEEK_DecoderLock m_oLock;       // its decoder's lock
};
