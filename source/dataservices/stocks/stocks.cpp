// The stock-ticker data service (see stocks.h).
#include "dataservices/stocks/stocks.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "data/dbutil.h"
#include "data/dsm_dsrl.h"
#include "data/dsrl.h"
#include "data/sql.h"
#include "dataservices/stocks/st_proto.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/stocks/stock_symbol.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kTypes = STOCK_TICKER_MSG_TYPE_MAX;          // message types 0-3
constexpr uint32_t kReportedError = 1;                          // the error every failure reports
constexpr size_t kSqlBufferSize = 300;                          // formatted statement texts
constexpr uint32_t kIndexLimit = 0x10000;                       // symbol indexes are 16 bits
// The two flags tell the commit what changed since the last one: the symbol flag leads to target
// matching and a row write, either flag allows publishing. STOCKS_eCommit clears both once a
// record has been handled.
constexpr uint8_t kFlagSymbol = 0x01;                           // quote record: symbol changed
constexpr uint8_t kFlagValue = 0x02;                            // quote record: value changed
constexpr uint32_t kFillAdd = 0x1;                              // fill: add matching quotes
constexpr uint32_t kFillRemove = 0x2;                           // fill: remove quotes matching no target
constexpr uint32_t kFillOwnOnly = 0x4;                          // fill: only the list's own quotes
// Hashes of the other types live in memory only. STOCKS_eWriteHash marks them stored without
// touching the database, and bHashRow makes no items for such rows when it loads the table.
constexpr bool kHashKept[kTypes] = {true, false, false, false}; // which hashes the database keeps

// States of a quote record.
enum : uint32_t
{
    // The commit writes a row just for the update and insert states, and then only when
    // kFlagSymbol is set as well. A value change also sets the update state, but without the
    // symbol flag it causes no write.
    kQuoteNew = 0,        // just made
    kQuoteUpdateRow = 1,  // name changed: the row is to be updated
    kQuoteInsertRow = 2,  // a new symbol: the row is to be inserted
    kQuoteSettled = 3,    // nothing pending
    kQuoteDestroyed = 4,  // gone
    kQuoteWriteFailed = 5 // the row could not be written
};

// States of a hash item and of the provider text.
enum : uint32_t
{
    kPendingNone = 0,   // nothing (provider: no text)
    kPendingUpdate = 1, // the row is to be updated
    kPendingInsert = 2, // the row is to be inserted
    kPendingStored = 3, // stored
    kPendingStopped = 4 // provider: after a stop
};

// The prepared statements.
enum : uint32_t
{
    kSelectSymbol = 0, // name of an index
    kSelectVersion,    // the data version
    kUpdateSymbol,     // rename an index
    kInsertSymbol,     // a new index
    kStatements
};

constexpr const char* kapacStatements[kStatements] = {
    "select sym_name from stock_symbol where sym_index=?;",
    "select * from data_version;",
    "update stock_symbol set sym_name=? where sym_index=?;",
    "insert into stock_symbol (sym_index,sym_name) values (?, ?);",
};

constexpr char kSelectDbVersion[] = "select * from db_version;";
constexpr char kRaiseVersion[] = "update data_version set version=max(1,data_version.version+1);";
constexpr char kSelectSymbols[] = "select * from stock_symbol order by sym_name;";
constexpr char kSelectIndexByName[] = "select sym_index from stock_symbol where sym_name=?;";
constexpr char kSelectHashes[] = "select * from msg_hash;";
constexpr char kInsertHash[] = "insert into msg_hash (id,msg_type,hash) values (?, ?, ?);";
constexpr char kUpdateHash[] = "update msg_hash set id=?,msg_type=?,hash=? where id=%u;";
constexpr char kSelectProvider[] = "select * from provider_data;";
constexpr char kInsertProvider[] = "insert into provider_data (seq_id,info) values (?, ?)";
constexpr char kUpdateProvider[] = "update provider_data set seq_id=?,info=?where seq_id=%u;";

// The extra area of every quote entry.
typedef struct
{
    uint32_t eState;                 // kQuoteNew .. kQuoteWriteFailed
    DE_OBJECT hQuote;                // the quote
    uint8_t un8Flags;                // kFlagSymbol, kFlagValue
    uint32_t un32Time;               // uptime seconds of the last value or touch
    OSAL_LL_ENTRY_OBJECT hMsgEntry;  // element in the quote list (while in use)
    // A record stays in the pool from its creation until the service stops, whether in use or
    // free; the pool is what STOCKS_vStop walks to destroy the quotes. Its position carries
    // meaning: free records stand at the front, used ones go to the end.
    OSAL_LL_ENTRY_OBJECT hPoolEntry; // element in the pool
    // Equals the number of lists whose hEntries hold this record. bAddToList raises it and vForget
    // lowers it; vReleaseRecord refuses to free the record while it is above 0.
    uint32_t un32Lists;              // result lists that hold the quote
    uint8_t bInUse;                  // 1 while in the quote list
} STOCKS_QUOTE_RECORD_STRUCT;

// A remembered message hash ("StocksService:HashItm", embedded in its hash list).
typedef struct
{
    uint32_t un32Id;             // id (the hash list's order)
    uint32_t un32PreviousId;     // the id the reused item had (its row is updated)
    uint32_t eType;              // message type
    uint32_t un32Hash;           // the hash
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the hash list
    uint32_t eState;             // kPendingUpdate, kPendingInsert, kPendingStored
} STOCKS_HASH_ITEM_STRUCT;

// A target of a result list ("StocksService:TargetDesc").
typedef struct
{
    DSRL_TARGET_OBJECT hSymbol;         // the STOCK_SYMBOL (owned)
    uint16_t un16Index;                 // symbol index, valid with bKnown
    uint8_t bKnown;                     // the index is known (the symbol table names it)
    // Set while bKnown is 0 and null afterwards. bResolveTargets changes both together when the
    // symbol arrives, and vFreeTarget uses the handle to unlink the target.
    OSAL_LL_ENTRY_OBJECT hMonitorEntry; // element in the target monitor list while unknown
    OSAL_LL_ENTRY_OBJECT hTargetEntry;  // element in the list's target list
} STOCKS_TARGET_DESC_STRUCT;

// The area behind each result list.
typedef struct
{
    DSRL_OBJECT hList;               // the result list
    OSAL_LL_OBJECT hTargets;         // "StocksService:DSRLDesc:TargetList"
    OSAL_LL_OBJECT hEntries;         // "StocksService:DSRLDesc:EntriesList": quote records in the list
    OSAL_LL_ENTRY_OBJECT hDescEntry; // element in the descriptor list
} STOCKS_LIST_DESC_STRUCT;

// The service object (the result-list implementation object, with its own lock).
typedef struct
{
    uint8_t bInitialised;                     // the database is loaded
    OSAL_LL_OBJECT hDescriptors;              // "StocksService: DSRLList"
    OSAL_LL_OBJECT hQuotes;                   // "StocksService:MsgList", by index
    OSAL_LL_OBJECT hPool;                     // "StocksService:MsgPoolList", free ones first
    OSAL_LL_OBJECT hMonitor;                  // "StocksService:TrgMntrList": targets of unknown index
    OSAL_LL_OBJECT hCache;                    // "StocksService:MsgCacheLst": changed since the commit
    // Holds the highest id seen, from the table at load and then counted up by STOCKS_eCheckHash.
    // Because ids rise with time, the lowest id in a hash list marks the oldest message.
    uint32_t un32LastHashId;                  // hash ids count up from it
    OSAL_LL_OBJECT ahHashes[kTypes];          // "StocksService:HashList", one per type, by id
    OSAL_LL_OBJECT hHashCache;                // "StocksService:HashChacheList": items to write
    STRING_OBJECT hProviderText;              // the provider text (owned)
    uint32_t eProviderState;                  // kPendingNone .. kPendingStopped
    uint8_t un8ProviderSequence;              // its sequence number
    // Needed because an update also changes seq_id: the where clause must name the number the row
    // still has, not the new one. It follows the current number after each successful write.
    uint8_t un8PreviousProviderSequence;      // the stored row's sequence number
    SQL_OBJECT hSql;                          // "stock_ticker_ref.db"
    char* pacPath;                            // its path
    uint8_t bTransaction;                     // a transaction is open
    uint8_t bSymbolsChanged;                  // the symbol table changed since the last walk
    uint32_t un32DataVersion;                 // data_version
    // Shared scratch space for the statements' arguments. Each user fills the entries it needs
    // right before running its statement, under the object lock.
    SQL_PARAM_STRUCT asParams[2];             // the prepared statements' arguments
    sqlite3_stmt* apsStatements[kStatements]; // the prepared statements
    DATA_TIMED_EVENT_STRUCT* psTimer;         // the ageing timer
    DATA_SERVICE_SETTINGS_STRUCT sOptions;    // the start options
    char acSql[kSqlBufferSize];               // formatted statement texts
    DE_OBJECT hKey;                           // the search key
    // This record is not part of an entry's extra area; it stands in as the search argument for
    // the quote list. Its hQuote is the search key entry, whose index psFindQuote sets before each
    // search.
    STOCKS_QUOTE_RECORD_STRUCT sKey;          // the search key's record
    DATA_SERVICE_OBJECT hService;             // the service
} STOCKS_SERVICE_STRUCT;

// The service's private area.
typedef struct
{
    KRAU_CALLBACK_LIST_STRUCT sNotify; // the application's change notification
    ST_PROTO_OBJECT hProtocol;         // null until the service is ready
    STOCKS_SERVICE_STRUCT* psObject;   // the service object
} STOCKS_PRIVATE_STRUCT;

std::atomic<STOCKS_UPTIME_SOURCE> gtnUptime{nullptr};

// The source is loaded once into a local, so the null check and the call use the same function
// even if STOCKS_vSetUptimeSource changes it in between. Without a source the system uptime in
// seconds is used.
uint32_t un32Now()
{
    STOCKS_UPTIME_SOURCE tnSource = gtnUptime.load();
    if (tnSource != nullptr)
    {
        return tnSource();
    }
    uint32_t un32Seconds = 0;
    (void)OSAL_eTimeGetUptime(&un32Seconds, nullptr);
    return un32Seconds;
}

STOCKS_PRIVATE_STRUCT* psPrivate(DATA_SERVICE_OBJECT hService)
{
    return DATA_bIsValidService(hService) == TRUE ? static_cast<STOCKS_PRIVATE_STRUCT*>(hService) : nullptr;
}

STOCKS_SERVICE_STRUCT* psObjectOf(DATA_SERVICE_OBJECT hService)
{
    STOCKS_PRIVATE_STRUCT* psArea = psPrivate(hService);
    // Both the service and the object behind it must be valid. After a stop psObject is null, so
    // callers get null here and refuse the call instead of working on a destroyed object.
    return psArea != nullptr && KRAO_bValid(psArea->psObject) == TRUE ? psArea->psObject : nullptr;
}

// Locks the service object for the scope; bLocked() tells whether it is held.
class ObjectLock
{
  public:
    // Accepts null, which simply leaves the lock not held; callers can therefore pass the result
    // of psObjectOf unchecked and test bLocked() alone. The lock is dropped at the end of the
    // scope, on every return path.
    explicit ObjectLock(STOCKS_SERVICE_STRUCT* psObject)
        : m_psObject(psObject != nullptr && KRAO_bLock(psObject, KRAO_LOCK_WAIT_FOREVER) == TRUE ? psObject
                                                                                                 : nullptr)
    {
    }
    ~ObjectLock()
    {
        if (m_psObject != nullptr)
        {
            KRAO_vUnlock(m_psObject);
        }
    }
    // A copy would unlock the object a second time when it is destroyed, so copying is ruled out.
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    bool bLocked() const { return m_psObject != nullptr; }

  private:
    STOCKS_SERVICE_STRUCT* m_psObject;
};

STOCKS_QUOTE_RECORD_STRUCT* psRecordOf(DE_OBJECT hQuote)
{
    return static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(DE_pvExtraArea(hQuote));
}

uint32_t un32Items(OSAL_LL_OBJECT hList)
{
    uint32_t un32Count = 0;
    return OSAL_eLinkedListItems(hList, &un32Count) == OSAL_SUCCESS ? un32Count : 0;
}

// Keeps the quote list sorted by symbol index, which the search by key and the lowest and highest
// lookup in STOCKS_eCheckMessage depend on. The index of a quote must therefore not change while
// it is in that list.
int16_t n16ByIndex(void* pvA, void* pvB)
{
    const uint16_t un16A = STOCK_MSG_un16Index(static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvA)->hQuote);
    const uint16_t un16B = STOCK_MSG_un16Index(static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvB)->hQuote);
    return static_cast<int16_t>(un16A < un16B ? -1 : (un16A > un16B ? 1 : 0));
}

// Orders by address, so two elements are equal just when they are the same object. Together with
// the unique option this makes a list behave as a set, which bAddOnce and bRemoveData rely on.
int16_t n16ByAddress(void* pvA, void* pvB)
{
    return static_cast<int16_t>(pvA < pvB ? -1 : (pvA > pvB ? 1 : 0));
}

// Compares instead of subtracting, because the result has 16 bits: for ids 65537 and 1 the
// difference is 65536, which cut to 16 bits is 0 and would make two different items look equal.
int16_t n16ById(void* pvA, void* pvB)
{
    const uint32_t un32A = static_cast<STOCKS_HASH_ITEM_STRUCT*>(pvA)->un32Id;
    const uint32_t un32B = static_cast<STOCKS_HASH_ITEM_STRUCT*>(pvB)->un32Id;
    return static_cast<int16_t>(un32A < un32B ? -1 : (un32A > un32B ? 1 : 0));
}

// The quote record of an index in the quote list, or null.
STOCKS_QUOTE_RECORD_STRUCT* psFindQuote(STOCKS_SERVICE_STRUCT* psObject, uint16_t un16Index)
{
    // The search key is shared by the whole service object, so this function changes state
    // although it only looks something up. Its callers hold the object lock. The record returned
    // is the live one from the quote list, not a copy.
    STOCK_MSG_vSetIndex(psObject->hKey, un16Index);
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psObject->hQuotes, &hEntry, &psObject->sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Adds to a unique list of addresses; an element already there counts as added.
bool bAddOnce(OSAL_LL_OBJECT hList, void* pvData)
{
    const OSAL_RETURN_CODE_ENUM eAdded = OSAL_eLinkedListAdd(hList, nullptr, pvData);
    return eAdded == OSAL_SUCCESS || eAdded == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
}

// Removes the element whose data is the address, when the list holds it.
bool bRemoveData(OSAL_LL_OBJECT hList, void* pvData)
{
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(hList, &hEntry, pvData) != OSAL_SUCCESS)
    {
        return false;
    }
    return OSAL_eLinkedListRemove(hEntry) == OSAL_SUCCESS;
}

// The notify call is made even when no event is added, so that events set earlier and still
// pending get their chance to be delivered.
void vRaise(STOCKS_PRIVATE_STRUCT* psArea, uint32_t un32Events)
{
    if (un32Events != 0)
    {
        (void)KRAU_un32SetEvents(&psArea->sNotify, un32Events);
    }
    (void)KRAU_bNotify(&psArea->sNotify);
}

// ---------------------------------------------------------------------------------------------
// Database
// ---------------------------------------------------------------------------------------------

BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvAccepted)
{
    // Accepts the version whether the column holds the integer 1 or the text "1"; a different
    // column count or type refuses it. The callback returns FALSE, so the first row alone decides.
    const bool bOne =
        un32Columns == 2 &&
        ((psColumns[1].eType == SQL_COLUMN_INTEGER && psColumns[1].n64Value == 1) ||
         (psColumns[1].eType == SQL_COLUMN_TEXT && std::strcmp(psColumns[1].uValue.pacText, "1") == 0));
    *static_cast<bool*>(pvAccepted) = bOne;
    return FALSE;
}

BOOLEAN bCheckDatabase(SQL_OBJECT hSql, void*)
{
    // Starts as false, so a db_version table without rows is refused just like a wrong version or
    // a failed query.
    bool bAccepted = false;
    return SQL_bQuery(hSql, kSelectDbVersion, bVersionRow, &bAccepted) == TRUE && bAccepted ? TRUE : FALSE;
}

BOOLEAN bIntegerRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvValue)
{
    // Writes nothing when the row is missing or not an integer, so the caller's start value
    // survives and serves as its default: 0 for the data version, -1 as "no index" in
    // bLookUpIndex.
    if (un32Columns >= 1 && psColumns[0].eType == SQL_COLUMN_INTEGER)
    {
        *static_cast<int64_t*>(pvValue) = psColumns[0].n64Value;
    }
    return FALSE;
}

bool bReadDataVersion(STOCKS_SERVICE_STRUCT* psObject)
{
    int64_t n64Version = 0;
    if (SQL_bExecutePreparedStatement(psObject->hSql, psObject->apsStatements[kSelectVersion], bIntegerRow,
                                      &n64Version, 0, nullptr) != TRUE)
    {
        return false;
    }
    psObject->un32DataVersion = static_cast<uint32_t>(n64Version);
    return true;
}

// What the load of msg_hash has seen.
struct HashLoad
{
    STOCKS_SERVICE_STRUCT* psObject; // the service object
    // Starts as true in STOCKS_bOnReady, so an empty table loads without error. Every row then
    // sets it anew, and the load is refused when the last row handled left it false.
    bool bLastAccepted;              // the last row handled was accepted
    bool bFailed;                    // an item could not be made
};

BOOLEAN bHashRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvLoad)
{
    auto* psLoad = static_cast<HashLoad*>(pvLoad);
    psLoad->bLastAccepted = false;
    if (un32Columns != 3 || psColumns[0].eType != SQL_COLUMN_INTEGER ||
        psColumns[1].eType != SQL_COLUMN_INTEGER || psColumns[2].eType != SQL_COLUMN_INTEGER)
    {
        return TRUE;
    }
    const uint32_t un32Id = static_cast<uint32_t>(psColumns[0].n64Value);
    const int64_t n64Type = psColumns[1].n64Value;
    // An unknown type ends the query with bLastAccepted still false, which makes STOCKS_bOnReady
    // refuse the load. The check also keeps the value within the known message types.
    if (n64Type < 0 || n64Type >= static_cast<int64_t>(kTypes))
    {
        return FALSE;
    }
    STOCKS_SERVICE_STRUCT* psObject = psLoad->psObject;
    // Done for rows of every known type, before the type is narrowed down, so that new ids start
    // above any id those rows already use.
    if (un32Id > psObject->un32LastHashId)
    {
        psObject->un32LastHashId = un32Id;
    }
    if (n64Type == STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL)
    {
        auto* psItem = static_cast<STOCKS_HASH_ITEM_STRUCT*>(
            OSAL_pvLinkedListMemoryAllocate("StocksService:HashItm", sizeof(STOCKS_HASH_ITEM_STRUCT), TRUE));
        if (psItem == nullptr)
        {
            // No memory is told apart from a refused row: the flag makes the load fail, while a
            // duplicate or surplus row further down is just dropped.
            psLoad->bFailed = true;
            return FALSE;
        }
        psItem->un32Id = un32Id;
        psItem->un32PreviousId = un32Id;
        psItem->eType = STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL;
        psItem->un32Hash = static_cast<uint32_t>(psColumns[2].n64Value);
        psItem->eState = kPendingStored;
        // The count is tested first, so at most STOCKS_HASHES_PER_TYPE items are kept. An item
        // that was not added has no owner and is freed here; one that was added belongs to the
        // hash list until vEmptyHashes frees it.
        if (un32Items(psObject->ahHashes[0]) >= STOCKS_HASHES_PER_TYPE ||
            OSAL_eLinkedListAdd(psObject->ahHashes[0], &psItem->hEntry, psItem) != OSAL_SUCCESS)
        {
            // A duplicate id or more rows than are remembered: the row adds nothing.
            psItem->hEntry = nullptr;
            OSAL_vLinkedListMemoryFree(psItem);
        }
    }
    psLoad->bLastAccepted = true;
    return TRUE;
}

BOOLEAN bProviderRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvObject)
{
    if (un32Columns != 2 || psColumns[0].eType != SQL_COLUMN_INTEGER || psColumns[1].eType != SQL_COLUMN_TEXT)
    {
        return TRUE;
    }
    auto* psObject = static_cast<STOCKS_SERVICE_STRUCT*>(pvObject);
    psObject->hProviderText = STRING_hCreate(psColumns[1].uValue.pacText, 0);
    // Sequence numbers and the stored state are set only along with a text. If the STRING cannot
    // be made, the state stays "no text" and the service runs without one.
    if (psObject->hProviderText != nullptr)
    {
        psObject->un8ProviderSequence = static_cast<uint8_t>(psColumns[0].n64Value);
        psObject->un8PreviousProviderSequence = psObject->un8ProviderSequence;
        psObject->eProviderState = kPendingStored;
    }
    return FALSE;
}

// Runs a statement once with the arguments (prepared for this one use).
bool bRunOnce(STOCKS_SERVICE_STRUCT* psObject, const char* pacSql, uint32_t un32Count,
              const SQL_PARAM_STRUCT* pasParams, SQL_ROW_CALLBACK bRow = nullptr, void* pvUser = nullptr)
{
    sqlite3_stmt* psStatement = SQL_hPrepareStatement(psObject->hSql, pacSql);
    if (psStatement == nullptr)
    {
        return false;
    }
    // The result is kept so that the statement can be finalised on success and failure alike. Rows
    // reach the callback during this call, so pvUser must stay valid until it returns.
    const BOOLEAN bRan =
        SQL_bExecutePreparedStatement(psObject->hSql, psStatement, bRow, pvUser, un32Count, pasParams);
    SQL_vFinalizeStatement(psObject->hSql, psStatement);
    return bRan == TRUE;
}

SQL_PARAM_STRUCT sInt(uint32_t un32Value)
{
    SQL_PARAM_STRUCT sParam = {};
    sParam.eType = SQL_PARAM_INT;
    // The cast keeps the bits: hash 0xFFFFFFFF is passed as -1. bHashRow casts the 64-bit column
    // value back to 32 unsigned bits, which turns -1 into 0xFFFFFFFF again, so hashes compare
    // equal after a restart.
    sParam.uValue.n32Value = static_cast<int32_t>(un32Value);
    return sParam;
}

SQL_PARAM_STRUCT sText(STRING_OBJECT hText)
{
    SQL_PARAM_STRUCT sParam = {};
    sParam.eType = SQL_PARAM_STRING;
    // Only the handle is put into the parameter, so the STRING has to live until the statement has
    // run.
    sParam.uValue.hString = hText;
    return sParam;
}

// Writes the row of a record whose name changed (state 1) or that is new (state 2).
uint32_t STOCKS_eWriteSymbol(STOCKS_SERVICE_STRUCT* psObject, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    const SQL_PARAM_STRUCT sIndex = sInt(STOCK_MSG_un16Index(psRecord->hQuote));
    const SQL_PARAM_STRUCT sName = sText(STOCK_MSG_hSymbolName(psRecord->hQuote));
    sqlite3_stmt* psStatement = nullptr;
    // The two statements take the same values in opposite order: the update wants name then index,
    // the insert index then name. Any state other than "update" is treated as an insert, so
    // callers check the state first.
    if (psRecord->eState == kQuoteUpdateRow)
    {
        psObject->asParams[0] = sName;
        psObject->asParams[1] = sIndex;
        psStatement = psObject->apsStatements[kUpdateSymbol];
    }
    else
    {
        psObject->asParams[0] = sIndex;
        psObject->asParams[1] = sName;
        psStatement = psObject->apsStatements[kInsertSymbol];
    }
    if (SQL_bExecutePreparedStatement(psObject->hSql, psStatement, nullptr, nullptr, 2, psObject->asParams) !=
        TRUE)
    {
        // This state is neither of the two pending ones, so the loops in STOCKS_eCommit and
        // STOCKS_vStop do not write the record again until a later change gives it a pending
        // state.
        psRecord->eState = kQuoteWriteFailed;
        return STOCK_TICKER_RETURN_CODE_DB_ERROR;
    }
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

uint32_t STOCKS_eWriteHash(STOCKS_SERVICE_STRUCT* psObject, STOCKS_HASH_ITEM_STRUCT* psItem)
{
    if (psItem->eType >= kTypes || !kHashKept[psItem->eType])
    {
        psItem->eState = kPendingStored;
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    const SQL_PARAM_STRUCT asParams[3] = {sInt(psItem->un32Id), sInt(psItem->eType), sInt(psItem->un32Hash)};
    bool bWritten = false;
    if (psItem->eState == kPendingInsert)
    {
        bWritten = bRunOnce(psObject, kInsertHash, 3, asParams);
    }
    else if (psItem->eState == kPendingUpdate)
    {
        // The id is a checked 32-bit number; only numbers are ever formatted into statements.
        const int iLength =
            std::snprintf(psObject->acSql, sizeof(psObject->acSql), kUpdateHash, psItem->un32PreviousId);
        bWritten = iLength > 0 && static_cast<size_t>(iLength) < sizeof(psObject->acSql) &&
                   bRunOnce(psObject, psObject->acSql, 3, asParams);
    }
    else
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (!bWritten)
    {
        return STOCK_TICKER_RETURN_CODE_DB_ERROR;
    }
    // From here on the row carries the new id, so the previous id is brought up to it; the next
    // reuse of this item then finds its row. On a failed write neither field changes and the item
    // stays pending.
    psItem->eState = kPendingStored;
    psItem->un32PreviousId = psItem->un32Id;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

uint32_t STOCKS_eWriteProvider(STOCKS_SERVICE_STRUCT* psObject)
{
    // A text that is already stored, absent, or belongs to a stopped service needs no write and
    // counts as success, so the commit can call this each time.
    if (psObject->eProviderState != kPendingUpdate && psObject->eProviderState != kPendingInsert)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    const SQL_PARAM_STRUCT asParams[2] = {sInt(psObject->un8ProviderSequence),
                                          sText(psObject->hProviderText)};
    bool bWritten = false;
    if (psObject->eProviderState == kPendingInsert)
    {
        bWritten = bRunOnce(psObject, kInsertProvider, 2, asParams);
    }
    else
    {
        // The row is found by the sequence number it was last written with. For example, a stored
        // number 4 followed by a new text with number 5 runs "set seq_id=5" with "where seq_id=4".
        const int iLength = std::snprintf(psObject->acSql, sizeof(psObject->acSql), kUpdateProvider,
                                          static_cast<unsigned>(psObject->un8PreviousProviderSequence));
        bWritten = iLength > 0 && static_cast<size_t>(iLength) < sizeof(psObject->acSql) &&
                   bRunOnce(psObject, psObject->acSql, 2, asParams);
    }
    if (!bWritten)
    {
        return STOCK_TICKER_RETURN_CODE_DB_ERROR;
    }
    psObject->eProviderState = kPendingStored;
    psObject->un8PreviousProviderSequence = psObject->un8ProviderSequence;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

void vWriteHashCache(STOCKS_SERVICE_STRUCT* psObject)
{
    void* pvData = nullptr;
    // Single failures do not stop the walk. Emptying the cache afterwards drops only its elements;
    // the items remain in the hash list of their type, which owns them.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hHashCache, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        (void)STOCKS_eWriteHash(psObject, static_cast<STOCKS_HASH_ITEM_STRUCT*>(pvData));
    }
    (void)OSAL_eLinkedListRemoveAll(psObject->hHashCache, nullptr);
}

// The index the symbol table gives a symbol; false when it names none.
bool bLookUpIndex(STOCKS_SERVICE_STRUCT* psObject, STRING_OBJECT hSymbol, uint16_t* pun16Index)
{
    // The start value -1 lies outside the valid range and so means "no row". Indexes 0 to 65535
    // are accepted; anything from 65536 on would lose bits in the 16-bit result and is refused,
    // leaving *pun16Index unwritten.
    int64_t n64Index = -1;
    const SQL_PARAM_STRUCT sName = sText(hSymbol);
    if (!bRunOnce(psObject, kSelectIndexByName, 1, &sName, bIntegerRow, &n64Index) || n64Index < 0 ||
        n64Index >= static_cast<int64_t>(kIndexLimit))
    {
        return false;
    }
    *pun16Index = static_cast<uint16_t>(n64Index);
    return true;
}

// What the symbol table holds for an index.
struct NameRow
{
    bool bFound;         // a row exists
    bool bEqual;         // its name equals the looked-for one
    const char* pacName; // the looked-for name
};

BOOLEAN bNameRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRow)
{
    auto* psRow = static_cast<NameRow*>(pvRow);
    psRow->bFound = true;
    psRow->bEqual = un32Columns >= 1 && psColumns[0].eType == SQL_COLUMN_TEXT &&
                    std::strcmp(psColumns[0].uValue.pacText, psRow->pacName) == 0;
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Quotes and hashes
// ---------------------------------------------------------------------------------------------

// A quote record for the update: the first free one of the pool, or a new one.
uint32_t STOCKS_eGetQuoteRecord(STOCKS_SERVICE_STRUCT* psObject, const STOCK_MSG_UPDATE_STRUCT* psUpdate,
                                STOCKS_QUOTE_RECORD_STRUCT** ppsRecord)
{
    *ppsRecord = nullptr;
    STOCKS_QUOTE_RECORD_STRUCT* psRecord = nullptr;
    void* pvFirst = nullptr;
    // Looking at the first element is enough: free records are kept at the front, so a first
    // record in use means that no free one is expected behind it and a new quote is made.
    if (OSAL_hLinkedListFirst(psObject->hPool, &pvFirst) != nullptr &&
        static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvFirst)->bInUse == 0)
    {
        psRecord = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvFirst);
        // A reused quote must not show the value of the symbol it stood for before.
        STOCK_MSG_UPDATE_STRUCT sClear = {};
        sClear.un8Flags = STOCK_MSG_UPDATE_VALUE;
        sClear.eValueState = STOCK_MSG_VALUE_STATE_NONE;
        (void)STOCK_MSG_eUpdate(psRecord->hQuote, &sClear);
        // Results 0 (changed) and 1 (unchanged) are both fine here. Anything higher is an error,
        // and the record then stays free in the pool for the next request.
        const uint32_t eApplied = STOCK_MSG_eUpdate(psRecord->hQuote, psUpdate);
        if (eApplied > STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE)
        {
            return eApplied;
        }
    }
    else
    {
        DE_OBJECT hQuote = nullptr;
        const uint32_t eMade =
            STOCK_MSG_eCreate(&hQuote, psObject, psUpdate, sizeof(STOCKS_QUOTE_RECORD_STRUCT));
        if (eMade != STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            return eMade;
        }
        psRecord = psRecordOf(hQuote);
        psRecord->hQuote = hQuote;
        if (OSAL_eLinkedListAdd(psObject->hPool, &psRecord->hPoolEntry, psRecord) != OSAL_SUCCESS)
        {
            // The quote is not yet in any list, so nobody else would destroy it. The record lies
            // in the quote's extra area and goes with it.
            STOCK_MSG_vDestroy(hQuote);
            return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
        }
    }
    if (psRecord->bInUse == 0)
    {
        // In use: to the end of the pool, so that free records stay at its front.
        (void)OSAL_eLinkedListRemove(psRecord->hPoolEntry);
        psRecord->hPoolEntry = nullptr;
        (void)OSAL_eLinkedListAdd(psObject->hPool, &psRecord->hPoolEntry, psRecord);
        psRecord->bInUse = 1;
        psRecord->eState = kQuoteNew;
        psRecord->un8Flags = 0;
        psRecord->un32Lists = 0;
        psRecord->hMsgEntry = nullptr;
        // Ageing counts from the moment the record comes into use; a time left over from its
        // earlier symbol could make the quote stale at once.
        psRecord->un32Time = un32Now();
        // The quote must already carry its index here, because the list places the record by it.
        // That is why the update is applied before the record joins the quote list.
        if (OSAL_eLinkedListAdd(psObject->hQuotes, &psRecord->hMsgEntry, psRecord) != OSAL_SUCCESS)
        {
            psRecord->hMsgEntry = nullptr;
            psRecord->bInUse = 0;
            return STOCK_TICKER_RETURN_CODE_ERROR;
        }
    }
    *ppsRecord = psRecord;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// A record no list holds leaves the quote list and goes back to the front of the pool.
void vReleaseRecord(STOCKS_SERVICE_STRUCT* psObject, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    // Makes the call harmless for records that a list still shows or that are free already, so the
    // commit can pass everything in its cache without checking.
    if (psRecord->un32Lists != 0 || psRecord->bInUse == 0)
    {
        return;
    }
    if (psRecord->hMsgEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psRecord->hMsgEntry);
        psRecord->hMsgEntry = nullptr;
    }
    psRecord->bInUse = 0;
    (void)OSAL_eLinkedListRemove(psRecord->hPoolEntry);
    // hPoolEntry has two roles in the next call: it goes in as the element to insert before and
    // comes back as the record's own new element. If the insert fails, the record is appended
    // instead, so that it is not lost to the pool.
    psRecord->hPoolEntry = OSAL_hLinkedListFirst(psObject->hPool, nullptr);
    if (psRecord->hPoolEntry != nullptr)
    {
        if (OSAL_eLinkedListAddBeforeEntry(psObject->hPool, &psRecord->hPoolEntry, psRecord) != OSAL_SUCCESS)
        {
            psRecord->hPoolEntry = nullptr;
            (void)OSAL_eLinkedListAdd(psObject->hPool, &psRecord->hPoolEntry, psRecord);
        }
    }
    else
    {
        (void)OSAL_eLinkedListAdd(psObject->hPool, &psRecord->hPoolEntry, psRecord);
    }
}

uint32_t STOCKS_eApplyValue(STOCKS_SERVICE_STRUCT* psObject, STOCKS_QUOTE_RECORD_STRUCT* psRecord,
                            const STOCKS_VALUE_ITEM_STRUCT* psValue, bool bRefresh, bool bTouch)
{
    // Without a record the quote is looked up by index. An index nobody follows has no record; its
    // value is dropped and reported as success, since value messages also carry symbols no list
    // asks for.
    if (psRecord == nullptr)
    {
        psRecord = psFindQuote(psObject, psValue->un16Index);
        if (psRecord == nullptr)
        {
            return STOCK_TICKER_RETURN_CODE_SUCCESS;
        }
    }
    // A touch means the message repeated known values. Renewing the time keeps the quote from
    // going stale; the record is not put into the cache, so nothing is published for it.
    if (bTouch)
    {
        psRecord->un32Time = un32Now();
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    STOCK_MSG_UPDATE_STRUCT sUpdate = {};
    sUpdate.un8Flags = STOCK_MSG_UPDATE_VALUE;
    sUpdate.eValueState = psValue->eValueState;
    sUpdate.un32Price = psValue->un32Price;
    sUpdate.un8PriceFraction = psValue->un8PriceFraction;
    sUpdate.un32Change = psValue->un32Change;
    sUpdate.un8ChangeFraction = psValue->un8ChangeFraction;
    sUpdate.eDirection = psValue->eDirection;
    // Only a real change sets the value flag. With equal values the update answers 1, the flag
    // stays clear, and the commit passes the record over without telling the lists.
    if (STOCK_MSG_eUpdate(psRecord->hQuote, &sUpdate) == STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        psRecord->un8Flags |= kFlagValue;
        psRecord->eState = kQuoteUpdateRow;
    }
    // vAge passes false, because marking a quote as not available is not news from the broadcast
    // and must not make the quote look fresh. Received values pass true.
    if (bRefresh)
    {
        psRecord->un32Time = un32Now();
    }
    return bAddOnce(psObject->hCache, psRecord) ? STOCK_TICKER_RETURN_CODE_SUCCESS
                                                : STOCK_TICKER_RETURN_CODE_ERROR;
}

uint32_t eApplySymbol(STOCKS_SERVICE_STRUCT* psObject, const STOCKS_SYMBOL_ITEM_STRUCT* psSymbol)
{
    STOCK_MSG_UPDATE_STRUCT sUpdate = {};
    sUpdate.un8Flags = STOCK_MSG_UPDATE_INDEX | STOCK_MSG_UPDATE_CSTR;
    sUpdate.un16Index = psSymbol->un16Index;
    sUpdate.pacName = psSymbol->pacName;
    STOCKS_QUOTE_RECORD_STRUCT* psRecord = psFindQuote(psObject, psSymbol->un16Index);
    // A quote already in the list keeps its index and can only change its name. An unchanged name
    // is no error: the record is still cached, but without a new flag.
    if (psRecord != nullptr)
    {
        const uint32_t eApplied = STOCK_MSG_eUpdate(psRecord->hQuote, &sUpdate);
        if (eApplied == STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            psRecord->un8Flags |= kFlagSymbol;
            psRecord->eState = kQuoteUpdateRow;
        }
        else if (eApplied != STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE)
        {
            return eApplied;
        }
    }
    else
    {
        const uint32_t eMade = STOCKS_eGetQuoteRecord(psObject, &sUpdate, &psRecord);
        if (eMade != STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            return eMade;
        }
        psRecord->un8Flags |= kFlagSymbol;
        NameRow sRow = {false, false, psSymbol->pacName};
        psObject->asParams[0] = sInt(psSymbol->un16Index);
        // Even after a failed lookup the record goes into the cache, so that the next commit
        // returns it to the pool if no list holds it. Its state is still "new", so that commit
        // writes no row for it.
        if (SQL_bExecutePreparedStatement(psObject->hSql, psObject->apsStatements[kSelectSymbol], bNameRow,
                                          &sRow, 1, psObject->asParams) != TRUE)
        {
            (void)bAddOnce(psObject->hCache, psRecord);
            return STOCK_TICKER_RETURN_CODE_DB_ERROR;
        }
        // Decides what the commit has to write. With index 7 stored as "ABC", a received "ABC" is
        // settled, "ABD" becomes an update, and an index without a row becomes an insert.
        psRecord->eState = !sRow.bFound ? kQuoteInsertRow : (sRow.bEqual ? kQuoteSettled : kQuoteUpdateRow);
    }
    return bAddOnce(psObject->hCache, psRecord) ? STOCK_TICKER_RETURN_CODE_SUCCESS
                                                : STOCK_TICKER_RETURN_CODE_ERROR;
}

uint32_t eApplyProvider(STOCKS_SERVICE_STRUCT* psObject, STOCKS_PROVIDER_ITEM_STRUCT* psProvider)
{
    if (psProvider->hText == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    // The same sequence number means the same text, so the stored one is kept. The new STRING is
    // not taken over in this case and remains with the caller's item.
    if (psObject->hProviderText != nullptr && psProvider->un8Sequence == psObject->un8ProviderSequence)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (psObject->hProviderText != nullptr)
    {
        STRING_vDestroy(psObject->hProviderText);
    }
    psObject->hProviderText = psProvider->hText;
    // The service owns the STRING from here on. Clearing the item's handle keeps its owner from
    // destroying the text as well.
    psProvider->hText = nullptr;
    // A row exists in every state except "no text" and "to be inserted", so only those two lead to
    // an insert. A second text that arrives before the first was written must stay an insert,
    // because there is no row to update yet.
    if (psObject->eProviderState != kPendingNone && psObject->eProviderState != kPendingInsert)
    {
        psObject->eProviderState = kPendingUpdate;
    }
    else
    {
        psObject->eProviderState = kPendingInsert;
    }
    psObject->un8ProviderSequence = psProvider->un8Sequence;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// Forgets the hashes of a type (the next messages of that type are parsed in full).
void vEmptyHashes(STOCKS_SERVICE_STRUCT* psObject, uint32_t eType)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->ahHashes[eType], &pvData);
    // The next element is fetched before the current item is freed. The item is also taken out of
    // the write cache first, since a later vWriteHashCache would otherwise follow a pointer to
    // freed memory. Rows in msg_hash are left alone.
    while (hEntry != nullptr)
    {
        auto* psItem = static_cast<STOCKS_HASH_ITEM_STRUCT*>(pvData);
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        (void)bRemoveData(psObject->hHashCache, psItem);
        (void)OSAL_eLinkedListRemove(psItem->hEntry);
        OSAL_vLinkedListMemoryFree(psItem);
    }
}

// ---------------------------------------------------------------------------------------------
// Result lists
// ---------------------------------------------------------------------------------------------

bool bListsOpen(STOCKS_SERVICE_STRUCT* psObject)
{
    return un32Items(psObject->hDescriptors) != 0;
}

bool bListHolds(STOCKS_LIST_DESC_STRUCT* psDesc, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    return OSAL_eLinkedListSearch(psDesc->hEntries, &hEntry, psRecord) == OSAL_SUCCESS;
}

// The list no longer holds the quote (idempotent: the entry-removed function may have run).
void vForget(STOCKS_LIST_DESC_STRUCT* psDesc, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    // The count goes down only if the record was really in this list's bookkeeping. A second call
    // finds nothing and changes nothing, which keeps un32Lists in step with the lists.
    if (bRemoveData(psDesc->hEntries, psRecord) && psRecord->un32Lists > 0)
    {
        --psRecord->un32Lists;
    }
}

void vSetUpdating(DSRL_OBJECT hList)
{
    // A list in ERROR keeps that state while its contents are changed; only the places that set
    // READY directly can lead it out again.
    if (DSRL_eState(hList) != DSRL_STATE_ERROR)
    {
        DSRL_vSetState(hList, DSRL_STATE_UPDATING);
    }
}

// Callers first make sure with bListHolds that the record is not in the list. bAddOnce also
// reports success for an element already there, so without that check the list would be counted
// twice.
bool bAddToList(STOCKS_LIST_DESC_STRUCT* psDesc, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    vSetUpdating(psDesc->hList);
    // The result list comes first and the bookkeeping second. If the list refuses the entry,
    // neither hEntries nor the count mentions it.
    if (DSRL_eAddEntry(psDesc->hList, psRecord->hQuote) != 0)
    {
        return false;
    }
    if (bAddOnce(psDesc->hEntries, psRecord))
    {
        ++psRecord->un32Lists;
    }
    return true;
}

void vRemoveFromList(STOCKS_LIST_DESC_STRUCT* psDesc, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    vSetUpdating(psDesc->hList);
    DSRL_vRemoveEntry(psDesc->hList, psRecord->hQuote);
    vForget(psDesc, psRecord);
}

bool bHasTarget(STOCKS_LIST_DESC_STRUCT* psDesc, uint16_t un16Index)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDesc->hTargets, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psTarget = static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData);
        // The index has no meaning until bKnown is set, as a failed lookup leaves it unwritten.
        // Since 0 is a valid index, comparing the number alone could match a target whose symbol
        // is still unknown.
        if (psTarget->bKnown != 0 && psTarget->un16Index == un16Index)
        {
            return true;
        }
    }
    return false;
}

// Reports entries that the result list drops, so that the bookkeeping follows. Removals started by
// this service can come through here too, which is why vForget must stand being called twice for
// one removal.
void vEntryRemoved(DSRL_OBJECT hList, DE_OBJECT hEntry, void*)
{
    auto* psDesc = static_cast<STOCKS_LIST_DESC_STRUCT*>(DSRL_hImplementationArea(hList));
    STOCKS_QUOTE_RECORD_STRUCT* psRecord = psRecordOf(hEntry);
    if (psDesc != nullptr && psRecord != nullptr && psDesc->hEntries != nullptr)
    {
        vForget(psDesc, psRecord);
    }
}

// Unlinks the target from the monitor list and from its list before the memory goes; an element
// left behind would be followed by bResolveTargets or bHasTarget. The symbol is owned by the
// target and destroyed with it.
void vFreeTarget(STOCKS_TARGET_DESC_STRUCT* psTarget)
{
    if (psTarget->hMonitorEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psTarget->hMonitorEntry);
        psTarget->hMonitorEntry = nullptr;
    }
    if (psTarget->hTargetEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psTarget->hTargetEntry);
        psTarget->hTargetEntry = nullptr;
    }
    DT_vDestroy(psTarget->hSymbol);
    OSAL_vMemoryFree(psTarget);
}

void vFreeAllTargets(STOCKS_LIST_DESC_STRUCT* psDesc)
{
    void* pvData = nullptr;
    // Starts from the first element each time because vFreeTarget removes the one just seen. The
    // loop ends only if hTargetEntry is set for every target in the list, which STOCKS_eAddTargets
    // ensures.
    while (OSAL_hLinkedListFirst(psDesc->hTargets, &pvData) != nullptr)
    {
        vFreeTarget(static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData));
    }
}

uint32_t STOCKS_eAddTargets(STOCKS_SERVICE_STRUCT* psObject, STOCKS_LIST_DESC_STRUCT* psDesc,
                            DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        DSRL_TARGET_OBJECT hSymbol = psArgs->ahTargets[un32I];
        if (STOCK_SYMBOL_bIsValid(hSymbol) != TRUE)
        {
            continue;
        }
        // Two targets with the same symbol would need to be removed separately and would hide each
        // other in DSRL_MODIFY_REMOVE, which frees one match per argument. A duplicate is
        // therefore skipped and stays with the caller's arguments.
        bool bHeld = false;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDesc->hTargets, &pvData);
             hEntry != nullptr && !bHeld; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            bHeld = STOCK_SYMBOL_n16Compare(static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData)->hSymbol,
                                            hSymbol) == 0;
        }
        if (bHeld)
        {
            continue;
        }
        auto* psTarget = static_cast<STOCKS_TARGET_DESC_STRUCT*>(
            OSAL_pvMemoryAllocate("StocksService:TargetDesc", sizeof(STOCKS_TARGET_DESC_STRUCT), TRUE));
        if (psTarget == nullptr)
        {
            return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
        }
        psTarget->hSymbol = hSymbol;
        // Taking the symbol out of the arguments marks the change of owner. From here on a failure
        // must free it through vFreeTarget, as the caller no longer can.
        psArgs->ahTargets[un32I] = nullptr;
        psTarget->bKnown =
            bLookUpIndex(psObject, STOCK_SYMBOL_hSymbol(hSymbol), &psTarget->un16Index) ? 1 : 0;
        // Only a target of unknown index waits in the monitor list; bResolveTargets completes it
        // when its symbol is received. If either add fails, vFreeTarget undoes the one that
        // succeeded.
        if ((psTarget->bKnown == 0 &&
             OSAL_eLinkedListAdd(psObject->hMonitor, &psTarget->hMonitorEntry, psTarget) != OSAL_SUCCESS) ||
            OSAL_eLinkedListAdd(psDesc->hTargets, &psTarget->hTargetEntry, psTarget) != OSAL_SUCCESS)
        {
            vFreeTarget(psTarget);
            return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
        }
    }
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

uint32_t STOCKS_eFillList(STOCKS_SERVICE_STRUCT* psObject, STOCKS_LIST_DESC_STRUCT* psDesc,
                          uint32_t un32Flags)
{
    void* pvData = nullptr;
    if ((un32Flags & kFillOwnOnly) == 0)
    {
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDesc->hTargets, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psTarget = static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData);
            // Targets of unknown index are left for bResolveTargets. For a known index without a
            // quote, one is made as "not available", so that the list has an entry to show and
            // STOCKS_eCheckMessage lets value messages for that index through.
            if (psTarget->bKnown == 0 || psFindQuote(psObject, psTarget->un16Index) != nullptr)
            {
                continue;
            }
            STOCK_MSG_UPDATE_STRUCT sUpdate = {};
            sUpdate.un8Flags = STOCK_MSG_UPDATE_INDEX | STOCK_MSG_UPDATE_STRING | STOCK_MSG_UPDATE_VALUE;
            sUpdate.un16Index = psTarget->un16Index;
            sUpdate.hName = STOCK_SYMBOL_hSymbol(psTarget->hSymbol);
            sUpdate.eValueState = STOCK_MSG_VALUE_STATE_NOT_AVAILABLE;
            STOCKS_QUOTE_RECORD_STRUCT* psRecord = nullptr;
            const uint32_t eMade = STOCKS_eGetQuoteRecord(psObject, &sUpdate, &psRecord);
            if (eMade != STOCK_TICKER_RETURN_CODE_SUCCESS)
            {
                return eMade;
            }
            // The name is the one the symbol table was searched with, so there is no row to write.
            // The symbol flag is clear for the same reason.
            psRecord->eState = kQuoteSettled;
        }
    }
    // The quotes to match, collected first: adding and removing changes the lists walked.
    OSAL_LL_OBJECT hSource = (un32Flags & kFillOwnOnly) != 0 ? psDesc->hEntries : psObject->hQuotes;
    const uint32_t un32Count = un32Items(hSource);
    if (un32Count == 0)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    auto** ppsRecords = static_cast<STOCKS_QUOTE_RECORD_STRUCT**>(
        OSAL_pvMemoryAllocate("StocksService:Fill", sizeof(STOCKS_QUOTE_RECORD_STRUCT*) * un32Count, FALSE));
    if (ppsRecords == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    uint32_t un32Taken = 0;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hSource, &pvData);
         hEntry != nullptr && un32Taken < un32Count; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        ppsRecords[un32Taken++] = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData);
    }
    // A matching quote not yet in the list is added, one held without a matching target is
    // removed, and the rest stay untouched. With kFillOwnOnly all records come from the list
    // itself, so only the removal can take effect.
    for (uint32_t un32I = 0; un32I < un32Taken; ++un32I)
    {
        STOCKS_QUOTE_RECORD_STRUCT* psRecord = ppsRecords[un32I];
        const bool bMatch = bHasTarget(psDesc, STOCK_MSG_un16Index(psRecord->hQuote));
        const bool bHeld = bListHolds(psDesc, psRecord);
        if (bMatch && !bHeld && (un32Flags & kFillAdd) != 0)
        {
            (void)bAddToList(psDesc, psRecord);
        }
        else if (!bMatch && bHeld && (un32Flags & kFillRemove) != 0)
        {
            vRemoveFromList(psDesc, psRecord);
        }
    }
    OSAL_vMemoryFree(ppsRecords);
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// Takes every entry out of the list's bookkeeping.
void vForgetAllEntries(STOCKS_LIST_DESC_STRUCT* psDesc)
{
    void* pvData = nullptr;
    while (OSAL_hLinkedListFirst(psDesc->hEntries, &pvData) != nullptr)
    {
        vForget(psDesc, static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData));
    }
}

// Frees the per-list area's lists (the result list itself stays).
void vFreeListArea(STOCKS_SERVICE_STRUCT* psObject, STOCKS_LIST_DESC_STRUCT* psDesc)
{
    // Each part is checked for null, so the function also cleans up an area that eCreateList set
    // up halfway. Clearing hDescEntry at the end makes psDescOf answer null for this list from
    // then on.
    if (psDesc->hTargets != nullptr)
    {
        vFreeAllTargets(psDesc);
        (void)OSAL_eLinkedListDelete(psDesc->hTargets);
        psDesc->hTargets = nullptr;
    }
    if (psDesc->hEntries != nullptr)
    {
        vForgetAllEntries(psDesc);
        (void)OSAL_eLinkedListDelete(psDesc->hEntries);
        psDesc->hEntries = nullptr;
    }
    if (psDesc->hDescEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psDesc->hDescEntry);
        psDesc->hDescEntry = nullptr;
    }
    (void)psObject;
}

uint32_t eCreateList(STOCKS_SERVICE_STRUCT* psObject, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // All targets are checked before anything is made or taken over. One invalid target refuses
    // the whole list, whereas a later modify just skips invalid ones.
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        if (STOCK_SYMBOL_bIsValid(psArgs->ahTargets[un32I]) != TRUE)
        {
            return STOCK_TICKER_RETURN_CODE_ERROR;
        }
    }
    auto* psDesc = static_cast<STOCKS_LIST_DESC_STRUCT*>(DSRL_hImplementationArea(psArgs->hList));
    if (psDesc == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    *psDesc = STOCKS_LIST_DESC_STRUCT{};
    psDesc->hList = psArgs->hList;
    uint32_t eResult = STOCK_TICKER_RETURN_CODE_ERROR;
    if (OSAL_eLinkedListCreate(&psDesc->hTargets, "StocksService:DSRLDesc:TargetList", nullptr,
                               OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psDesc->hEntries, "StocksService:DSRLDesc:EntriesList", n16ByAddress,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
        OSAL_eLinkedListAdd(psObject->hDescriptors, &psDesc->hDescEntry, psDesc) == OSAL_SUCCESS &&
        DSRL_bSetEntryRemovedCallback(psArgs->hList, vEntryRemoved, psObject) == TRUE)
    {
        // The area is already in the descriptor list and the removal callback is set before the
        // first entry is added, so the bookkeeping is complete from the first quote on.
        eResult = STOCKS_eAddTargets(psObject, psDesc, psArgs);
        if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            eResult = STOCKS_eFillList(psObject, psDesc, kFillAdd);
        }
    }
    // The callback is removed before the area is freed, since vEntryRemoved works on hEntries. The
    // caller puts the list itself into ERROR; it is not destroyed here.
    if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        (void)DSRL_bSetEntryRemovedCallback(psArgs->hList, nullptr, nullptr);
        vFreeListArea(psObject, psDesc);
        return eResult;
    }
    // Adding entries left the list in UPDATING. READY is set last, when the known quotes are in
    // it; an empty list becomes READY too.
    DSRL_vSetState(psArgs->hList, DSRL_STATE_READY);
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

STOCKS_LIST_DESC_STRUCT* psDescOf(STOCKS_SERVICE_STRUCT* psObject, DSRL_OBJECT hList)
{
    auto* psDesc = static_cast<STOCKS_LIST_DESC_STRUCT*>(DSRL_hImplementationArea(hList));
    // The list must have an area, be linked into the descriptor list and be the one the area was
    // set up for. A list whose creation failed has an area but no hDescEntry, so later operations
    // on it are refused.
    if (psDesc == nullptr || psDesc->hDescEntry == nullptr || psDesc->hList != hList)
    {
        return nullptr;
    }
    (void)psObject;
    return psDesc;
}

uint32_t eModifyList(STOCKS_SERVICE_STRUCT* psObject, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    STOCKS_LIST_DESC_STRUCT* psDesc = psDescOf(psObject, psArgs->hList);
    if (psDesc == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    if (psArgs->bModify == 1)
    {
        vSetUpdating(psArgs->hList);
    }
    uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
    switch (psArgs->eOperation)
    {
    case DSRL_MODIFY_ADD:
        eResult = STOCKS_eAddTargets(psObject, psDesc, psArgs);
        if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            eResult = STOCKS_eFillList(psObject, psDesc, kFillAdd);
        }
        break;
    case DSRL_MODIFY_REPLACE:
        // The old targets go first, then the fill sorts out the entries. With old targets A and B
        // and new ones B and C, all known, B stays in the list, C is added and A is removed.
        vFreeAllTargets(psDesc);
        eResult = STOCKS_eAddTargets(psObject, psDesc, psArgs);
        if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            eResult = STOCKS_eFillList(psObject, psDesc, kFillAdd | kFillRemove);
        }
        break;
    case DSRL_MODIFY_REMOVE:
    {
        bool bFreed = false;
        for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
        {
            void* pvData = nullptr;
            for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDesc->hTargets, &pvData);
                 hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
            {
                auto* psTarget = static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData);
                if (STOCK_SYMBOL_n16Compare(psTarget->hSymbol, psArgs->ahTargets[un32I]) == 0)
                {
                    // The walk has to end here because the element it stands on has just been
                    // removed and its target freed. A list holds each symbol once, so no further
                    // match is missed.
                    vFreeTarget(psTarget);
                    bFreed = true;
                    break;
                }
            }
        }
        if (bFreed)
        {
            // Only the list's own quotes are examined, as dropping targets cannot bring in new
            // ones. Without a freed target the entries still fit and no fill is needed.
            eResult = STOCKS_eFillList(psObject, psDesc, kFillAdd | kFillRemove | kFillOwnOnly);
        }
        break;
    }
    case DSRL_MODIFY_CLEAR:
        vFreeAllTargets(psDesc);
        vSetUpdating(psArgs->hList);
        DSRL_vRemoveAllEntries(psArgs->hList);
        // The removal callback may already have cleared the bookkeeping for these entries. This
        // pass takes care of whatever is left, so that no record keeps a count for this list.
        vForgetAllEntries(psDesc);
        break;
    case 4:
        eResult = STOCK_TICKER_RETURN_CODE_NOT_SUPPORTED;
        break;
    default:
        eResult = STOCK_TICKER_RETURN_CODE_ERROR;
        break;
    }
    if (DSRL_eState(psArgs->hList) != DSRL_STATE_ERROR && eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        DSRL_vSetState(psArgs->hList, DSRL_STATE_READY);
    }
    return eResult;
}

void vDestroyList(STOCKS_SERVICE_STRUCT* psObject, DSRL_OBJECT hList)
{
    (void)DSRL_bSetEntryRemovedCallback(hList, nullptr, nullptr);
    // The descriptor is released before the result list is destroyed, since it lies in the area
    // behind that list and is still linked into the service's lists.
    STOCKS_LIST_DESC_STRUCT* psDesc = psDescOf(psObject, hList);
    if (psDesc != nullptr)
    {
        vFreeListArea(psObject, psDesc);
    }
    DSRL_vDestroyNow(hList);
}

void vStartOrStopTimer(STOCKS_SERVICE_STRUCT* psObject)
{
    if (psObject->psTimer == nullptr)
    {
        return;
    }
    // The timer serves ageing alone, so it runs just while there are quotes to age. Before the
    // service is ready there is no timer, and the call does nothing.
    if (un32Items(psObject->hQuotes) != 0)
    {
        (void)DATA_bStartTimer(psObject->psTimer, FALSE, FALSE, STOCKS_TIMER_SECONDS);
    }
    else
    {
        (void)DATA_bStopTimer(psObject->psTimer);
    }
}

// ---------------------------------------------------------------------------------------------
// Commit
// ---------------------------------------------------------------------------------------------

// Every target waiting for the quote's name takes the quote's index. TRUE when one did.
bool bResolveTargets(STOCKS_SERVICE_STRUCT* psObject, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    bool bResolved = false;
    STRING_OBJECT hName = STOCK_MSG_hSymbolName(psRecord->hQuote);
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hMonitor, &pvData);
    while (hEntry != nullptr)
    {
        auto* psTarget = static_cast<STOCKS_TARGET_DESC_STRUCT*>(pvData);
        // Steps on before the comparison, because a match removes the current element from the
        // monitor list. The walk does not stop at the first match: targets of several lists can
        // wait for the same symbol.
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        if (STRING_n16Compare(STOCK_SYMBOL_hSymbol(psTarget->hSymbol), hName, TRUE) == 0)
        {
            psTarget->un16Index = STOCK_MSG_un16Index(psRecord->hQuote);
            psTarget->bKnown = 1;
            (void)OSAL_eLinkedListRemove(psTarget->hMonitorEntry);
            psTarget->hMonitorEntry = nullptr;
            bResolved = true;
        }
    }
    return bResolved;
}

// The quote goes into every list that has a target of its index.
void vPublish(STOCKS_SERVICE_STRUCT* psObject, STOCKS_QUOTE_RECORD_STRUCT* psRecord)
{
    const uint16_t un16Index = STOCK_MSG_un16Index(psRecord->hQuote);
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hDescriptors, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psDesc = static_cast<STOCKS_LIST_DESC_STRUCT*>(pvData);
        if (!bHasTarget(psDesc, un16Index))
        {
            continue;
        }
        vSetUpdating(psDesc->hList);
        if (bListHolds(psDesc, psRecord))
        {
            // Replacing the entry with itself tells the list that its content changed in place. If
            // that fails, the entry is taken out and forgotten, so the list shows no quote the
            // bookkeeping is wrong about.
            if (DSRL_eReplaceEntry(psDesc->hList, psRecord->hQuote, psRecord->hQuote) != 0)
            {
                DSRL_vRemoveEntry(psDesc->hList, psRecord->hQuote);
                vForget(psDesc, psRecord);
            }
        }
        else
        {
            (void)bAddToList(psDesc, psRecord);
        }
    }
}

uint32_t STOCKS_eCommit(STOCKS_SERVICE_STRUCT* psObject)
{
    // One transaction covers all writes of this commit. If it cannot be opened, the statements
    // still run, each on its own, and bTransaction stays 0 so that none is ended below.
    if (psObject->bTransaction == 0 && SQL_bStartTransaction(psObject->hSql) == TRUE)
    {
        psObject->bTransaction = 1;
    }
    uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
    bool bWrote = false;
    const bool bLists = bListsOpen(psObject);
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hCache, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psRecord = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData);
        // Records cached without a real change are passed over here but still reach the release
        // loop further down.
        if ((psRecord->un8Flags & (kFlagSymbol | kFlagValue)) == 0)
        {
            continue;
        }
        if ((psRecord->un8Flags & kFlagSymbol) != 0)
        {
            // A list waiting for this symbol gets its quote now, as a fill would have made it:
            // without a value yet. Otherwise the quote would leave the quote list below and the
            // value messages for its index would never be parsed.
            if (bResolveTargets(psObject, psRecord) && STOCK_MSG_bHasState(psRecord->hQuote) != TRUE)
            {
                STOCK_MSG_UPDATE_STRUCT sPending = {};
                sPending.un8Flags = STOCK_MSG_UPDATE_VALUE;
                sPending.eValueState = STOCK_MSG_VALUE_STATE_NOT_AVAILABLE;
                (void)STOCK_MSG_eUpdate(psRecord->hQuote, &sPending);
            }
            if (psRecord->eState == kQuoteUpdateRow || psRecord->eState == kQuoteInsertRow)
            {
                eResult = STOCKS_eWriteSymbol(psObject, psRecord);
                if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
                {
                    // The first failed write ends the walk. The result also holds back the version
                    // change and the hash and provider writes below, while the release of records
                    // and the list states are still handled.
                    break;
                }
                bWrote = true;
            }
        }
        // A quote without a value state is a symbol no list waits for, so it is not shown. This
        // test follows bResolveTargets, which may just have given the quote a state and its
        // targets an index.
        if (STOCK_MSG_bHasState(psRecord->hQuote) == TRUE && bLists)
        {
            vPublish(psObject, psRecord);
        }
        psRecord->un8Flags = 0;
        psRecord->eState = kQuoteSettled;
    }
    if (bWrote && eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        psObject->bSymbolsChanged = 1;
        // The version rises once per commit with written symbols, however many there were: 5
        // becomes 6, and the max makes sure that the result is at least 1. It is read back so that
        // STOCKS_bSymbolsChanged reports the stored number.
        if (SQL_bExecuteCommand(psObject->hSql, kRaiseVersion) != TRUE || !bReadDataVersion(psObject))
        {
            eResult = STOCK_TICKER_RETURN_CODE_DB_ERROR;
        }
    }
    // Releasing waits until all records are handled. It changes the quote list and the pool but
    // not the cache being walked. Records no list holds leave the quote list here, so symbols
    // received for nobody do not pile up in it.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hCache, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        vReleaseRecord(psObject, static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData));
    }
    (void)OSAL_eLinkedListRemoveAll(psObject->hCache, nullptr);
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hDescriptors, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        DSRL_OBJECT hList = static_cast<STOCKS_LIST_DESC_STRUCT*>(pvData)->hList;
        // Only lists this or an earlier step left in UPDATING go back to READY; a list in ERROR
        // keeps its state.
        if (DSRL_eState(hList) == DSRL_STATE_UPDATING)
        {
            DSRL_vSetState(hList, DSRL_STATE_READY);
        }
    }
    if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        vWriteHashCache(psObject);
        (void)STOCKS_eWriteProvider(psObject);
    }
    // Reached on failure as well, so the next commit can open a transaction of its own. There is
    // no rollback: rows written before the failure are ended with the rest.
    if (psObject->bTransaction != 0)
    {
        (void)SQL_bEndTransaction(psObject->hSql);
        psObject->bTransaction = 0;
    }
    return eResult;
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

void vAge(STOCKS_SERVICE_STRUCT* psObject)
{
    const uint32_t un32Time = un32Now();
    const bool bLists = bListsOpen(psObject);
    uint32_t un32Stale = 0;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hQuotes, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psRecord = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData);
        // A clock that stepped back counts as no time gone.
        const uint32_t un32Age = un32Time >= psRecord->un32Time ? un32Time - psRecord->un32Time : 0;
        // Quotes already marked "not available" are not counted again; otherwise each timer event
        // would commit and forget the value hashes anew.
        if (un32Age < STOCKS_STALE_SECONDS ||
            STOCK_MSG_eState(psRecord->hQuote) == STOCK_MSG_VALUE_STATE_NOT_AVAILABLE)
        {
            continue;
        }
        ++un32Stale;
        if (bLists)
        {
            STOCKS_VALUE_ITEM_STRUCT sValue = {};
            sValue.un16Index = STOCK_MSG_un16Index(psRecord->hQuote);
            sValue.eValueState = STOCK_MSG_VALUE_STATE_NOT_AVAILABLE;
            (void)STOCKS_eApplyValue(psObject, psRecord, &sValue, false, false);
        }
    }
    bool bCommitted = true;
    if (un32Stale != 0)
    {
        bCommitted = STOCKS_eCommit(psObject) == STOCK_TICKER_RETURN_CODE_SUCCESS;
        // The values behind the remembered hashes are gone from the stale quotes. If the hashes
        // stayed, a repeated message would count as a touch, which renews the time but leaves the
        // quote "not available"; now it is parsed in full.
        vEmptyHashes(psObject, STOCK_TICKER_MSG_TYPE_STOCK_VALUE);
        vEmptyHashes(psObject, STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX);
    }
    // The timer is started again only while some quote did not go stale in this pass: with 3
    // quotes and 2 newly stale it goes on, with all 3 stale it rests. The next message or list
    // event starts it through vStartOrStopTimer.
    if (psObject->psTimer != nullptr && un32Stale < un32Items(psObject->hQuotes) && bCommitted)
    {
        (void)DATA_bStartTimer(psObject->psTimer, TRUE, FALSE, STOCKS_TIMER_SECONDS);
    }
}

// A target-change record: 0, or the failure that puts the list into ERROR.
uint32_t eListEvent(STOCKS_SERVICE_STRUCT* psObject, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
    switch (psArgs->eAction)
    {
    case DSRL_ACTION_CREATE:
        eResult = eCreateList(psObject, psArgs);
        break;
    case DSRL_ACTION_MODIFY:
        eResult = eModifyList(psObject, psArgs);
        break;
    case DSRL_ACTION_DESTROY:
        vDestroyList(psObject, psArgs->hList);
        break;
    case DSRL_ACTION_REFRESH:
    {
        STOCKS_LIST_DESC_STRUCT* psDesc = psDescOf(psObject, psArgs->hList);
        eResult =
            psDesc != nullptr ? STOCKS_eFillList(psObject, psDesc, kFillAdd) : STOCK_TICKER_RETURN_CODE_ERROR;
        if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            DSRL_vSetState(psArgs->hList, DSRL_STATE_READY);
        }
        break;
    }
    default:
        eResult = STOCK_TICKER_RETURN_CODE_ERROR;
        break;
    }
    // Runs after every action, also a failed one, because a fill may have made the first quotes
    // that need ageing.
    vStartOrStopTimer(psObject);
    // New targets need values that earlier messages may have carried already. Forgetting the value
    // hashes makes the next copies of those messages count as new instead of as a mere touch of
    // known quotes.
    if (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS &&
        (psArgs->eAction == DSRL_ACTION_CREATE || psArgs->eAction == DSRL_ACTION_MODIFY))
    {
        vEmptyHashes(psObject, STOCK_TICKER_MSG_TYPE_STOCK_VALUE);
        vEmptyHashes(psObject, STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX);
    }
    return eResult;
}

void STOCKS_vStop(STOCKS_PRIVATE_STRUCT* psArea)
{
    // Also called by STOCKS_hStart for an object that was set up only in part, so each list and
    // handle below is checked before use. A null object means there is nothing to stop.
    STOCKS_SERVICE_STRUCT* psObject = psArea->psObject;
    if (psObject == nullptr || KRAO_bValid(psObject) != TRUE)
    {
        return;
    }
    // Copied out while the object exists; the lock scope that follows ends before the object is
    // destroyed, as unlocking touches the object.
    DATA_SERVICE_OBJECT hService = psObject->hService;
    {
        ObjectLock oLock(psObject);
        if (psObject->hSql != nullptr)
        {
            if (psObject->bTransaction == 0 && SQL_bStartTransaction(psObject->hSql) == TRUE)
            {
                psObject->bTransaction = 1;
            }
            (void)STOCKS_eWriteProvider(psObject);
            void* pvData = nullptr;
            for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hCache, &pvData);
                 hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
            {
                auto* psRecord = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData);
                // Changes received since the last commit are saved, but only names: values are not
                // kept in the database. No list is told, as the lists are about to lose their
                // descriptors.
                if ((psRecord->un8Flags & kFlagSymbol) != 0 &&
                    (psRecord->eState == kQuoteUpdateRow || psRecord->eState == kQuoteInsertRow))
                {
                    (void)STOCKS_eWriteSymbol(psObject, psRecord);
                }
            }
            vWriteHashCache(psObject);
            if (psObject->bTransaction != 0)
            {
                (void)SQL_bEndTransaction(psObject->hSql);
                psObject->bTransaction = 0;
            }
            for (sqlite3_stmt*& rpsStatement : psObject->apsStatements)
            {
                // SQLite connections can only close completely once their statements are
                // finalised, so the prepared ones go first.
                SQL_vFinalizeStatement(psObject->hSql, rpsStatement);
                rpsStatement = nullptr;
            }
            SQL_vClose(psObject->hSql);
            psObject->hSql = nullptr;
        }
        if (psObject->pacPath != nullptr)
        {
            KRAO_vDestroy(psObject->pacPath);
            psObject->pacPath = nullptr;
        }
        (void)DATA_bStopTimer(psObject->psTimer);
        psObject->psTimer = nullptr;

        void* pvData = nullptr;
        if (psObject->hDescriptors != nullptr)
        {
            while (OSAL_hLinkedListFirst(psObject->hDescriptors, &pvData) != nullptr)
            {
                auto* psDesc = static_cast<STOCKS_LIST_DESC_STRUCT*>(pvData);
                (void)DSRL_bSetEntryRemovedCallback(psDesc->hList, nullptr, nullptr);
                // Unlinks the descriptor from hDescriptors, which is what moves this loop forward.
                // The result list itself is not destroyed here.
                vFreeListArea(psObject, psDesc);
            }
        }
        // These lists only refer to records and items that others own. They are emptied before the
        // owners, the hash lists and the pool, free the data, so no element points at freed
        // memory.
        for (OSAL_LL_OBJECT hList :
             {psObject->hCache, psObject->hQuotes, psObject->hMonitor, psObject->hHashCache})
        {
            if (hList != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
            }
        }
        for (uint32_t eType = 0; eType < kTypes; ++eType)
        {
            if (psObject->ahHashes[eType] != nullptr)
            {
                vEmptyHashes(psObject, eType);
            }
        }
        if (psObject->hPool != nullptr)
        {
            while (OSAL_hLinkedListFirst(psObject->hPool, &pvData) != nullptr)
            {
                auto* psRecord = static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData);
                (void)OSAL_eLinkedListRemove(psRecord->hPoolEntry);
                psRecord->eState = kQuoteDestroyed;
                // The record is part of the quote's extra area and ends with this call, so its
                // pool element is removed and its state set beforehand.
                STOCK_MSG_vDestroy(psRecord->hQuote);
            }
        }
        for (OSAL_LL_OBJECT* phList :
             {&psObject->hDescriptors, &psObject->hQuotes, &psObject->hPool, &psObject->hMonitor,
              &psObject->hCache, &psObject->hHashCache, &psObject->ahHashes[0], &psObject->ahHashes[1],
              &psObject->ahHashes[2], &psObject->ahHashes[3]})
        {
            if (*phList != nullptr)
            {
                (void)OSAL_eLinkedListDelete(*phList);
                *phList = nullptr;
            }
        }
        if (psObject->hProviderText != nullptr)
        {
            STRING_vDestroy(psObject->hProviderText);
            psObject->hProviderText = nullptr;
        }
        psObject->eProviderState = kPendingStopped;
        if (psObject->hKey != nullptr)
        {
            STOCK_MSG_vDestroy(psObject->hKey);
            psObject->hKey = nullptr;
        }
        DATA_vFreeServiceOptions(&psObject->sOptions);
    }
    // Cleared before the object goes, so that psObjectOf gives null from now on and a second stop
    // returns at once.
    psArea->psObject = nullptr;
    DATA_vDestroyDsrlSupport(hService, psObject);
}

BOOLEAN bReadyHandler(void* pvService)
{
    return STOCKS_bOnReady(pvService);
}

BOOLEAN bStoppedHandler(void*)
{
    return DATA_bTrue();
}

BOOLEAN bErrorHandler(void* pvService)
{
    return STOCKS_bOnError(pvService);
}

constexpr DATA_STATE_HANDLERS_STRUCT ksHandlers = {bReadyHandler, bStoppedHandler, bErrorHandler};

bool bCreateLists(STOCKS_SERVICE_STRUCT* psObject)
{
    // The chain stops at the first failure and leaves the remaining handles as they were. Nothing
    // is undone here: STOCKS_hStart calls STOCKS_vStop, which deletes the lists that were made.
    bool bMade =
        OSAL_eLinkedListCreate(&psObject->hQuotes, "StocksService:MsgList", n16ByIndex,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_BINARY_SEARCH) == OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psObject->hPool, "StocksService:MsgPoolList", nullptr,
                               OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psObject->hCache, "StocksService:MsgCacheLst", n16ByAddress,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS;
    for (uint32_t eType = 0; eType < kTypes && bMade; ++eType)
    {
        // The items of these lists come from OSAL_pvLinkedListMemoryAllocate, as the embedded
        // option goes with that allocation, and are freed with its counterpart. Sorting by id
        // keeps the oldest message first.
        bMade =
            OSAL_eLinkedListCreate(&psObject->ahHashes[eType], "StocksService:HashList", n16ById,
                                   OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_EMBEDDED |
                                       OSAL_LL_OPTION_BINARY_SEARCH) == OSAL_SUCCESS;
    }
    return bMade &&
           OSAL_eLinkedListCreate(&psObject->hHashCache, "StocksService:HashChacheList", n16ByAddress,
                                  OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
           OSAL_eLinkedListCreate(&psObject->hDescriptors, "StocksService: DSRLList", nullptr,
                                  OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
           OSAL_eLinkedListCreate(&psObject->hMonitor, "StocksService:TrgMntrList", n16ByAddress,
                                  OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
           STOCK_MSG_eCreateDummy(&psObject->hKey, psObject) == STOCK_TICKER_RETURN_CODE_SUCCESS;
}

} // namespace

// =============================================================================================
// The table's operations
// =============================================================================================

BOOLEAN STOCKS_bOnReady(DATA_SERVICE_OBJECT hService)
{
    STOCKS_PRIVATE_STRUCT* psArea = psPrivate(hService);
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psArea == nullptr || psObject == nullptr)
    {
        return FALSE;
    }
    ObjectLock oLock(psObject);
    if (!oLock.bLocked())
    {
        return FALSE;
    }
    if (psObject->psTimer == nullptr)
    {
        psObject->psTimer = DATA_hCreateTimedEvent(hService, nullptr);
        if (psObject->psTimer == nullptr)
        {
            (void)DATA_bReportError(hService, kReportedError);
            return FALSE;
        }
    }
    // The service can become ready more than once; the database, the hashes and the protocol are
    // set up the first time only.
    if (psObject->bInitialised != 0)
    {
        return TRUE;
    }
    if (psObject->hSql == nullptr)
    {
        if (DATABASEUTILITY_bBuildDBFilePath(psObject->sOptions.pacRefDbPath, STOCKS_DB_DIRECTORY,
                                             STOCKS_DB_FILE, &psObject->pacPath) != TRUE)
        {
            (void)DATA_bReportError(hService, kReportedError);
            return FALSE;
        }
        DATABASEUTILITY_RESULT_ENUM eOpened = DATABASEUTILITY_RESULT_OK;
        // bCheckDatabase runs as part of the open, so a file with another version is not used. The
        // path stays in pacPath until the stop.
        psObject->hSql =
            DATABASEUTILITY_hOpenChecked(psObject->pacPath, bCheckDatabase, nullptr, &eOpened, 0);
        if (psObject->hSql == nullptr)
        {
            (void)DATA_bReportError(hService, eOpened != DATABASEUTILITY_RESULT_OK
                                                  ? static_cast<uint32_t>(eOpened)
                                                  : kReportedError);
            return FALSE;
        }
        for (uint32_t un32I = 0; un32I < kStatements; ++un32I)
        {
            psObject->apsStatements[un32I] = SQL_hPrepareStatement(psObject->hSql, kapacStatements[un32I]);
            if (psObject->apsStatements[un32I] == nullptr)
            {
                // The open itself succeeded (its code is 0), and 0 reports no error at all.
                (void)DATA_bReportError(hService, kReportedError);
                return FALSE;
            }
        }
        if (!bReadDataVersion(psObject))
        {
            // An unreadable version does not keep the service from starting; it counts as 0 until
            // the first commit that raises it reads it back.
            psObject->un32DataVersion = 0;
        }
        HashLoad sLoad = {psObject, true, false};
        if (SQL_bQuery(psObject->hSql, kSelectHashes, bHashRow, &sLoad) != TRUE || !sLoad.bLastAccepted ||
            sLoad.bFailed)
        {
            return FALSE;
        }
        if (SQL_bQuery(psObject->hSql, kSelectProvider, bProviderRow, psObject) != TRUE)
        {
            return FALSE;
        }
    }
    if (psArea->hProtocol == nullptr)
    {
        psArea->hProtocol = ST_PROTO_hCreate(hService, DATA_hManager(hService));
        if (psArea->hProtocol == nullptr)
        {
            return FALSE;
        }
    }
    // Set last, so it stands for a loaded database and an existing protocol. Timer events before
    // this point are ignored in STOCKS_vEventCallback.
    psObject->bInitialised = 1;
    return TRUE;
}

BOOLEAN STOCKS_bOnError(DATA_SERVICE_OBJECT hService)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psObject != nullptr)
    {
        ObjectLock oLock(psObject);
        (void)DATA_bStopTimer(psObject->psTimer);
    }
    return TRUE;
}

KRA_RETURN_CODE_ENUM STOCKS_eCheckReady(DATA_SERVICE_OBJECT hService)
{
    return psObjectOf(hService) != nullptr ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_INVALID_INPUT;
}

uint32_t STOCKS_eMessageDone(DATA_SERVICE_OBJECT hService)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psObject == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    ObjectLock oLock(psObject);
    if (!oLock.bLocked())
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    // Closes a message whose items were passed in through STOCKS_eApplyItem; until this call their
    // changes wait in the cache. The timer is adjusted afterwards, because the commit can release
    // the last quote.
    const uint32_t eResult = STOCKS_eCommit(psObject);
    vStartOrStopTimer(psObject);
    return eResult;
}

uint32_t STOCKS_eApplyItem(DATA_SERVICE_OBJECT hService, STOCKS_ITEM_STRUCT* psItem)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psObject == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    if (psItem == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    ObjectLock oLock(psObject);
    // Without a database there is nowhere to look up or store a symbol. The answer is "bad state",
    // which the payload handler does not report as a service error.
    if (!oLock.bLocked() || psObject->hSql == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_STATE;
    }
    switch (psItem->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        return eApplySymbol(psObject, &psItem->uBody.sSymbol);
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE:
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX:
        // With no list open nobody shows values, so they are dropped without a search. Symbols and
        // the provider text are taken in regardless, as they go into the database.
        if (!bListsOpen(psObject))
        {
            return STOCK_TICKER_RETURN_CODE_SUCCESS;
        }
        return STOCKS_eApplyValue(psObject, nullptr, &psItem->uBody.sValue, true, psItem->bTouch != 0);
    case STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG:
        return eApplyProvider(psObject, &psItem->uBody.sProvider);
    case STOCK_TICKER_MSG_TYPE_MAX:
    case STOCK_TICKER_MSG_TYPE_INVALID:
        return STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE;
    default:
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
}

uint32_t STOCKS_eCheckHash(DATA_SERVICE_OBJECT hService, uint32_t eType, uint32_t un32Hash)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psObject == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    if (eType >= kTypes)
    {
        return STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE;
    }
    ObjectLock oLock(psObject);
    if (!oLock.bLocked())
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    OSAL_LL_OBJECT hList = psObject->ahHashes[eType];
    STOCKS_HASH_ITEM_STRUCT* psOldest = nullptr;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psItem = static_cast<STOCKS_HASH_ITEM_STRUCT*>(pvData);
        if (psItem->un32Hash == un32Hash)
        {
            // A repeated value message still proves that its quotes are current, so the caller is
            // asked to touch them. For the other types a repeat carries nothing new and can be
            // skipped.
            return eType == STOCK_TICKER_MSG_TYPE_STOCK_VALUE || eType == STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX
                       ? STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH
                       : STOCK_TICKER_RETURN_CODE_FALSE;
        }
        // The item with the lowest id is the longest remembered one and is the candidate for reuse
        // once the list is full.
        if (psOldest == nullptr || psItem->un32Id < psOldest->un32Id)
        {
            psOldest = psItem;
        }
    }
    ++psObject->un32LastHashId;
    STOCKS_HASH_ITEM_STRUCT* psItem = nullptr;
    if (un32Items(hList) < STOCKS_HASHES_PER_TYPE || psOldest == nullptr)
    {
        psItem = static_cast<STOCKS_HASH_ITEM_STRUCT*>(
            OSAL_pvLinkedListMemoryAllocate("StocksService:HashItm", sizeof(STOCKS_HASH_ITEM_STRUCT), TRUE));
        if (psItem == nullptr)
        {
            return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
        }
        psItem->un32PreviousId = psObject->un32LastHashId;
        psItem->eState = kPendingInsert;
    }
    else
    {
        // The item leaves the list before its id changes, since the list is sorted by id and an
        // element changed in place would stand in the wrong position.
        psItem = psOldest;
        (void)OSAL_eLinkedListRemove(psItem->hEntry);
        // A row not yet written is still to be inserted under the new id.
        if (psItem->eState != kPendingInsert)
        {
            // Remembers which row to overwrite. A stored item with id 5 that is reused while the
            // counter reaches 10 becomes "set id=10" with "where id=5", so the table does not grow
            // with each message.
            psItem->un32PreviousId = psItem->un32Id;
            psItem->eState = kPendingUpdate;
        }
    }
    psItem->hEntry = nullptr;
    psItem->un32Id = psObject->un32LastHashId;
    psItem->eType = eType;
    psItem->un32Hash = un32Hash;
    // An item that could not be added has no owner any more. A reused one may still wait in the
    // write cache, so it is taken out there before it is freed.
    if (OSAL_eLinkedListAdd(hList, &psItem->hEntry, psItem) != OSAL_SUCCESS)
    {
        (void)bRemoveData(psObject->hHashCache, psItem);
        OSAL_vLinkedListMemoryFree(psItem);
        return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
    }
    (void)bAddOnce(psObject->hHashCache, psItem);
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

uint32_t STOCKS_eCheckMessage(DATA_SERVICE_OBJECT hService, uint32_t eType,
                              const STOCKS_MSG_HEADER_STRUCT* psHeader)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    if (psObject == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    // Filters value messages alone; symbols and provider texts are wanted whether or not a list is
    // open.
    if (eType != STOCK_TICKER_MSG_TYPE_STOCK_VALUE && eType != STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    ObjectLock oLock(psObject);
    if (!oLock.bLocked() || !bListsOpen(psObject))
    {
        return STOCK_TICKER_RETURN_CODE_FALSE;
    }
    // For this type the header's index range is not examined; an open list is reason enough to
    // parse the message.
    if (eType == STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (psHeader == nullptr || psHeader->un16Count == 0)
    {
        return STOCK_TICKER_RETURN_CODE_FALSE;
    }
    const uint32_t un32First = psHeader->un16First;
    // Count 0 was refused above, so the subtraction cannot fall below the first index. First 100
    // with count 10 covers 100 to 109. The sum has 32 bits: first 65530 with count 10 gives 65539
    // and does not wrap to a small index.
    const uint32_t un32Last = un32First + psHeader->un16Count - 1;
    void* pvLowest = nullptr;
    void* pvHighest = nullptr;
    if (OSAL_hLinkedListFirst(psObject->hQuotes, &pvLowest) == nullptr ||
        OSAL_hLinkedListLast(psObject->hQuotes, &pvHighest) == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_FALSE;
    }
    // The quote list is sorted by index, so its first and last records give the range in use, and
    // a message wholly outside it is turned away without a walk.
    const uint32_t un32Lowest =
        STOCK_MSG_un16Index(static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvLowest)->hQuote);
    const uint32_t un32Highest =
        STOCK_MSG_un16Index(static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvHighest)->hQuote);
    if (un32Last < un32Lowest || un32First > un32Highest)
    {
        return STOCK_TICKER_RETURN_CODE_FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psObject->hQuotes, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const uint32_t un32Index =
            STOCK_MSG_un16Index(static_cast<STOCKS_QUOTE_RECORD_STRUCT*>(pvData)->hQuote);
        // Overlapping ranges are not proof enough, as the quotes may leave gaps: with quotes 5 and
        // 200, a message for 100 to 109 lies between them and matches none.
        if (un32Index >= un32First && un32Index <= un32Last)
        {
            return STOCK_TICKER_RETURN_CODE_SUCCESS;
        }
    }
    return STOCK_TICKER_RETURN_CODE_FALSE;
}

const char* STOCKS_pacReturnCodeText(uint32_t eCode)
{
    // The position is the code, so the order has to follow the values of the enumeration: 0 is
    // success, 17 is the memory error. A code past the end gives "UNKNOWN" instead of reading
    // beyond the table.
    static constexpr const char* kapacTexts[] = {
        "STOCK_TICKER_RETURN_CODE_SUCCESS",
        "STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE",
        "STOCK_TICKER_RETURN_CODE_NEED_TO_UPDATE",
        "STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH",
        "STOCK_TICKER_RETURN_CODE_FALSE",
        "STOCK_TICKER_RETURN_CODE_BAD_INPUT",
        "STOCK_TICKER_RETURN_CODE_BAD_STATE",
        "STOCK_TICKER_RETURN_CODE_BAD_SYNC_SEQ",
        "STOCK_TICKER_RETURN_CODE_BAD_DATA",
        "STOCK_TICKER_RETURN_CODE_BAD_ZQAPP_HDR",
        "STOCK_TICKER_RETURN_CODE_NOT_OWNER",
        "STOCK_TICKER_RETURN_CODE_NOT_UNIQUE",
        "STOCK_TICKER_RETURN_CODE_NOT_ENOUGH_BUFFER",
        "STOCK_TICKER_RETURN_CODE_NOT_SUPPORTED",
        "STOCK_TICKER_RETURN_CODE_NOT_KNOWN_HANDLE",
        "STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE",
        "STOCK_TICKER_RETURN_CODE_IO_ERROR",
        "STOCK_TICKER_RETURN_CODE_MEMORY_ERROR",
        "STOCK_TICKER_RETURN_CODE_DB_ERROR",
        "STOCK_TICKER_RETURN_CODE_ERROR",
    };
    return eCode < sizeof(kapacTexts) / sizeof(kapacTexts[0]) ? kapacTexts[eCode] : "UNKNOWN";
}

const char* STOCKS_pacMsgTypeText(uint32_t eType)
{
    static constexpr const char* kapacTexts[] = {
        "STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL",
        "STOCK_TICKER_MSG_TYPE_STOCK_VALUE",
        "STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX",
        "STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG",
        "STOCK_TICKER_MSG_TYPE_MAX",
        "STOCK_TICKER_MSG_TYPE_INVALID",
    };
    return eType < sizeof(kapacTexts) / sizeof(kapacTexts[0]) ? kapacTexts[eType] : "";
}

void STOCKS_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void*)
{
    DATA_SERVICE_OBJECT hService = DATA_hService(psManager);
    STOCKS_PRIVATE_STRUCT* psArea = psPrivate(hService);
    if (psArea == nullptr)
    {
        return;
    }
    uint32_t un32Raise = 0;
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
    {
        const auto* psChange = static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData);
        if (psChange == nullptr || DATA_bHandleStateChange(hService, psChange, &ksHandlers, hService) != TRUE)
        {
            break;
        }
        if (psChange->un32New == DATA_STATE_STOPPED)
        {
            {
                // Waits for a task still inside the object (an application call) to leave it.
                ObjectLock oWait(psArea->psObject);
            }
            STOCKS_vStop(psArea);
            // The protocol goes after the object, under the service lock, and its handle is
            // cleared so that nothing uses it later.
            if (psArea->hProtocol != nullptr && DATA_bLock(hService) == TRUE)
            {
                ST_PROTO_vDestroy(psArea->hProtocol);
                psArea->hProtocol = nullptr;
                DATA_vUnlock(hService);
            }
            // The application hears of the stop while its notification still exists. After the
            // destroy below, the function must return here, because the common vRaise at the end
            // would use sNotify again.
            vRaise(psArea, STOCKS_APP_EVENT_STATE);
            (void)KRAU_un32SuppressEvents(&psArea->sNotify, STOCKS_APP_EVENTS_INITIAL);
            KRAU_vDestroy(&psArea->sNotify);
            return;
        }
        un32Raise = STOCKS_APP_EVENT_STATE;
        break;
    }
    case DATA_EVENT_PAYLOAD:
    {
        auto hPayload = static_cast<OSAL_BUFFER_OBJECT>(pvData);
        STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
        // Starts as an error, so a service object that is gone or cannot be locked is reported as
        // a failure and not taken for a handled payload.
        uint32_t eResult = STOCK_TICKER_RETURN_CODE_ERROR;
        {
            ObjectLock oLock(psObject);
            if (oLock.bLocked() && psArea->hProtocol != nullptr)
            {
                // The handle is passed by address, so the protocol can change it; the free after
                // the lock scope then works on what the handle holds at that point.
                eResult = ST_PROTO_eProcessPayload(psArea->hProtocol, &hPayload);
            }
            else if (oLock.bLocked())
            {
                // Not ready yet: nothing can be made of the unit.
                eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
            }
        }
        DATA_vFreePayload(hPayload);
        if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS && eResult != STOCK_TICKER_RETURN_CODE_BAD_STATE)
        {
            (void)DATA_bReportError(hService, kReportedError);
            un32Raise = STOCKS_APP_EVENT_STATE;
        }
        break;
    }
    case DATA_EVENT_TIMER:
    {
        STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
        ObjectLock oLock(psObject);
        if (oLock.bLocked() && psObject->bInitialised != 0)
        {
            vAge(psObject);
        }
        break;
    }
    case DATA_EVENT_DSRL:
    {
        auto* psArgs = static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData);
        if (psArgs == nullptr)
        {
            break;
        }
        STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
        uint32_t eResult = STOCK_TICKER_RETURN_CODE_ERROR;
        {
            ObjectLock oLock(psObject);
            if (oLock.bLocked())
            {
                eResult = eListEvent(psObject, psArgs);
            }
        }
        if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            // A destroy action leaves no list to mark. For the others the handle is checked first,
            // then the failure is made visible both on the list and as a service error.
            if (KRAO_bValid(psArgs->hList) == TRUE && psArgs->eAction != DSRL_ACTION_DESTROY)
            {
                DSRL_vSetState(psArgs->hList, DSRL_STATE_ERROR);
            }
            (void)DATA_bReportError(hService, kReportedError);
            un32Raise = STOCKS_APP_EVENT_STATE;
        }
        break;
    }
    default:
        break;
    }
    vRaise(psArea, un32Raise);
}

DATA_SERVICE_OBJECT STOCKS_hStart(const char* pacDeviceName, uint32_t un32EventMask, KRAU_CALLBACK tnCallback,
                                  void* pvUser, const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_REGISTRATION_STRUCT sRecord;
    if (DATA_hInitRegistration(&sRecord) == nullptr)
    {
        return nullptr;
    }
    sRecord.pacDeviceName = pacDeviceName;
    sRecord.pacServiceName = STOCKS_SERVICE_NAME;
    sRecord.un32PrivateSize = sizeof(STOCKS_PRIVATE_STRUCT);
    sRecord.tDsi = STOCKS_DSI;
    sRecord.un32AuBufferSize = STOCKS_AU_BUFFER_SIZE;
    sRecord.un32EventMask = STOCKS_EVENT_MASK;
    sRecord.vEventCallback = STOCKS_vEventCallback;
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    if (hService == nullptr)
    {
        return nullptr;
    }
    auto* psArea = static_cast<STOCKS_PRIVATE_STRUCT*>(hService);
    // Both pointers are cleared right after creation, because psObjectOf and STOCKS_vStop read
    // them and the start can still fail at any later step.
    psArea->hProtocol = nullptr;
    psArea->psObject = nullptr;
    (void)KRAU_bInitialize(&psArea->sNotify, hService, STOCKS_APP_EVENTS_INITIAL, un32EventMask, tnCallback,
                           pvUser);

    DATA_DSRL_CONFIG_STRUCT sConfig;
    (void)DATA_hInitDsrlConfig(&sConfig);
    sConfig.eListType = STOCKS_LIST_TYPE;
    sConfig.un32ImplSize = sizeof(STOCKS_SERVICE_STRUCT);
    sConfig.un32ListAreaSize = sizeof(STOCKS_LIST_DESC_STRUCT);
    sConfig.bFavorites = 1;
    // These two functions connect the favourites with the configuration: one makes a target from a
    // saved tag, the other finds or adds the tag for a target.
    sConfig.hTargetFromTag = STOCK_SYMBOL_hRestoreFromTag;
    sConfig.hTagForTarget = STOCK_SYMBOL_hSaveToTag;
    auto* psObject = static_cast<STOCKS_SERVICE_STRUCT*>(DATA_hCreateDsrlSupport(hService, &sConfig));
    bool bStarted = false;
    if (psObject != nullptr)
    {
        psArea->psObject = psObject;
        // Set from the start, so an application that asks before its first walk is told to read
        // the symbol table.
        psObject->bSymbolsChanged = 1;
        psObject->hService = hService;
        psObject->sKey = STOCKS_QUOTE_RECORD_STRUCT{};
        bStarted = bCreateLists(psObject) &&
                   DATA_bReadServiceOptions(DATA_OPTION_REF_DB_PATH, psOptions, &psObject->sOptions) == TRUE;
        // The key entry exists only after bCreateLists, hence this assignment follows it. It must
        // come before DATA_bStart, since psFindQuote compares through sKey.hQuote as soon as
        // events arrive.
        psObject->sKey.hQuote = psObject->hKey;
        bStarted = bStarted && DATA_bStart(hService) == TRUE;
    }
    if (!bStarted)
    {
        // Undoes the start in reverse: first the object with its lists and options, then the
        // notification, last the service that contains the private area used by both.
        STOCKS_vStop(psArea);
        KRAU_vDestroy(&psArea->sNotify);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

uint8_t STOCKS_bSymbolsChanged(DATA_SERVICE_OBJECT hService, uint32_t* pun32DataVersion)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    ObjectLock oLock(psObject);
    if (!oLock.bLocked())
    {
        return 0;
    }
    // The version may be left out by passing null. It is read under the same lock as the flag, so
    // the two belong to the same commit.
    if (pun32DataVersion != nullptr)
    {
        *pun32DataVersion = psObject->un32DataVersion;
    }
    return psObject->bSymbolsChanged;
}

namespace
{

// The application's walk over the symbol table.
struct SymbolWalk
{
    STOCKS_SYMBOL_ITERATOR tnFunction; // the application's function
    void* pvUser;                      // its value
};

BOOLEAN bSymbolRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvWalk)
{
    auto* psWalk = static_cast<SymbolWalk*>(pvWalk);
    // A row without a text name is skipped and the walk goes on. Otherwise the application's
    // return value decides whether more rows follow.
    if (un32Columns != 2 || psColumns[1].eType != SQL_COLUMN_TEXT)
    {
        return TRUE;
    }
    return psWalk->tnFunction(psWalk->pvUser, psColumns[1].uValue.pacText, psWalk->pvUser);
}

} // namespace

KRA_RETURN_CODE_ENUM STOCKS_eIterateSymbols(DATA_SERVICE_OBJECT hService, STOCKS_SYMBOL_ITERATOR tnFunction,
                                            void* pvUser)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    // Every use of the connection, this one on the application's task, runs under the object lock.
    ObjectLock oLock(psObject);
    if (!oLock.bLocked() || psObject->hSql == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    SymbolWalk sWalk = {tnFunction, pvUser};
    // The application's function is called for each row inside this query, with the object lock
    // held. It should be quick, as commits and list changes wait until the walk is over.
    if (SQL_bQuery(psObject->hSql, kSelectSymbols, bSymbolRow, &sWalk) != TRUE)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Cleared only after a query that succeeded, so a failed walk leaves the symbols marked as
    // changed. No commit can slip in between, because the lock is still held.
    psObject->bSymbolsChanged = 0;
    return KRA_RETURN_CODE_SUCCESS;
}

STRING_OBJECT STOCKS_hProviderText(DATA_SERVICE_OBJECT hService)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    ObjectLock oLock(psObject);
    // The STRING remains the service's own: the caller must not destroy it, and eApplyProvider
    // replaces it when a text with a new sequence number arrives. Null means no text or no usable
    // service.
    return oLock.bLocked() ? psObject->hProviderText : nullptr;
}

void STOCKS_vSetUptimeSource(STOCKS_UPTIME_SOURCE tnSource)
{
    // Null switches back to the system uptime. The atomic store lets this be called without the
    // object lock; the next un32Now uses the new source.
    gtnUptime.store(tnSource);
}

DATA_TIMED_EVENT_STRUCT* STOCKS_psTimedEvent(DATA_SERVICE_OBJECT hService)
{
    STOCKS_SERVICE_STRUCT* psObject = psObjectOf(hService);
    ObjectLock oLock(psObject);
    return oLock.bLocked() ? psObject->psTimer : nullptr;
}

// The initialisers are matched to the table by position, so their order must follow the
// structure's fields. Stopped handling, removal, state and error code come from the common data
// layer and need no code here.
const STOCKS_SERVICE_INTERFACE_STRUCT STOCKS = {STOCKS_bOnReady,
                                                DATA_bTrue,
                                                STOCKS_bOnError,
                                                STOCKS_eCheckReady,
                                                STOCKS_eMessageDone,
                                                STOCKS_eApplyItem,
                                                STOCKS_eCheckHash,
                                                STOCKS_eCheckMessage,
                                                STOCKS_pacReturnCodeText,
                                                STOCKS_pacMsgTypeText,
                                                STOCKS_hStart,
                                                DATA_bRemoveService,
                                                DATA_eServiceState,
                                                DATA_eServiceErrorCode,
                                                STOCKS_bSymbolsChanged,
                                                STOCKS_eIterateSymbols,
                                                STOCKS_hProviderText};
