/*
 * Collects broadcast files for the data services and feeds each finished file to its service's
 * update callback in steps. Every client has a record and a task: RFDINT_bPutPayload queues
 * messages, a timer queues polls, and vHandle runs both on the client task along with the update
 * steps. Rows in the database let an update that was cut short resume when the client is next
 * created. Receiver, database and connections list are shared and counted, opened by the first
 * holder and closed by the last. Once an update has begun the client collects nothing more, so a
 * further file needs a new client.
 */
#include "dataservices/rfdint/rfdint.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/kra_task.h"
#include "data/dbutil.h"
#include "data/rfd/rfd_collector.h"
#include "data/rfd/rfd_consumer.h"
#include "data/rfd/rfd_records.h"
#include "data/rfd/rfd_storage.h"
#include "data/sql.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"

namespace
{

// The position is the client index, which also serves as clientId in the database and as the index
// of the receiver's collector and consumer. Reordering the names would join a service to another
// one's stored rows and files.
constexpr const char* kapacNames[RFDINT_CLIENTS] = {"Fuel",       "Movies",   "TabWeather", "RoadCamSTU",
                                                    "RoadCamLTU", "WSAlerts", "EV",         "Maps1"};
constexpr char kacSharedName[] = "RFDInt";
constexpr char kacConnectionsName[] = "RFDInt: MFM Connections";
constexpr char kacContextName[] = "RFDInt:EventArg";
constexpr char kacWorkDirName[] = "RFDInt: WorkingDir";
constexpr char kacMessageName[] = "RFDInt:MessageBuffer";
constexpr char kacDbSubDirectory[] = "rfd";
constexpr char kacDbFile[] = "rfdint.db";
constexpr size_t kNameBytes = 64;
constexpr uint32_t kun32UpdateIdle = RFDINT_UPDATE_STATE_END; // update state without an update
constexpr int32_t kn32NoProgress = -1;
constexpr uint32_t kun32Year2000 = 100; // years since 1900
constexpr uint32_t kun32NoMemory = 27;  // the consumer's "no memory": no retry is recorded for it

// The state shared by every client: the receiver, "rfdint.db" and the connections list.
typedef struct
{
    RFD_RECEIVER_HANDLE hReceiver; // the process's receiver (threaded)
    uint32_t un32Clients;          // clients counted in
    SQL_OBJECT hSql;               // "rfdint.db"
    OSAL_LL_OBJECT hConnections;   // "RFDInt: MFM Connections": the arrays of attached consumers
} RFDINT_SHARED_STRUCT;

// Declared ahead because the update context and the client record point at each other.
struct RFDINT_CLIENT_STRUCT;

// What an update works on ("RFDInt:EventArg").
typedef struct
{
    RFDINT_CLIENT_STRUCT* psClient; // the client
    RFDINT_UPDATE_CALLBACK eUpdate; // the service's update callback
    void* pvArg;                    // the service's argument
    uint8_t un8Index;               // client index
    char acFile[RFD_PATH_BYTES];    // the file being applied ("" none)
    uint16_t un16FileVersion;       // its target version
    int32_t n32ProgressIndex;       // the position the service saved (-1 none)
    uint8_t un8Attempts;            // failed updates of this file
    char* pacWorkDir;               // "RFDInt: WorkingDir": the client's working directory
    OSAL_FILE_OBJECT hFile;         // the open file
    uint32_t un32State;             // 0 start, 1 continue, 2 idle
    uint32_t un32VersionWidth;      // bits of the service's version
} RFDINT_UPDATE_CONTEXT_STRUCT;

// A client ("RFDInt:%s"); its task owns it.
struct RFDINT_CLIENT_STRUCT
{
    uint8_t un8Index;                         // 0..7
    char acName[kNameBytes];                  // "RFDInt:%s"
    char acTimerName[kNameBytes];             // "RFDInt:PollTimer:%s"
    uint8_t* pun8Message;                     // RFDINT_MESSAGE_BUFFER_BYTES
    RFD_COLLECTOR_HANDLE hCollector;          // the receiver client of the same index
    RFD_CONSUMER_HANDLE hConsumer;            // its consumer
    RFD_MESSAGE_CONFIG_STRUCT sConfig;        // its message parameters
    // Set at creation and not changed afterwards, so the decision on a file set compares against
    // the version the service had when it made the client.
    uint16_t un16Version;                     // the service's current version
    // Written by the decision callback from a metadata message and again from the file set's name
    // when a file is transferred; the Progress row takes its version from here.
    uint16_t un16Target;                      // target version of the file set being collected
    uint8_t un8Retry;                         // RFDRetry of the Clients row
    uint16_t un16RetryFileVer;                // RetryFileVer of the Clients row
    KRAE_EVENT_STRUCT* psPollEvent;           // the retained poll request
    OSAL_TIMER_OBJECT hTimer;                 // the poll timer
    KRA_TASK_OBJECT hTask;                    // the client task
    KRAE_OBJECT hHandler;                     // its event handler
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext;  // the update context
    std::atomic<uint8_t> un8Collecting;       // messages are passed to the receiver
    // Holds from one metadata message to the next, because the messages between them carry no
    // file-set name of their own to decide on.
    uint32_t eLastDecision;                   // decision on the last metadata (RFDINT_DECISION_ENUM)
    std::atomic<uint8_t> un8Stopping;         // the client is being stopped
    std::atomic<uint8_t> un8Running;          // the task serves requests
    RFDINT_FILE_SET_DECISION eDecision;       // the file-set decision
    RFDINT_BASE_VERSION_MISSING vBaseMissing; // the base-version-missing notice (may be null)
    uint8_t un8Counted;                       // counted in the shared state
    // Cleared by vPoll before a transfer and read after it, to tell a file whose row is stored
    // from one that could not be resumed.
    uint8_t un8TransferOk;                    // the last transfer callback stored its row
};

// The payload of event 52.
typedef struct
{
    uint32_t un32SubCode;        // RFDINT_REQUEST_ENUM
    uint32_t un32Argument;       // unused (the buffer travels in hPayload on this host)
    OSAL_BUFFER_OBJECT hPayload; // RFDINT_REQUEST_MESSAGE: the message
} RFDINT_REQUEST_STRUCT;
// The request is written straight into the event's own payload space by bPost and vStart, so it
// has to fit there.
static_assert(KRAE_PAYLOAD_FITS<RFDINT_REQUEST_STRUCT>);

// Null while nobody holds the shared state. psOpenShared stores the pointer after everything in it
// is open, so a reader finds either null or a complete state.
std::atomic<RFDINT_SHARED_STRUCT*> gpsShared{nullptr};
std::atomic<uint32_t> gun32PollMs{RFDINT_POLL_PERIOD_MS};

// The shared object's lock for a scope.
class SHARED_LOCK
{
  public:
    // A null state or a failed lock gives an object that holds nothing. Users must test bHeld()
    // before they touch the state; the destructor unlocks in the first case alone, when the lock
    // was really taken.
    explicit SHARED_LOCK(RFDINT_SHARED_STRUCT* psShared)
        : m_psShared(psShared),
          m_bHeld(psShared != nullptr && KRAO_bLock(psShared, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~SHARED_LOCK()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_psShared);
        }
    }
    // A copy would unlock the same object a second time when it went out of scope.
    SHARED_LOCK(const SHARED_LOCK&) = delete;
    SHARED_LOCK& operator=(const SHARED_LOCK&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    RFDINT_SHARED_STRUCT* m_psShared;
    bool m_bHeld;
};

// Runs one formatted statement under the shared lock, in a transaction when asked.
bool bExecute(bool bTransaction, const char* pacFormat, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, then runs the text while the shared lock is held. It returns false
// when the text does not fit, when no shared state is open or when the database refuses. The
// arguments here are numbers; text such as a file path goes through bound parameters in
// RFDINT_bFileTransferred instead.
bool bExecute(bool bTransaction, const char* pacFormat, ...)
{
    char acSql[256];
    va_list tArgs;
    va_start(tArgs, pacFormat);
    const int iLength = std::vsnprintf(acSql, sizeof acSql, pacFormat, tArgs);
    va_end(tArgs);
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    SHARED_LOCK sLock(psShared);
    // vsnprintf returns the length it wanted, so a result of 256 or more means the text was cut. A
    // cut statement could lose its where clause and change every row, so it is not run.
    if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof acSql || !sLock.bHeld())
    {
        return false;
    }
    if (!bTransaction)
    {
        return SQL_bExecuteCommand(psShared->hSql, acSql) == TRUE;
    }
    if (SQL_bStartTransaction(psShared->hSql) != TRUE)
    {
        return false;
    }
    // The transaction is ended even when the statement failed, otherwise it would stay open on the
    // shared connection. Success needs both the statement and the end.
    const bool bRan = SQL_bExecuteCommand(psShared->hSql, acSql) == TRUE;
    return SQL_bEndTransaction(psShared->hSql) == TRUE && bRan;
}

// ---------------------------------------------------------------------------------------------
// "rfdint.db"
// ---------------------------------------------------------------------------------------------

BOOLEAN bCreateDb(SQL_OBJECT hSql, void*)
{
    char acInsert[64];
    (void)std::snprintf(acInsert, sizeof acInsert, "insert into Version values(%d);",
                        static_cast<int>(RFDINT_DB_VERSION));
    if (SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    // Column order matters: bProgressRow and bClientsRow read the results of "select *" by
    // position. The primary key on clientId is what lets "insert or replace" and "insert or
    // ignore" keep one row per client.
    const bool bMade =
        SQL_bExecuteCommand(hSql,
                            "create table Clients( clientId int, RFDRetry int, RetryFileVer int, primary "
                            "key (clientId));") == TRUE &&
        SQL_bExecuteCommand(hSql,
                            "create table Progress( clientId int, RFDFile varchar, RFDFileVersion int, "
                            "progressIndex int, numIntAttempts int, primary key (clientId));") == TRUE &&
        SQL_bExecuteCommand(hSql, "create table Version ( version int   ); ") == TRUE &&
        SQL_bExecuteCommand(hSql, acInsert) == TRUE;
    return SQL_bEndTransaction(hSql) == TRUE && bMade ? TRUE : FALSE;
}

// Accepts a single integer column holding RFDINT_DB_VERSION; any other shape or value marks the
// database as unusable.
BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvOk)
{
    *static_cast<bool*>(pvOk) = un32Columns == 1 && psColumns[0].eType == SQL_COLUMN_INTEGER &&
                                psColumns[0].n64Value == static_cast<int64_t>(RFDINT_DB_VERSION);
    return FALSE;
}

BOOLEAN bCheckDb(SQL_OBJECT hSql, void*)
{
    // Starts as false so that a Version table without a row fails the check, since bVersionRow is
    // then not called at all.
    bool bOk = false;
    return SQL_bQuery(hSql, "select * from Version;", bVersionRow, &bOk) == TRUE && bOk ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Shared state
// ---------------------------------------------------------------------------------------------

void vCloseShared(RFDINT_SHARED_STRUCT* psShared)
{
    if (psShared->hReceiver != nullptr)
    {
        (void)RFD_StopReceiver(psShared->hReceiver);
        (void)RFD_DeleteReceiver(psShared->hReceiver);
        psShared->hReceiver = nullptr;
    }
    SQL_vClose(psShared->hSql);
    psShared->hSql = nullptr;
    if (psShared->hConnections != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psShared->hConnections);
        psShared->hConnections = nullptr;
    }
}

// Succeeds when the directory is already there, so a repeated start is not an error.
bool bMakeDirectory(const char* pacPath)
{
    return RFD_IsDirectory(pacPath) == TRUE || RFD_CreateDirectory(pacPath) == 0;
}

// Opens the parts in order of need: the base directory, the receiver's roots, the receiver, then
// the database. On false it leaves what it has opened in psShared, and the caller must pass that
// to vCloseShared.
bool bOpenReceiverAndDb(RFDINT_SHARED_STRUCT* psShared)
{
    const char* pacData = KRA_pacDataPath();
    char acBase[RFD_PATH_BYTES];
    // The roots must be set before RFD_GetStorageRoot and RFD_GetConsumerRoot are asked for the
    // directories to create below. With a data path of "/d" the base directory is "/d/rfd".
    if (pacData == nullptr || RFD_FormatString(acBase, sizeof acBase, "%s/rfd", pacData) != RFD_STATUS_OK ||
        RFD_SetReceiverRoots(pacData) != RFD_STATUS_OK)
    {
        return false;
    }
    if (!bMakeDirectory(acBase) || !bMakeDirectory(RFD_GetStorageRoot()) ||
        !bMakeDirectory(RFD_GetConsumerRoot()))
    {
        return false;
    }
    if (RFD_CreateReceiver(&psShared->hReceiver) != RFD_STATUS_OK)
    {
        // vCloseShared stops and deletes any receiver that is not null, so a failed creation must
        // not leave a handle behind.
        psShared->hReceiver = nullptr;
        return false;
    }
    if (RFD_StartReceiver(psShared->hReceiver) != RFD_STATUS_OK)
    {
        // The created receiver stays in psShared here; vCloseShared deletes it.
        return false;
    }
    char* pacDb = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(nullptr, kacDbSubDirectory, kacDbFile, &pacDb) != TRUE)
    {
        return false;
    }
    psShared->hSql = DATABASEUTILITY_hOpenOrCreate(pacDb, bCreateDb, nullptr, bCheckDb, nullptr, nullptr);
    // The path is a separate object handed over by the builder and is needed just for the opening,
    // whether that succeeds or not.
    KRAO_vDestroy(pacDb);
    return psShared->hSql != nullptr;
}

// The shared state, opened with the first client (under the singleton lock).
RFDINT_SHARED_STRUCT* psOpenShared()
{
    // Two first clients starting together would otherwise both see null and open two receivers and
    // two connections to the same database.
    if (KRA_bLock() != TRUE)
    {
        return nullptr;
    }
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    if (psShared == nullptr)
    {
        psShared = static_cast<RFDINT_SHARED_STRUCT*>(
            KRAO_hCreate(kacSharedName, sizeof(RFDINT_SHARED_STRUCT), nullptr, KRAO_OWN_LOCK));
        if (psShared != nullptr)
        {
            // The new object comes back locked by its creator. The lock is given back at once, and
            // the singleton lock keeps other openers out until the state is published.
            KRAO_vUnlock(psShared);
            if (OSAL_eLinkedListCreate(&psShared->hConnections, kacConnectionsName, nullptr, 0) !=
                OSAL_SUCCESS)
            {
                psShared->hConnections = nullptr;
            }
            if (psShared->hConnections == nullptr || !bOpenReceiverAndDb(psShared))
            {
                // Relies on fields that were not reached still being zero in the new object, so a
                // failure at any step can use the same cleanup. The null stored afterwards lets a
                // later client try again.
                vCloseShared(psShared);
                KRAO_vDestroy(psShared);
                psShared = nullptr;
            }
            gpsShared.store(psShared);
        }
    }
    KRA_vUnlock();
    return psShared;
}

// The shared state with one more holder counted, opened when it is not there; under the singleton
// lock, so that the last holder leaving cannot close it between the opening and the count.
RFDINT_SHARED_STRUCT* psJoinShared()
{
    if (KRA_bLock() != TRUE)
    {
        return nullptr;
    }
    // psOpenShared takes the singleton lock again while it is held here, so this lock has to allow
    // nesting on one thread. Callers that get a pointer back owe one vLeaveShared.
    RFDINT_SHARED_STRUCT* psShared = psOpenShared();
    bool bCounted = false;
    if (psShared != nullptr)
    {
        SHARED_LOCK sLock(psShared);
        if (sLock.bHeld())
        {
            ++psShared->un32Clients;
            bCounted = true;
        }
    }
    KRA_vUnlock();
    return bCounted ? psShared : nullptr;
}

// Takes a client out of the shared state; the last one closes it.
void vLeaveShared()
{
    // The leave goes ahead even if the singleton lock could not be taken, so the result is kept
    // and the lock is given back only if it was obtained.
    const BOOLEAN bLocked = KRA_bLock();
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    bool bLast = false;
    {
        // The inner scope ends the shared lock before the object may be destroyed below; otherwise
        // the destructor would unlock an object that no longer exists.
        SHARED_LOCK sLock(psShared);
        // The count is tested so that a leave without a join cannot wrap it from 0 to 4294967295,
        // which would keep the state open for good.
        if (sLock.bHeld() && psShared->un32Clients > 0)
        {
            bLast = --psShared->un32Clients == 0;
        }
    }
    if (bLast)
    {
        // Cleared first, so that calls loading the pointer from now on find no shared state
        // instead of one being closed.
        gpsShared.store(nullptr);
        vCloseShared(psShared);
        KRAO_vDestroy(psShared);
    }
    if (bLocked == TRUE)
    {
        KRA_vUnlock();
    }
}

// ---------------------------------------------------------------------------------------------
// Update context
// ---------------------------------------------------------------------------------------------

void vEndNotice(RFDINT_CLIENT_STRUCT* psClient)
{
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    if (psContext == nullptr || psContext->eUpdate == nullptr || psContext->pvArg == nullptr)
    {
        return;
    }
    const RFDINT_UPDATE_CALLBACK eUpdate = psContext->eUpdate;
    void* pvArg = psContext->pvArg;
    // Both are cleared before the call, so the notice goes out once even if several paths end the
    // same client. It also makes vUpdate ignore a request still queued, as the callback is then
    // null.
    psContext->eUpdate = nullptr;
    psContext->pvArg = nullptr;
    (void)eUpdate(psClient, RFDINT_UPDATE_STATE_END, nullptr, 0, 0, pvArg);
}

// Returns the context to "no update" and closes the file. The callback, the argument, the working
// directory and the version width are kept. At creation it runs on zeroed memory, where hFile is
// null and there is nothing to close.
void vResetContext(RFDINT_UPDATE_CONTEXT_STRUCT* psContext)
{
    if (psContext->hFile != nullptr)
    {
        (void)OSAL_iFclose(psContext->hFile);
        psContext->hFile = nullptr;
    }
    psContext->acFile[0] = '\0';
    psContext->un16FileVersion = 0;
    psContext->un8Attempts = 0;
    psContext->n32ProgressIndex = kn32NoProgress;
    psContext->un32State = kun32UpdateIdle;
}

void vEmptyWorkDir(RFDINT_CLIENT_STRUCT* psClient)
{
    // Links are removed as entries, never followed.
    (void)RFD_DeleteDirectoryContents(psClient->psContext->pacWorkDir, TRUE);
}

// The period is read at each arming, so a change through RFDINT_vSetPollPeriod takes effect from
// the next arming. vPoll arms the timer again after a poll that found nothing.
void vStartTimer(RFDINT_CLIENT_STRUCT* psClient)
{
    (void)OSAL_eTimerStartRelative(psClient->hTimer, gun32PollMs.load(), 0);
}

// Puts one request on the client's queue. On false the request was not delivered and the caller
// still owns hPayload; on true the buffer passes to vMessage, which frees it.
bool bPost(RFDINT_CLIENT_STRUCT* psClient, uint32_t un32SubCode, uint32_t un32Flags,
           OSAL_BUFFER_OBJECT hPayload)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(psClient->hHandler, KRAE_EVENT_TYPE_RFD_CLIENT_REQUEST, &pvPayload, un32Flags);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    auto* psRequest = static_cast<RFDINT_REQUEST_STRUCT*>(pvPayload);
    psRequest->un32SubCode = un32SubCode;
    psRequest->un32Argument = 0;
    psRequest->hPayload = hPayload;
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// Opens the file of the context and asks the task for the update. false: the file did not open
// or the request was not posted (the file is closed again).
bool bStartUpdate(RFDINT_CLIENT_STRUCT* psClient)
{
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    psContext->hFile = OSAL_hFopen(psContext->acFile, "rb");
    if (psContext->hFile == nullptr)
    {
        return false;
    }
    // A resumed file also begins with the start state. The service learns from the version and
    // progress index passed along whether it was partly applied before.
    psContext->un32State = RFDINT_UPDATE_STATE_START;
    if (!bPost(psClient, RFDINT_REQUEST_UPDATE, 0, nullptr))
    {
        (void)OSAL_iFclose(psContext->hFile);
        psContext->hFile = nullptr;
        return false;
    }
    return true;
}

// RFDFile is trusted only in the one form the interface writes: the working directory, "/",
// five digits and ".dat".
bool bCanonicalFile(const RFDINT_CLIENT_STRUCT* psClient, const char* pacFile)
{
    const char* pacDir = psClient->psContext->pacWorkDir;
    const size_t tDir = std::strlen(pacDir);
    // The length is compared first, so the later reads at tDir and beyond stay inside the string.
    if (pacFile == nullptr || std::strlen(pacFile) != tDir + 1 + RFD_CONSUMER_ITEM_NAME_CHARS ||
        std::strncmp(pacFile, pacDir, tDir) != 0 || pacFile[tDir] != '/')
    {
        return false;
    }
    const char* pacName = pacFile + tDir + 1;
    // The first five characters must form an item number, and the text from the sixth on must be
    // exactly the extension.
    return RFD_ConsumerItemId(pacName) >= 0 && std::strcmp(pacName + 5, RFD_CONSUMER_DAT) == 0;
}

// ---------------------------------------------------------------------------------------------
// Progress row
// ---------------------------------------------------------------------------------------------

struct PROGRESS_ROW
{
    RFDINT_CLIENT_STRUCT* psClient; // the client
    bool bFound;                    // a row of five columns was read
    bool bCanonical;                // its file is in the canonical form
};

// Copies the stored row into the update context. Version, index and attempts are copied even when
// the path is refused; vStart then resets the context, so they are not used.
BOOLEAN bProgressRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRow)
{
    auto* psRow = static_cast<PROGRESS_ROW*>(pvRow);
    if (un32Columns != 5)
    {
        return FALSE;
    }
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psRow->psClient->psContext;
    psRow->bFound = true;
    // A column that is not text becomes null, which bCanonicalFile refuses.
    const char* pacFile = psColumns[1].eType == SQL_COLUMN_TEXT ? psColumns[1].uValue.pacText : nullptr;
    psRow->bCanonical = bCanonicalFile(psRow->psClient, pacFile);
    if (psRow->bCanonical)
    {
        (void)RFD_FormatString(psContext->acFile, sizeof psContext->acFile, "%s", pacFile);
    }
    psContext->un16FileVersion = static_cast<uint16_t>(psColumns[2].n64Value);
    // Written with "%10u", so -1 comes back as 4294967295: the low 32 bits are the index.
    psContext->n32ProgressIndex = static_cast<int32_t>(static_cast<uint32_t>(psColumns[3].n64Value));
    psContext->un8Attempts = static_cast<uint8_t>(psColumns[4].n64Value);
    return FALSE;
}

struct CLIENTS_ROW
{
    bool bFound;      // a row of three columns was read
    uint8_t un8Retry; // RFDRetry
    uint16_t un16Ver; // RetryFileVer
};

BOOLEAN bClientsRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRow)
{
    auto* psRow = static_cast<CLIENTS_ROW*>(pvRow);
    // A row of another width leaves bFound false, and the client is then treated as having no
    // retry recorded.
    if (un32Columns == 3)
    {
        psRow->bFound = true;
        psRow->un8Retry = static_cast<uint8_t>(psColumns[1].n64Value);
        psRow->un16Ver = static_cast<uint16_t>(psColumns[2].n64Value);
    }
    return FALSE;
}

// Runs a query under the shared lock. A query that finds no row still succeeds and leaves pvRow as
// it was, so callers must set its starting values first.
bool bQuery(const char* pacSql, SQL_ROW_CALLBACK bRow, void* pvRow)
{
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    SHARED_LOCK sLock(psShared);
    return sLock.bHeld() && SQL_bQuery(psShared->hSql, pacSql, bRow, pvRow) == TRUE;
}

// The transfer callback: the file is in the working directory; its row is written before the
// service sees the file, so a cut from here on resumes the update.
struct PROGRESS_BIND
{
    int32_t n32ClientId; // clientId
    const char* pacFile; // RFDFile
    int32_t n32Version;  // RFDFileVersion
};

BOOLEAN bBindProgress(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t*,
                      SQL_PARAM_VALUE_UNION* puValue, void* pvBind)
{
    const auto* psBind = static_cast<const PROGRESS_BIND*>(pvBind);
    // The index counts the question marks from 0, in the order of the Progress columns: client,
    // file, version, progress index and attempts.
    switch (un32Index)
    {
    case 0:
        *peType = SQL_PARAM_INT;
        puValue->n32Value = psBind->n32ClientId;
        return TRUE;
    case 1:
        *peType = SQL_PARAM_TEXT;
        puValue->pacText = psBind->pacFile;
        return TRUE;
    case 2:
        *peType = SQL_PARAM_INT;
        puValue->n32Value = psBind->n32Version;
        return TRUE;
    case 3:
    // Progress index and attempts both start at 0 for a newly transferred file.
    case 4:
        *peType = SQL_PARAM_INT;
        puValue->n32Value = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

// Called by the receiver within RFD_ConsumerTransferNewFileExt. It names the file in the context,
// settles its version and stores the Progress row. vPoll reads the outcome from acFile and
// un8TransferOk, so both must be right on every way out.
BOOLEAN RFDINT_bFileTransferred(const char* pacPath, const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo,
                                void* pvClient)
{
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(pvClient);
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    psClient->un8TransferOk = 0;
    if (RFD_FormatString(psContext->acFile, sizeof psContext->acFile, "%s", pacPath) != RFD_STATUS_OK)
    {
        return FALSE;
    }
    // The file's own target version, from its file set's name by the mapping that accepted it: a
    // file the receiver finished before this life saw any metadata (a start after a power loss)
    // would otherwise go to the service as version 0, and a newer set's metadata seen meanwhile
    // would lend it the wrong one.
    uint16_t un16Named = 0;
    // A name the decision does not recognise leaves the target from the last metadata in place.
    // Any other answer, even that the set is not needed, supplies the version, since here the file
    // has already arrived.
    if (psInfo != nullptr && psInfo->acName[0] != '\0' &&
        psClient->eDecision(psClient, psInfo->acName, &un16Named, psContext->un32VersionWidth,
                            psContext->pvArg) != RFDINT_DECISION_NONE)
    {
        psClient->un16Target = un16Named;
    }
    psContext->un16FileVersion = psClient->un16Target;
    psContext->n32ProgressIndex = 0;
    psContext->un8Attempts = 0;
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    // The statements run directly on the connection, not through bExecute, because the Progress
    // and Clients rows have to change within one transaction.
    SHARED_LOCK sLock(psShared);
    if (!sLock.bHeld() || SQL_bStartTransaction(psShared->hSql) != TRUE)
    {
        return FALSE;
    }
    const PROGRESS_BIND sBind = {psClient->un8Index, psContext->acFile, psClient->un16Target};
    bool bOk =
        SQL_bExecuteBoundCommand(psShared->hSql, "insert or replace into Progress values(?, ?, ?, ?, ?);", 5,
                                 bBindProgress, const_cast<PROGRESS_BIND*>(&sBind)) == TRUE;
    // A new target version gets its own retry. With RetryFileVer 41 and target 42 the row becomes
    // RFDRetry 0, RetryFileVer 42. If 42 is collected again after failing, the versions match and
    // RFDRetry stays 1, which vUpdate uses to stop asking.
    if (bOk && psClient->un16Target != psClient->un16RetryFileVer)
    {
        char acSql[96];
        (void)std::snprintf(
            acSql, sizeof acSql, "update Clients set RFDRetry=0, RetryFileVer=%5u where clientId=%2u;",
            static_cast<unsigned>(psClient->un16Target), static_cast<unsigned>(psClient->un8Index));
        bOk = SQL_bExecuteCommand(psShared->hSql, acSql) == TRUE;
        if (bOk)
        {
            psClient->un8Retry = 0;
            psClient->un16RetryFileVer = psClient->un16Target;
        }
    }
    // Ended in either case so the transaction does not stay open, and a failed end counts as a
    // failed transfer.
    bOk = SQL_bEndTransaction(psShared->hSql) == TRUE && bOk;
    psClient->un8TransferOk = bOk ? 1 : 0;
    return bOk ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

void vAskNewCollection(RFDINT_CLIENT_STRUCT* psClient)
{
    if (bExecute(false, "update Clients set RFDRetry=%1u where clientId=%2u;", 1u,
                 static_cast<unsigned>(psClient->un8Index)))
    {
        (void)RFD_ConsumerResetFileCollectionRequest(psClient->hConsumer);
        psClient->un8Retry = 1;
    }
}

// First work of the client task. It either resumes the file named in the Progress row or starts
// polling for a new one; while a file is resumed, the timer is not started.
void vStart(RFDINT_CLIENT_STRUCT* psClient)
{
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    void* pvPayload = nullptr;
    // One retained event serves every poll, so a timer expiry has nothing to allocate. It must
    // exist before the timer starts, because the timer callback posts nothing without it.
    psClient->psPollEvent = KRAE_hAllocateEvent(psClient->hHandler, KRAE_EVENT_TYPE_RFD_CLIENT_REQUEST,
                                                &pvPayload, KRAE_ALLOC_FLAG_RETAINED);
    if (psClient->psPollEvent != nullptr && pvPayload != nullptr)
    {
        *static_cast<RFDINT_REQUEST_STRUCT*>(pvPayload) = {RFDINT_REQUEST_POLL, 0, nullptr};
    }
    // From here on RFDINT_bPutPayload accepts messages and RFDINT_vDestroyClient stops the client
    // through its queue.
    psClient->un8Running.store(1);
    char acSql[64];
    (void)std::snprintf(acSql, sizeof acSql, "select * from Progress where clientId=%2u;",
                        static_cast<unsigned>(psClient->un8Index));
    PROGRESS_ROW sRow = {psClient, false, false};
    const bool bRead = bQuery(acSql, bProgressRow, &sRow);
    // An unreadable row and a path of the wrong form are treated alike: the row, the files and the
    // loaded values all go, and the client starts over by polling.
    if (!bRead || (sRow.bFound && !sRow.bCanonical))
    {
        (void)bExecute(true, "delete from Progress where clientId=%1u;",
                       static_cast<unsigned>(psClient->un8Index));
        vEmptyWorkDir(psClient);
        vResetContext(psContext);
        sRow.bFound = false;
    }
    if (sRow.bFound)
    {
        if (bStartUpdate(psClient))
        {
            // The file being resumed is applied first; vMessage drops broadcast messages from now
            // on.
            psClient->un8Collecting.store(0);
        }
        else
        {
            // The Progress row is left in place, so the next client for this index tries the same
            // file again.
            vEndNotice(psClient);
            vResetContext(psContext);
        }
        return;
    }
    vStartTimer(psClient);
}

// Whether a message goes on to the receiver (a metadata message sets the decision).
bool bFilterMessage(RFDINT_CLIENT_STRUCT* psClient, const uint8_t* pun8Message, size_t tLength)
{
    BOOLEAN bMetadata = FALSE;
    if (RFD_IsFileSetMetadataMessage(&psClient->sConfig, pun8Message, tLength, &bMetadata) != RFD_STATUS_OK)
    {
        return false;
    }
    if (bMetadata == TRUE)
    {
        RFD_FSET_INFO_STRUCT sFset;
        char acName[RFD_NAME_BYTES];
        if (RFD_ParseFileSetMetadataMessage(&psClient->sConfig, pun8Message, tLength, &sFset) !=
                RFD_STATUS_OK ||
            RFD_FSetGetName(&sFset, acName) != RFD_STATUS_OK)
        {
            return false;
        }
        RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
        psClient->eLastDecision = psClient->eDecision(psClient, acName, &psClient->un16Target,
                                                      psContext->un32VersionWidth, psContext->pvArg);
        // The service is told so it can get a newer base; the messages of this file set are still
        // dropped.
        if (psClient->eLastDecision == RFDINT_DECISION_BASE_MISSING && psClient->vBaseMissing != nullptr)
        {
            psClient->vBaseMissing(psClient, psContext->pvArg, psContext);
        }
    }
    return psClient->eLastDecision == RFDINT_DECISION_APPLY;
}

void vMessage(RFDINT_CLIENT_STRUCT* psClient, OSAL_BUFFER_OBJECT hPayload)
{
    // Messages can still be queued when an update begins or the client stops, so the flags are
    // checked again here and not just when posting.
    if (psClient->un8Collecting.load() != 0 && psClient->un8Stopping.load() == 0 && hPayload != nullptr)
    {
        const size_t tSize = OSAL_tBufferGetSize(hPayload);
        // Longer than any message of the clients: dropped before anything is copied.
        if (tSize > 0 && tSize <= RFDINT_MESSAGE_BUFFER_BYTES &&
            OSAL_tBufferPeek(hPayload, psClient->pun8Message, tSize, 0) == tSize &&
            bFilterMessage(psClient, psClient->pun8Message, tSize) &&
            RFD_ValidateMessage(psClient->hCollector, psClient->pun8Message, tSize) == RFD_STATUS_OK)
        {
            (void)RFD_PutMessage(psClient->hCollector, psClient->pun8Message, tSize);
        }
    }
    // Runs for accepted and dropped messages alike, because the buffer belongs to this request
    // since it was posted.
    if (hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(hPayload);
    }
}

// Looks once for a finished file, without waiting, so the task stays free for messages. If there
// is one, it is moved to the working directory and its update is started; if not, the timer is
// armed again.
void vPoll(RFDINT_CLIENT_STRUCT* psClient)
{
    if (psClient->un8Stopping.load() != 0)
    {
        return;
    }
    const RFD_STATUS eWait = RFD_ConsumerWaitForNewFileEvent(psClient->hConsumer, 0);
    if (eWait == RFD_STATUS_TIMEOUT)
    {
        vStartTimer(psClient);
        return;
    }
    if (eWait != RFD_STATUS_OK)
    {
        return;
    }
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    psClient->un8TransferOk = 0;
    // An empty name after a successful transfer shows that the callback did not run, so no file
    // was moved.
    psContext->acFile[0] = '\0';
    const RFD_STATUS eTransfer =
        RFD_ConsumerTransferNewFileExt(psClient->hConsumer, RFDINT_bFileTransferred, psClient);
    if (eTransfer != RFD_STATUS_OK)
    {
        // Running out of memory says nothing about the file, so it must not use up the retry of
        // this version.
        if (eTransfer != kun32NoMemory)
        {
            vAskNewCollection(psClient);
        }
        return;
    }
    if (psContext->acFile[0] == '\0')
    {
        // The receiver had nothing to move after all: keep polling.
        vStartTimer(psClient);
        return;
    }
    if (psClient->un8TransferOk == 0)
    {
        // Without its row the file could not be resumed after a stop, so it is removed and not
        // applied.
        vEmptyWorkDir(psClient);
        return;
    }
    if (bStartUpdate(psClient))
    {
        // Stops the intake of messages for the rest of this client's life; the flag is set just
        // once, at creation.
        psClient->un8Collecting.store(0);
        return;
    }
    vEndNotice(psClient);
    vResetContext(psContext);
}

// Ends the work on a file for good, with un8Retry 1 when it should be collected once more. The
// Progress row is deleted before the files, so a stop in between cannot leave a row naming a
// missing file. The context is reset before the directory is emptied, so the file is closed by the
// time it is deleted.
void vFinishUpdate(RFDINT_CLIENT_STRUCT* psClient, uint8_t un8Retry)
{
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    if (bExecute(false, "update Clients set RFDRetry=%1u where clientId=%2u;",
                 static_cast<unsigned>(un8Retry), static_cast<unsigned>(psClient->un8Index)))
    {
        if (un8Retry == 1)
        {
            (void)RFD_ConsumerResetFileCollectionRequest(psClient->hConsumer);
        }
        psClient->un8Retry = un8Retry;
    }
    (void)bExecute(true, "delete from Progress where clientId=%1u;",
                   static_cast<unsigned>(psClient->un8Index));
    vEndNotice(psClient);
    vResetContext(psContext);
    vEmptyWorkDir(psClient);
}

void vUpdate(RFDINT_CLIENT_STRUCT* psClient)
{
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    // A request may have been queued before a stop or an end notice; the null callback marks the
    // second case.
    if (psClient->un8Stopping.load() != 0 || psContext->eUpdate == nullptr)
    {
        return;
    }
    const uint32_t un32Result =
        psContext->eUpdate(psClient, psContext->un32State, psContext->hFile, psContext->un16FileVersion,
                           static_cast<uint32_t>(psContext->n32ProgressIndex), psContext->pvArg);
    if (un32Result == RFDINT_UPDATE_RESULT_MORE)
    {
        // The next step is posted as a new request instead of looping here, so a stop or other
        // queued request can run between two steps of a long update.
        psContext->un32State = RFDINT_UPDATE_STATE_CONTINUE;
        if (!bPost(psClient, RFDINT_REQUEST_UPDATE, 0, nullptr))
        {
            // Left as a failed attempt: the row stays and the next start tries again.
            vEndNotice(psClient);
            vResetContext(psContext);
        }
        return;
    }
    if (un32Result == RFDINT_UPDATE_RESULT_DONE)
    {
        vFinishUpdate(psClient, 0);
        return;
    }
    ++psContext->un8Attempts;
    // Below the limit the row and file stay, with the progress index back at 0, so the next client
    // applies the file from its beginning. Only the attempt count carries over.
    if (psContext->un8Attempts < RFDINT_MAX_ATTEMPTS)
    {
        psContext->n32ProgressIndex = 0;
        (void)bExecute(true, "update Progress set numIntAttempts = %1u, progressIndex=0 where clientId=%1u;",
                       static_cast<unsigned>(psContext->un8Attempts),
                       static_cast<unsigned>(psClient->un8Index));
        vEndNotice(psClient);
        vResetContext(psContext);
        return;
    }
    // The attempts are used up. With RFDRetry 0 the file is dropped and collected once more, with
    // 1 recorded. If that copy of the same version also uses up its attempts, RFDRetry returns to
    // 0 and no further collection is asked for.
    vFinishUpdate(psClient, psClient->un8Retry == 0 ? 1 : 0);
}

// Releases everything but the record and its task handle (the task frees the record).
void RFDINT_vReleaseClient(RFDINT_CLIENT_STRUCT* psClient)
{
    psClient->un8Running.store(0);
    psClient->un8Stopping.store(1);
    psClient->un8Collecting.store(0);
    // The timer goes before the poll event, because its callback posts that event.
    if (psClient->hTimer != nullptr)
    {
        (void)OSAL_eTimerDelete(psClient->hTimer);
        psClient->hTimer = nullptr;
    }
    RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
    if (psContext != nullptr)
    {
        // Needs the context, so it comes before the context is freed. This is how the service gets
        // its argument back when the client is destroyed before any update ended.
        vEndNotice(psClient);
        vResetContext(psContext);
        OSAL_vMemoryFree(psContext->pacWorkDir);
        OSAL_vMemoryFree(psContext);
        psClient->psContext = nullptr;
    }
    if (psClient->psPollEvent != nullptr)
    {
        (void)KRAE_bReleaseEvent(psClient->psPollEvent);
        psClient->psPollEvent = nullptr;
    }
    OSAL_vMemoryFree(psClient->pun8Message);
    psClient->pun8Message = nullptr;
    // Left until last, because leaving may close the receiver that the client's collector and
    // consumer come from.
    if (psClient->un8Counted != 0)
    {
        psClient->un8Counted = 0;
        vLeaveShared();
    }
}

// Every step of a client passes through here, so the functions it calls need no lock between them
// for the client's own fields.
void vHandle(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(hOwner);
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    if (un32Type == KRAE_EVENT_TYPE_INITIALIZE)
    {
        vStart(psClient);
        return;
    }
    if (un32Type != KRAE_EVENT_TYPE_RFD_CLIENT_REQUEST || pvPayload == nullptr)
    {
        return;
    }
    const auto* psRequest = static_cast<const RFDINT_REQUEST_STRUCT*>(pvPayload);
    switch (psRequest->un32SubCode)
    {
    case RFDINT_REQUEST_POLL:
        vPoll(psClient);
        break;
    case RFDINT_REQUEST_MESSAGE:
        vMessage(psClient, psRequest->hPayload);
        break;
    case RFDINT_REQUEST_UPDATE:
        vUpdate(psClient);
        break;
    case RFDINT_REQUEST_STOP:
        RFDINT_vReleaseClient(psClient);
        break;
    default:
        break;
    }
}

// Posts the retained event and does no work itself; the poll runs in vHandle on the client task.
void RFDINT_vPollTimerExpired(OSAL_TIMER_OBJECT, void* pvClient)
{
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(pvClient);
    if (psClient->un8Stopping.load() == 0 && psClient->psPollEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psClient->psPollEvent);
    }
}

// Shared by all clients; RFDINT_hCreateClient copies it and fills in the name. The dual queue goes
// with the secondary flag on message requests, which sets them apart from polls, updates and
// stops.
constexpr KRA_TASK_DESCRIPTOR_STRUCT ksTaskTemplate = {
    nullptr,                      // pacName: "RFDInt:%s" per client
    RFDINT_TASK_STACK_BYTES,      // un32StackSize
    RFDINT_TASK_PRIORITY,         // un32Priority
    RFDINT_TASK_OPTIONS,          // un32Options
    0,                            // un16ReportPeriod: none
    RFDINT_QUEUE_DEPTH,           // un32QueueDepth
    KRAE_HANDLER_FLAG_DUAL_QUEUE, // un32HandlerFlags
};

bool bValidClient(RFDINT_CLIENT_OBJECT hClient)
{
    return hClient != nullptr && KRAO_bValid(hClient) == TRUE;
}

} // namespace

const char* RFDINT_pacClientName(uint8_t un8Index)
{
    return un8Index < RFDINT_CLIENTS ? kapacNames[un8Index] : nullptr;
}

// Decides whether a file that leads from un32Base to un32Target suits a service at un32Current.
// With plain versions and current 12: base 12 to target 15 applies, base 13 to target 15 lacks its
// base, and target 12 is not needed.
uint32_t RFDINT_eDecideUpdate(uint32_t un32Base, uint32_t un32Current, uint32_t un32Target,
                              uint32_t un32Width, BOOLEAN bForce)
{
    uint8_t un8TopDiffers = 0;
    // A width above the supported maximum is passed on as 0 instead of being cut down to eight
    // bits, which could turn it into another valid-looking width.
    const uint8_t un8Width = static_cast<uint8_t>(un32Width > KRA_VERSION_MAX_BITS ? 0 : un32Width);
    const KRA_VERSION_COMPARE_ENUM eTarget =
        KRA_eCompareVersions(un8Width, un32Target, un32Current, &un8TopDiffers);
    // A difference in the top part between target and current counts as needed whichever is
    // greater, and the check below then accepts it without regard to the base.
    if (eTarget != KRA_VERSION_FIRST_GREATER && un8TopDiffers == 0)
    {
        return RFDINT_DECISION_NOT_NEEDED;
    }
    const KRA_VERSION_COMPARE_ENUM eBase = KRA_eCompareVersions(un8Width, un32Base, un32Current, nullptr);
    // bForce skips the base check alone; a target that is not newer has already been turned down
    // above.
    if (bForce == TRUE || eBase != KRA_VERSION_FIRST_GREATER || un8TopDiffers != 0)
    {
        return RFDINT_DECISION_APPLY;
    }
    return RFDINT_DECISION_BASE_MISSING;
}

// Reads names of the form "U" and four digits, two for the base and two for the target, so
// versions run from 0 to 99. "U1215" means 12 to 15: a service at 12 applies it, one at 11 lacks
// the base and one at 15 does not need it.
uint32_t RFDINT_eDefaultFileSetDecision(RFDINT_CLIENT_OBJECT hClient, const char* pacName,
                                        uint16_t* pun16Target, uint32_t un32VersionWidth, void*)
{
    // The bound of 6 is enough to tell five characters from more without scanning a long name to
    // its end.
    if (!bValidClient(hClient) || pacName == nullptr || pun16Target == nullptr || strnlen(pacName, 6) != 5 ||
        pacName[0] != 'U')
    {
        return RFDINT_DECISION_NONE;
    }
    for (int i = 1; i < 5; ++i)
    {
        // The cast is required: isdigit is undefined for a negative char other than EOF.
        if (std::isdigit(static_cast<unsigned char>(pacName[i])) == 0)
        {
            return RFDINT_DECISION_NONE;
        }
    }
    const uint32_t un32Base = static_cast<uint32_t>((pacName[1] - '0') * 10 + (pacName[2] - '0'));
    const uint32_t un32Target = static_cast<uint32_t>((pacName[3] - '0') * 10 + (pacName[4] - '0'));
    *pun16Target = static_cast<uint16_t>(un32Target);
    const auto* psClient = static_cast<const RFDINT_CLIENT_STRUCT*>(hClient);
    return RFDINT_eDecideUpdate(un32Base, psClient->un16Version, un32Target, un32VersionWidth, FALSE);
}

// Builds the client in steps that each depend on bOk, with the task last, because vStart uses
// everything set up before it. On success the service gets its argument back through the end
// notice; on null it keeps the argument and no callback is made.
RFDINT_CLIENT_OBJECT RFDINT_hCreateClient(uint8_t un8Index, uint16_t un16Version, uint32_t un32VersionWidth,
                                          RFDINT_UPDATE_CALLBACK eUpdate,
                                          const RFDINT_CALLBACKS_STRUCT* psCallbacks, void* pvArg)
{
    if (eUpdate == nullptr || un8Index >= RFDINT_CLIENTS)
    {
        return nullptr;
    }
    RFDINT_SHARED_STRUCT* psShared = psJoinShared();
    if (psShared == nullptr)
    {
        return nullptr;
    }
    char acName[kNameBytes];
    (void)std::snprintf(acName, sizeof acName, "RFDInt:%s", kapacNames[un8Index]);
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(
        KRAO_hCreate(acName, sizeof(RFDINT_CLIENT_STRUCT), nullptr, KRAO_OWN_LOCK));
    if (psClient == nullptr)
    {
        // The shared state may have been opened for this client alone.
        vLeaveShared();
        return nullptr;
    }
    // Set straight after the record exists, so that RFDINT_vReleaseClient gives back the count
    // taken by psJoinShared if a later step fails.
    psClient->un8Counted = 1;
    psClient->un8Index = un8Index;
    std::memcpy(psClient->acName, acName, sizeof acName);
    (void)std::snprintf(psClient->acTimerName, sizeof psClient->acTimerName, "RFDInt:PollTimer:%s",
                        kapacNames[un8Index]);
    psClient->eDecision = RFDINT_eDefaultFileSetDecision;
    if (psCallbacks != nullptr && psCallbacks->eFileSetDecision != nullptr)
    {
        psClient->eDecision = psCallbacks->eFileSetDecision;
    }
    psClient->vBaseMissing = psCallbacks != nullptr ? psCallbacks->vBaseVersionMissing : nullptr;
    psClient->un8Collecting.store(1);
    psClient->eLastDecision = RFDINT_DECISION_NONE;
    psClient->un16Version = un16Version;
    bool bOk = true;
    char acSql[64];
    CLIENTS_ROW sRow = {false, 0, 0};
    (void)std::snprintf(acSql, sizeof acSql, "select * from Clients where clientId=%2u;",
                        static_cast<unsigned>(un8Index));
    bOk = bOk && bQuery(acSql, bClientsRow, &sRow);
    // The row is made up front because later changes are plain updates, which would match nothing
    // without it. The zeros in sRow then agree with the new row.
    if (bOk && !sRow.bFound)
    {
        bOk = bExecute(false, "insert or ignore into Clients values( %2u, 0, 0);",
                       static_cast<unsigned>(un8Index));
    }
    psClient->un8Retry = sRow.un8Retry;
    psClient->un16RetryFileVer = sRow.un16Ver;
    if (bOk)
    {
        // Filled by vMessage on the client task alone, so one buffer per client is enough.
        psClient->pun8Message =
            static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kacMessageName, RFDINT_MESSAGE_BUFFER_BYTES, FALSE));
        psClient->psContext = static_cast<RFDINT_UPDATE_CONTEXT_STRUCT*>(
            OSAL_pvMemoryAllocate(kacContextName, sizeof(RFDINT_UPDATE_CONTEXT_STRUCT), TRUE));
        bOk = psClient->pun8Message != nullptr && psClient->psContext != nullptr;
    }
    if (bOk)
    {
        RFDINT_UPDATE_CONTEXT_STRUCT* psContext = psClient->psContext;
        psContext->psClient = psClient;
        psContext->eUpdate = eUpdate;
        psContext->pvArg = pvArg;
        psContext->un8Index = un8Index;
        psContext->un32VersionWidth = un32VersionWidth;
        vResetContext(psContext);
        psClient->hCollector = RFD_GetCollectorHandle(psShared->hReceiver, un8Index);
        psClient->hConsumer = RFD_GetConsumerHandle(psShared->hReceiver, un8Index);
        bOk = psClient->hCollector != nullptr && psClient->hConsumer != nullptr;
    }
    if (bOk)
    {
        // The path is copied into the client's own memory, so it stays valid whatever the receiver
        // does with its record.
        const char* pacDir = psClient->hConsumer->psConsumer->acDirectory;
        const size_t tDir = std::strlen(pacDir) + 1;
        psClient->psContext->pacWorkDir =
            static_cast<char*>(OSAL_pvMemoryAllocate(kacWorkDirName, tDir, FALSE));
        bOk = psClient->psContext->pacWorkDir != nullptr;
        if (bOk)
        {
            std::memcpy(psClient->psContext->pacWorkDir, pacDir, tDir);
        }
    }
    bOk = bOk && OSAL_eTimerCreate(&psClient->hTimer, psClient->acTimerName, RFDINT_vPollTimerExpired,
                                   psClient) == OSAL_SUCCESS;
    bOk = bOk && RFD_ConsumerCleanupStorage(psClient->hConsumer) == RFD_STATUS_OK &&
          RFD_GetMessageConfig(psClient->hCollector, &psClient->sConfig) == RFD_STATUS_OK;
    if (bOk)
    {
        KRA_TASK_DESCRIPTOR_STRUCT sTask = ksTaskTemplate;
        sTask.pacName = psClient->acName;
        psClient->hTask = KRAT_hInstall(psClient, &sTask, vHandle, &psClient->hHandler);
        bOk = psClient->hTask != nullptr;
    }
    if (!bOk)
    {
        // The end notice is not owed: the service gets null and keeps its argument.
        if (psClient->psContext != nullptr)
        {
            psClient->psContext->eUpdate = nullptr;
        }
        RFDINT_vReleaseClient(psClient);
        KRAO_vUnlock(psClient);
        KRAO_vDestroy(psClient);
        return nullptr;
    }
    return psClient;
}

void RFDINT_vDestroyClient(RFDINT_CLIENT_OBJECT hClient)
{
    if (!bValidClient(hClient))
    {
        return;
    }
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(hClient);
    // Read before the stop request, because the record must not be touched once the task has been
    // told to stop.
    const KRA_TASK_OBJECT hTask = psClient->hTask;
    // A running client is released on its own task, so the release cannot collide with a message
    // or update step in progress. If it is not serving or the request cannot be posted, the
    // release is done here under the record's lock.
    if (psClient->un8Running.load() != 0 &&
        bPost(psClient, RFDINT_REQUEST_STOP, KRAE_ALLOC_FLAG_SYNC, nullptr))
    {
        // The task ends and frees its handler and the client record.
        KRAT_vUninstall(hTask);
        return;
    }
    if (KRAO_bLock(psClient, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
        RFDINT_vReleaseClient(psClient);
        KRAO_vUnlock(psClient);
    }
    KRAT_vUninstall(hTask);
}

// Takes over hPayload in every case: a posted buffer is freed by vMessage, any other is freed
// here. The caller must not use it after the call, even when the result is FALSE.
BOOLEAN RFDINT_bPutPayload(RFDINT_CLIENT_OBJECT hClient, OSAL_BUFFER_OBJECT hPayload)
{
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(hClient);
    if (hPayload != nullptr && bValidClient(hClient) && psClient->un8Running.load() != 0 &&
        psClient->un8Stopping.load() == 0 &&
        bPost(psClient, RFDINT_REQUEST_MESSAGE, KRAE_ALLOC_FLAG_SECONDARY, hPayload))
    {
        return TRUE;
    }
    if (hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(hPayload);
    }
    return FALSE;
}

// Stores how far the service has come. The value goes into the context for the next update step
// and into the Progress row for a resume after a stop. The context keeps it even if the row cannot
// be written, and TRUE does not prove that a row existed, since an update matching no row also
// succeeds.
BOOLEAN RFDINT_bSetProgressIndex(RFDINT_CLIENT_OBJECT hClient, uint32_t un32ProgressIndex)
{
    if (!bValidClient(hClient))
    {
        return FALSE;
    }
    auto* psClient = static_cast<RFDINT_CLIENT_STRUCT*>(hClient);
    if (psClient->psContext == nullptr)
    {
        return FALSE;
    }
    psClient->psContext->n32ProgressIndex = static_cast<int32_t>(un32ProgressIndex);
    return bExecute(true, "update Progress set progressIndex=%10u where clientId=%2u;", un32ProgressIndex,
                    static_cast<unsigned>(psClient->un8Index))
               ? TRUE
               : FALSE;
}

// Gives UTC as minute, hour, day, month 1 to 12 and years since 2000. 5 March 2024, 14:30 becomes
// 30, 14, 5, 3, 24. On FALSE the array is left unchanged.
BOOLEAN RFDINT_bGetCurrentDate(uint8_t aun8Date[5])
{
    uint32_t un32Seconds = 0;
    OSAL_TM_STRUCT sTm = {};
    // A year before 2000 is refused; it would wrap in the last byte, as 1999 gives 99 - 100 = -1,
    // stored as 255.
    if (aun8Date == nullptr || OSAL_eTimeGet(&un32Seconds) != OSAL_SUCCESS ||
        OSAL_psGmtime(&un32Seconds, &sTm) == nullptr || sTm.n32Year < static_cast<int32_t>(kun32Year2000))
    {
        return FALSE;
    }
    aun8Date[0] = static_cast<uint8_t>(sTm.n32Min);
    aun8Date[1] = static_cast<uint8_t>(sTm.n32Hour);
    aun8Date[2] = static_cast<uint8_t>(sTm.n32Mday);
    aun8Date[3] = static_cast<uint8_t>(sTm.n32Mon + 1);
    aun8Date[4] = static_cast<uint8_t>(sTm.n32Year - static_cast<int32_t>(kun32Year2000));
    return TRUE;
}

// Lends receiver handles for a run of consecutive indexes without making clients. The array counts
// as one holder, so the receiver stays open until RFDINT_vDetachConsumers gets the same pointer.
// The list stores that pointer, so the array must outlive the attachment.
BOOLEAN RFDINT_bAttachConsumers(uint8_t un8First, RFDINT_CONSUMER_STRUCT* pasConsumers, uint32_t un32Count)
{
    // Starting at index 3 of 8, at most 5 elements fit. un8First is checked first so that the
    // subtraction cannot go below zero.
    if (pasConsumers == nullptr || un32Count == 0 || un8First >= RFDINT_CLIENTS ||
        un32Count > RFDINT_CLIENTS - un8First)
    {
        return FALSE;
    }
    RFDINT_SHARED_STRUCT* psShared = psJoinShared();
    if (psShared == nullptr)
    {
        return FALSE;
    }
    bool bAttached = false;
    {
        SHARED_LOCK sLock(psShared);
        if (sLock.bHeld())
        {
            // The same array twice would need two detaches that look alike: refused.
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            if (OSAL_eLinkedListSearch(psShared->hConnections, &hEntry, pasConsumers) ==
                OSAL_OBJECT_NOT_FOUND)
            {
                hEntry = nullptr;
                bAttached =
                    OSAL_eLinkedListAdd(psShared->hConnections, &hEntry, pasConsumers) == OSAL_SUCCESS;
            }
            for (uint32_t i = 0; bAttached && i < un32Count; ++i)
            {
                // The handles belong to the receiver and are not to be used after the detach,
                // which may close it.
                pasConsumers[i].hCollector = RFD_GetCollectorHandle(psShared->hReceiver, un8First + i);
                pasConsumers[i].hConsumer = RFD_GetConsumerHandle(psShared->hReceiver, un8First + i);
            }
        }
    }
    if (!bAttached)
    {
        // Joined for nothing: the leave also closes a state opened for this call alone.
        vLeaveShared();
        return FALSE;
    }
    return TRUE;
}

// An array that is not in the list changes nothing, so a second detach cannot take away another
// holder's count.
void RFDINT_vDetachConsumers(RFDINT_CONSUMER_STRUCT* pasConsumers)
{
    // The singleton lock keeps the shared state from closing under a key that holds nothing.
    if (pasConsumers == nullptr || KRA_bLock() != TRUE)
    {
        return;
    }
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    bool bDetached = false;
    if (psShared != nullptr)
    {
        // This scope has to end before vLeaveShared, which may destroy the object being locked
        // here.
        SHARED_LOCK sLock(psShared);
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        bDetached = sLock.bHeld() &&
                    OSAL_eLinkedListSearch(psShared->hConnections, &hEntry, pasConsumers) == OSAL_SUCCESS &&
                    OSAL_eLinkedListRemove(hEntry) == OSAL_SUCCESS;
    }
    if (bDetached)
    {
        vLeaveShared();
    }
    KRA_vUnlock();
}

// Fills all five slots, so DATASERVICES_vSetRfd has no empty form left to put in for any of them.
void RFDINT_vFillRfd(DATASERVICES_RFD_STRUCT* psRfd)
{
    if (psRfd == nullptr)
    {
        return;
    }
    psRfd->hCreateClient = RFDINT_hCreateClient;
    psRfd->bPutPayload = RFDINT_bPutPayload;
    psRfd->bSetProgressIndex = RFDINT_bSetProgressIndex;
    psRfd->vDestroyClient = RFDINT_vDestroyClient;
    psRfd->eDecideUpdate = RFDINT_eDecideUpdate;
}

// Zero restores the standard period. A timer already running keeps the old one until it is next
// armed.
void RFDINT_vSetPollPeriod(uint32_t un32Ms)
{
    gun32PollMs.store(un32Ms == 0 ? RFDINT_POLL_PERIOD_MS : un32Ms);
}

uint32_t RFDINT_un32PollPeriod(void)
{
    return gun32PollMs.load();
}

// Neither locks nor counts the shared state, so the handle is good only while some client or
// attached array keeps the receiver open. It is null when there is no holder.
RFD_RECEIVER_HANDLE RFDINT_psReceiver(void)
{
    RFDINT_SHARED_STRUCT* psShared = gpsShared.load();
    return psShared != nullptr ? psShared->hReceiver : nullptr;
}

// Filled by position, so the entries must keep the order of the members in
// RFDINT_INTERFACE_STRUCT.
const RFDINT_INTERFACE_STRUCT RFDINT = {
    RFDINT_hCreateClient,     RFDINT_vDestroyClient,   RFDINT_bPutPayload,
    RFDINT_bSetProgressIndex, RFDINT_eDecideUpdate,    RFDINT_eDefaultFileSetDecision,
    RFDINT_bGetCurrentDate,   RFDINT_bAttachConsumers, RFDINT_vDetachConsumers,
};
