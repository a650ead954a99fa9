// The tabular-weather service (see tab_weather.h): start, states, events, the reference database
// and the location search. Its result lists are in tab_weather_lists.cpp.
#include <cstdio>
#include <cstring>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/dbutil.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/tab_weather_private.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_fixed.h"
#include "osal/osal_time.h"

namespace
{

// Runs the tabular-weather service on top of the data manager. TAB_WEATHER_hStart registers the
// service, builds its implementation object and lists and starts it; from then on
// TAB_WEATHER_vEventCallback receives state changes, payloads, timer ticks, list requests and the
// ski switch. TAB_WEATHER_bReady opens the reference database and makes the protocol, and
// vTearDown undoes it all on a stop or a failed start. Work on the implementation runs under its
// object lock, held through ImplLock or the TAB_WEATHER_bLock and TAB_WEATHER_bUnlock pair. The
// remaining functions search the location database or edit its rows and version.
constexpr uint32_t kOptionsAllowed = 3;  // reference path and bDefault
constexpr uint32_t kOpenFlags = 3;       // read-only, no integrity check
// One degree is 4194304 units, so 1.5 degrees is stored as 6291456. Even 180 degrees, 754974720
// units, fits a signed 32-bit integer.
constexpr uint8_t kCoordinateBits = 22;  // database coordinates count 2^-22 degree
// bSearchRow reads these columns by position, so a table with another column order would be
// misread. Rows with fewer columns are passed over.
constexpr uint32_t kLocationColumns = 7; // id, version, latitude, longitude, area_name, icao_name, ski_flag
constexpr uint8_t kNoStateFilter = 0;    // a search without a state
constexpr uint32_t kInitialEvents = 0x7; // pending for the application from the start
// bVersionRow accepts a row of exactly one column, so a column added to data_version would make
// the version unreadable.
constexpr char kSelectDataVersion[] = "select * from data_version;";
constexpr char kSelectDbVersion[] = "select * from db_version;";
// The %d matters: TAB_WEATHER_bInvalidateDataVersion passes the unsigned form of -1, which has to
// come out as -1.
constexpr char kSetDataVersion[] = "update data_version set version=%d;";
constexpr char kSelectById[] = "select * from locations where id=%u;";
constexpr char kSelectBySki[] = "select * from locations where ski_flag=%u;";
constexpr char kDeleteLocation[] = "delete from locations where id=%u;";
constexpr char kDeleteBox[] = "delete from locations_rtree where id=%u;";
// The seven placeholders are filled by bBindLocation, whose cases 0 to 6 follow this column order.
constexpr char kInsertLocation[] =
    "insert into locations (id, version, latitude, longitude, area_name, icao_name, "
    "ski_flag)values(?, ?, ?, ?, ?, ?, ?);";
constexpr char kInsertBox[] = "insert into locations_rtree values(%u, %i, %i, %i, %i);";
// The prefix is bound, never spliced, and compared as it stands: '%' and '_' are no wildcards.
constexpr char kSelectByPrefix[] =
    "select * from locations where ski_flag=?2 and substr(upper(area_name),1,length(?1))=upper(?1);";
// Counts the ids that occur more than once, not their rows: ids 5, 5, 5 and 7 give 1.
constexpr char kCountDuplicateIds[] =
    "select count(*) from (select id from locations group by id having count(*)>1);";

// Null covers both a missing service and a service whose implementation is not there, such as
// after vTearDown, so callers need one test only.
TAB_WEATHER_IMPL_STRUCT* psImplOf(TAB_WEATHER_SERVICE_STRUCT* psService)
{
    return psService != nullptr && KRAO_bValid(psService->hImpl) == TRUE ? psService->hImpl : nullptr;
}

// Locks the implementation object for the scope.
class ImplLock
{
  public:
    // Waits as long as it takes. A null implementation or a failed lock leaves m_psImpl null, so
    // code that touches the implementation has to ask bLocked first.
    explicit ImplLock(TAB_WEATHER_IMPL_STRUCT* psImpl)
        : m_psImpl(psImpl != nullptr && KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER) == TRUE ? psImpl : nullptr)
    {
    }
    ~ImplLock()
    {
        if (m_psImpl != nullptr)
        {
            KRAO_vUnlock(m_psImpl);
        }
    }
    // A copy would unlock the same object a second time at the end of its scope.
    ImplLock(const ImplLock&) = delete;
    ImplLock& operator=(const ImplLock&) = delete;
    bool bLocked() const { return m_psImpl != nullptr; }

  private:
    TAB_WEATHER_IMPL_STRUCT* m_psImpl;
};

// The notification goes out even when un32Events is 0, so events already pending, like
// kInitialEvents, do not have to wait for a new one.
void vRaise(TAB_WEATHER_SERVICE_STRUCT* psService, uint32_t un32Events)
{
    if (un32Events != 0)
    {
        (void)KRAU_un32SetEvents(&psService->tCallbacks, un32Events);
    }
    (void)KRAU_bNotify(&psService->tCallbacks);
}

// Fills a statement that has a single numeric placeholder. The formats arrive as a parameter,
// which is why the compiler's literal-format warning is switched off around the call.
bool bFormat(char* pacBuffer, size_t tSize, const char* pacFormat, uint32_t un32Value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int iWritten = std::snprintf(pacBuffer, tSize, pacFormat, un32Value);
#pragma GCC diagnostic pop
    // snprintf returns the length the full text needs, without its terminator. With a buffer of 64
    // bytes, 63 characters fit and 64 count as cut off.
    return iWritten >= 0 && static_cast<size_t>(iWritten) < tSize;
}

// The && keeps a statement that was cut off from being executed.
bool bExecute(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, const char* pacFormat, uint32_t un32Value)
{
    return bFormat(pacBuffer, tSize, pacFormat, un32Value) && SQL_bExecuteCommand(hSql, pacBuffer) == TRUE;
}

// ---- reading rows ----

struct VersionRead
{
    // Separates a stored version 0 from a table that gave no usable row.
    bool bSeen;       // a row was seen
    int32_t n32Value; // its value
};

// FALSE asks for no further rows, so the first row decides. A row of another shape leaves bSeen
// false, and the reader then reports -1.
BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRead)
{
    auto* psRead = static_cast<VersionRead*>(pvRead);
    if (un32Columns == 1 && psColumns[0].eType == SQL_COLUMN_INTEGER)
    {
        psRead->bSeen = true;
        psRead->n32Value = static_cast<int32_t>(psColumns[0].n64Value);
    }
    return FALSE;
}

struct SchemaCheck
{
    int32_t n32Expected; // the second column's value
    bool bMatched;       // a row matched
};

// The first row alone decides, and its second column must equal the expected version. An empty
// table never gets here and leaves bMatched at its initial false.
BOOLEAN bSchemaRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvCheck)
{
    auto* psCheck = static_cast<SchemaCheck*>(pvCheck);
    psCheck->bMatched = un32Columns == 2 && psColumns[1].eType == SQL_COLUMN_INTEGER &&
                        psColumns[1].n64Value == psCheck->n32Expected;
    return FALSE;
}

BOOLEAN bCountRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvCount)
{
    if (un32Columns >= 1 && psColumns[0].eType == SQL_COLUMN_INTEGER)
    {
        *static_cast<int64_t*>(pvCount) = psColumns[0].n64Value;
    }
    return FALSE;
}

// The check the reference copies must pass: the schema version, and location ids that are unique
// across weather locations and ski resorts (entries are found by the id alone).
BOOLEAN bCheckReferenceDb(SQL_OBJECT hSql, void*)
{
    // Starts at -1 so that a query without a usable count row cannot pass for zero duplicates.
    int64_t n64Duplicates = -1;
    return TAB_WEATHER_bCheckDbVersion(hSql, TAB_WEATHER_SCHEMA_VERSION) == TRUE &&
                   SQL_bQuery(hSql, kCountDuplicateIds, bCountRow, &n64Duplicates) == TRUE &&
                   n64Duplicates == 0
               ? TRUE
               : FALSE;
}

BOOLEAN bRowSeen(SQL_COLUMN_STRUCT*, uint32_t un32Columns, void* pvSeen)
{
    *static_cast<bool*>(pvSeen) = *static_cast<bool*>(pvSeen) || un32Columns >= kLocationColumns;
    return TRUE;
}

// The ids' rows go before the new ones come; a failing look-up skips the deletes.
bool bDeleteRows(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint32_t un32Id)
{
    bool bSeen = false;
    if (!bFormat(pacBuffer, tSize, kSelectById, un32Id) ||
        SQL_bQuery(hSql, pacBuffer, bRowSeen, &bSeen) != TRUE)
    {
        return false;
    }
    // A location lives in two tables under the same id, and both rows have to go. The box is
    // deleted only after the location row was deleted without error.
    return bExecute(hSql, pacBuffer, tSize, kDeleteLocation, un32Id) &&
           bExecute(hSql, pacBuffer, tSize, kDeleteBox, un32Id);
}

// ---- the location search ----

struct Search
{
    uint8_t un8State;                                                  // the state filter, 0 none
    // The application sees this same object for each match; its content changes with the next row
    // and it is destroyed after the walk.
    LOCATION_OBJECT hLocation;                                         // reused from row to row
    uint8_t un8LastState;                                              // the state of its state text
    BOOLEAN (*bFunction)(LOCATION_OBJECT hLocation, void* pvArgument); // the application's function
    void* pvArgument;                                                  // its argument
};

// Gives a single space for an empty or non-text column, so the area text is never empty. The type
// is tested first because the text pointer is valid only in a text column.
const char* pacText(const SQL_COLUMN_STRUCT& rsColumn)
{
    return rsColumn.eType == SQL_COLUMN_TEXT && rsColumn.uValue.pacText[0] != '\0' ? rsColumn.uValue.pacText
                                                                                   : " ";
}

// Turns one database row into the shared search location and passes it to the application's
// function. Rows that do not fit return TRUE and the walk goes on; a row that cannot be built
// returns FALSE.
BOOLEAN bSearchRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvSearch)
{
    auto* psSearch = static_cast<Search*>(pvSearch);
    if (un32Columns < kLocationColumns || psColumns[0].eType != SQL_COLUMN_INTEGER)
    {
        return TRUE;
    }
    const auto un32Id = static_cast<uint32_t>(psColumns[0].n64Value);
    // The state sits in bits 8 to 15 of the location id: id 0x00010203 belongs to state 2.
    const auto un8State = static_cast<uint8_t>((un32Id >> 8) & 0xFF);
    if (psSearch->un8State != kNoStateFilter && un8State != psSearch->un8State)
    {
        return TRUE;
    }
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32Id, LOCID_TYPE_WEATHER, nullptr);
    STRING_OBJECT hArea = STRING_hCreate(pacText(psColumns[4]), 0);
    // The chain stops at the first failure, so the position is not moved unless the row's LOCID
    // was set.
    bool bOk =
        hLocId != nullptr && hArea != nullptr && LOCATION_bSetLocID(psSearch->hLocation, hLocId, 0) == TRUE &&
        LOCATION_bMoveTo(psSearch->hLocation, static_cast<int32_t>(psColumns[2].n64Value), kCoordinateBits,
                         static_cast<int32_t>(psColumns[3].n64Value), kCoordinateBits) == TRUE;
    // When both steps worked, the location keeps the LOCID, and clearing the handle stops
    // LOCID_vDestroy below from destroying it.
    hLocId = bOk ? nullptr : hLocId;
    LOCATION_TEXTS_STRUCT sTexts = {};
    sTexts.hDescription = hArea;
    bOk = bOk && LOCATION_bSetTexts(psSearch->hLocation, &sTexts, LOCATION_TEXTS_CHANGED, 1) == TRUE;
    // The state text is rebuilt only when the state changes or none is set yet. Rows of states 2,
    // 2 and 5 set it for the first and the third.
    if (bOk && (LOCATION_hState(psSearch->hLocation) == nullptr || un8State != psSearch->un8LastState))
    {
        STRING_OBJECT hAbbreviation = LOCATION_hStateAbbreviation(un8State);
        STRING_OBJECT hSpace = hAbbreviation == nullptr ? STRING_hCreate(" ", 0) : nullptr;
        LOCATION_TEXTS_STRUCT sState = {};
        sState.hState = hAbbreviation != nullptr ? hAbbreviation : hSpace;
        bOk = LOCATION_bSetTexts(psSearch->hLocation, &sState, LOCATION_TEXTS_CHANGED, 1) == TRUE;
        STRING_vDestroy(hSpace);
        psSearch->un8LastState = un8State;
    }
    LOCID_vDestroy(hLocId);
    STRING_vDestroy(hArea);
    // The application's answer becomes the row handler's answer, so its function can end the walk
    // by returning FALSE.
    return bOk ? psSearch->bFunction(psSearch->hLocation, psSearch->pvArgument) : FALSE;
}

// ---- start and stop ----

BOOLEAN bReadyHandler(void* pvService)
{
    return TAB_WEATHER_bReady(pvService);
}

BOOLEAN bStoppedHandler(void*)
{
    // Nothing is done at this point; the tear-down follows in TAB_WEATHER_vEventCallback once the
    // change to stopped has been handled.
    return DATA_bTrue();
}

BOOLEAN bErrorHandler(void* pvService)
{
    return TAB_WEATHER_bError(pvService);
}

constexpr DATA_STATE_HANDLERS_STRUCT ksHandlers = {bReadyHandler, bStoppedHandler, bErrorHandler};

// Makes the lists and the two look-up keys. After a false return, whatever was made stays in the
// implementation, and TAB_WEATHER_hStart answers with vTearDown.
bool bCreateLists(TAB_WEATHER_IMPL_STRUCT* psImpl)
{
    const struct
    {
        OSAL_LL_OBJECT* phList;            // the field
        const char* pacName;               // its name
        // Null for lists without an order of their own. The entries list is sorted by location id,
        // the removed and new-DSRL lists by handle.
        OSAL_LL_COMPARE_HANDLER tnCompare; // its order
        uint32_t un32Options;              // its options
    } asLists[] = {
        {&psImpl->hDsrlList, "TabWeatherService:DSRLList", nullptr, OSAL_LL_OPTION_LINEAR},
        {&psImpl->hEntriesList, "TabWeatherService:EntriesList", TAB_WEATHER_n16ByLocationId,
         OSAL_LL_OPTION_LINEAR},
        {&psImpl->hRemovedEntriesList, "TabWeatherService:RemovedEntriesList", TAB_WEATHER_n16ByHandle,
         OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE},
        {&psImpl->hNewForecastEntriesList, "TabWeatherService:NewForecastEntriesList", nullptr,
         OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE},
        {&psImpl->hNewSkiEntriesList, "TabWeatherService:NewSkiEntriesList", nullptr,
         OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE},
        {&psImpl->hNewDsrlEntriesList, "TabWeatherService:hNewDSRLEntriesList", TAB_WEATHER_n16ByHandle,
         OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE},
        {&psImpl->hEntriesToAddList, "TabWeatherService:EntriesToAddList", nullptr, OSAL_LL_OPTION_LINEAR},
        {&psImpl->hEntriesToRemoveList, "TabWeatherService:EntriesToRemoveList", nullptr,
         OSAL_LL_OPTION_LINEAR},
    };
    for (const auto& rsList : asLists)
    {
        if (OSAL_eLinkedListCreate(rsList.phList, rsList.pacName, rsList.tnCompare, rsList.un32Options) !=
            OSAL_SUCCESS)
        {
            return false;
        }
    }
    // Id 0 is only a placeholder, needed because the key location has to be created with some
    // LOCID.
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(0, LOCID_TYPE_WEATHER, nullptr);
    if (hLocId == nullptr)
    {
        return false;
    }
    psImpl->hKeyLocation = LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0);
    psImpl->hKeyMsg =
        psImpl->hKeyLocation != nullptr ? WEATHER_MSG_hCreateKey(psImpl, psImpl->hKeyLocation) : nullptr;
    return psImpl->hKeyMsg != nullptr;
}

// Each pointer is cleared after its path is destroyed, so this can run before each attempt to open
// the database and again at the stop. TAB_WEATHER_bReady also reads a null path as a sign that the
// paths could not be built.
void vFreePaths(TAB_WEATHER_SERVICE_STRUCT* psService)
{
    for (char** ppacPath : {&psService->pacRefDbPath, &psService->pacOtherRefDbPath})
    {
        if (*ppacPath != nullptr)
        {
            KRAO_vDestroy(*ppacPath);
            *ppacPath = nullptr;
        }
    }
}

void vDestroyProtocol(TAB_WEATHER_SERVICE_STRUCT* psService)
{
    if (psService->hProtocol != nullptr)
    {
        WEATHER1_vDestroy(psService->hProtocol);
        psService->hProtocol = nullptr;
    }
}

// The stop: the protocol writes its cache and its client stops first, so that nothing of the
// service is in use when the rest goes.
void vTearDown(DATA_SERVICE_OBJECT hService, TAB_WEATHER_SERVICE_STRUCT* psService)
{
    {
        // The lock lives in its own block because it must be released before
        // DATA_vDestroyDsrlSupport destroys the object it belongs to. The steps inside also run
        // when there is no implementation, as after a failed start.
        ImplLock oLock(psImplOf(psService));
        vDestroyProtocol(psService);
        // The manager frees the timed event with the service.
        psService->hTimedEvent = nullptr;
        vFreePaths(psService);
        TAB_WEATHER_vFreeImplementation(psService);
    }
    if (psService->hImpl != nullptr)
    {
        // By now the protocol, the paths and the contents of the implementation are gone, so only
        // the object itself is left to destroy.
        DATA_vDestroyDsrlSupport(hService, psService->hImpl);
        psService->hImpl = nullptr;
    }
    DATA_vFreeServiceOptions(&psService->sSettings);
}

// Opens the usable reference copy: FALSE with the error to report.
bool bOpenReferenceDb(TAB_WEATHER_SERVICE_STRUCT* psService, TAB_WEATHER_IMPL_STRUCT* psImpl,
                      uint8_t* pbBothValid, uint32_t* pun32Error)
{
    *pun32Error = TAB_WEATHER_ERROR_GENERAL;
    // An earlier attempt may have stored paths without finding a usable database.
    vFreePaths(psService);
    char* pacA = nullptr;
    char* pacB = nullptr;
    const char* pacDirectory = psService->sSettings.pacRefDbPath;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, TAB_WEATHER_DB_DIRECTORY, TAB_WEATHER_DB_FILE_A,
                                         &pacA) != TRUE ||
        DATABASEUTILITY_bBuildDBFilePath(pacDirectory, TAB_WEATHER_DB_DIRECTORY, TAB_WEATHER_DB_FILE_B,
                                         &pacB) != TRUE)
    {
        // The paths are built in order, so when the second fails the first is left over. The path
        // fields stay null, which tells TAB_WEATHER_bReady that building the paths was the
        // problem.
        if (pacA != nullptr)
        {
            KRAO_vDestroy(pacA);
        }
        return false;
    }
    const char* pacUsed = nullptr;
    BOOLEAN bBoth = FALSE;
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    // The utility gets both paths, the version reader and bCheckReferenceDb as its tools for
    // choosing a copy, and returns the chosen path through pacUsed.
    psImpl->hDb = DATABASEUTILITY_hOpenReferenceDb(pacA, pacB, &pacUsed, TAB_WEATHER_n32ReadDataVersion, TRUE,
                                                   &bBoth, static_cast<uint8_t>(WEATHER1.un32VersionWidth),
                                                   bCheckReferenceDb, nullptr, &eResult, kOpenFlags);
    // pacUsed is compared by address with the two pointers passed in. If it is neither, as when no
    // copy was chosen, A counts as the one in use. Both paths are stored even when the opening
    // failed.
    psService->pacRefDbPath = pacUsed == pacB ? pacB : pacA;
    psService->pacOtherRefDbPath = pacUsed == pacB ? pacA : pacB;
    *pbBothValid = bBoth == TRUE ? 1 : 0;
    *pun32Error = TAB_WEATHER_ERROR_NO_DB;
    return psImpl->hDb != nullptr;
}

} // namespace

// =============================================================================================
// Shared with the result lists
// =============================================================================================

TAB_WEATHER_SERVICE_STRUCT* TAB_WEATHER_psService(DATA_SERVICE_OBJECT hService)
{
    // The service handle points straight at the private structure; TAB_WEATHER_hStart reserves its
    // size when it registers the service.
    return DATA_bIsHandleSet(hService) == TRUE && DATA_bIsValidService(hService) == TRUE
               ? static_cast<TAB_WEATHER_SERVICE_STRUCT*>(hService)
               : nullptr;
}

int16_t TAB_WEATHER_n16ByHandle(void* pvA, void* pvB)
{
    return static_cast<int16_t>(pvA < pvB ? -1 : (pvA > pvB ? 1 : 0));
}

// The ids are compared rather than subtracted, because a difference may not fit 16 bits: 70000 -
// 4464 is 65536, which would be cut to 0 and look equal.
int16_t TAB_WEATHER_n16ByLocationId(void* pvA, void* pvB)
{
    const int32_t n32A = WEATHER_MSG_n32LocationId(pvA);
    const int32_t n32B = WEATHER_MSG_n32LocationId(pvB);
    return static_cast<int16_t>(n32A < n32B ? -1 : (n32A > n32B ? 1 : 0));
}

// Starts the timer only while there is something to age: cached protocol data, a forecast or a ski
// condition. The timer event calls this again after its work, so the ticking ends by itself once
// the service is empty, and the next payload can bring it back.
void TAB_WEATHER_vRearmTimer(TAB_WEATHER_SERVICE_STRUCT* psService)
{
    if (psService->hTimedEvent != nullptr && (WEATHER1_bHasCachedData(psService->hProtocol) == TRUE ||
                                              FORECAST_un32Count() > 0 || SKI_CONDITIONS_un32Count() > 0))
    {
        (void)DATA_bStartTimer(psService->hTimedEvent, FALSE, FALSE, TAB_WEATHER_TIMER_SECONDS);
    }
}

// =============================================================================================
// The table's operations
// =============================================================================================

BOOLEAN TAB_WEATHER_bReady(DATA_SERVICE_OBJECT hService)
{
    // Each resource below is made only when it is missing, so a later return to the ready state
    // keeps the open database and the existing protocol.
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    TAB_WEATHER_IMPL_STRUCT* psImpl = psImplOf(psService);
    if (psImpl == nullptr)
    {
        return FALSE;
    }
    {
        // Covers the set-up from the timed event to the protocol and ends with the block.
        ImplLock oLock(psImpl);
        if (!oLock.bLocked())
        {
            return FALSE;
        }
        if (psService->hTimedEvent == nullptr)
        {
            psService->hTimedEvent = DATA_hCreateTimedEvent(hService, nullptr);
            if (psService->hTimedEvent == nullptr)
            {
                (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
                return FALSE;
            }
        }
        uint8_t bBothValid = 0;
        uint32_t un32Error = 0;
        if (psImpl->hDb == nullptr && !bOpenReferenceDb(psService, psImpl, &bBothValid, &un32Error))
        {
            // No path means the file names could not be built, and FALSE goes back without a
            // report. With a path, the files were tried but none was usable; that is reported as
            // an error and the handler still returns TRUE.
            if (psService->pacRefDbPath == nullptr)
            {
                return FALSE;
            }
            (void)DATA_bReportError(hService, un32Error);
            return TRUE;
        }
        const int32_t n32Version = TAB_WEATHER_n32ReadDataVersion(psImpl->hDb);
        // The protocol gets the version as one byte: 300 becomes 44. A negative version, from an
        // unreadable or invalidated database, becomes 255.
        const int32_t n32Kept = n32Version < 0 ? 255 : (n32Version & 0xFF);
        if (psService->hProtocol == nullptr)
        {
            // bBothValid is set only when the database was opened in this same call; with a
            // database that was already open it is 0.
            psService->hProtocol = WEATHER1_hCreate(hService, DATA_hManager(hService),
                                                    psService->bFileUpdates, bBothValid, n32Kept);
            if (psService->hProtocol == nullptr)
            {
                (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
                return TRUE;
            }
        }
    }
    ImplLock oLock(psImpl);
    TAB_WEATHER_vRearmTimer(psService);
    return TRUE;
}

// An error stops the ticking. The timer is not restarted here, but by a later
// TAB_WEATHER_vRearmTimer.
BOOLEAN TAB_WEATHER_bError(DATA_SERVICE_OBJECT hService)
{
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService != nullptr)
    {
        (void)DATA_bStopTimer(psService->hTimedEvent);
    }
    return TRUE;
}

void TAB_WEATHER_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void*)
{
    DATA_SERVICE_OBJECT hService = DATA_hService(psManager);
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService == nullptr)
    {
        return;
    }
    // Collects what the application should hear. Except after a stop, each handled event ends in
    // vRaise, even if nothing was added here.
    uint32_t un32Raise = 0;
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
    {
        const auto* psChange = static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData);
        // A change that DATA_bHandleStateChange does not accept raises no state event.
        if (psChange == nullptr || DATA_bHandleStateChange(hService, psChange, &ksHandlers, hService) != TRUE)
        {
            break;
        }
        if (psChange->un32New == DATA_STATE_STOPPED)
        {
            // The order is fixed: free the service's resources, tell the application, suppress
            // further events, and only then destroy the callback object. The return skips the
            // vRaise at the end, which would use that destroyed object.
            vTearDown(hService, psService);
            vRaise(psService, TAB_WEATHER_APP_EVENT_STATE);
            (void)KRAU_un32SuppressEvents(&psService->tCallbacks, 0xFFFFFFFFU);
            KRAU_vDestroy(&psService->tCallbacks);
            return;
        }
        un32Raise = TAB_WEATHER_APP_EVENT_STATE;
        break;
    }
    case DATA_EVENT_PAYLOAD:
    {
        auto hPayload = static_cast<OSAL_BUFFER_OBJECT>(pvData);
        if (hPayload == nullptr)
        {
            (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
            break;
        }
        // The protocol exists only after TAB_WEATHER_bReady has run; a payload that arrives
        // without one is simply freed below.
        if (psService->hProtocol != nullptr)
        {
            (void)WEATHER1_bProcessPayload(psService->hProtocol, &hPayload);
        }
        // The protocol gets the address of the handle, so it can take the buffer over and clear
        // it. What is left in the handle is freed here.
        if (hPayload != nullptr)
        {
            DATA_vFreePayload(hPayload);
        }
        // Locked only after the payload was processed, so the implementation lock is not held by
        // this function while the protocol works.
        ImplLock oLock(psImplOf(psService));
        TAB_WEATHER_vRearmTimer(psService);
        break;
    }
    case DATA_EVENT_TIMER:
    {
        WEATHER1_vExpireSlots(psService->hProtocol);
        ImplLock oLock(psImplOf(psService));
        uint32_t un32Now = 0;
        // Without a valid time the ageing is skipped for this tick, since entries cannot be judged
        // against 0. The timer is still rearmed for another try.
        if (oLock.bLocked() && OSAL_eTimeGet(&un32Now) == OSAL_SUCCESS)
        {
            TAB_WEATHER_vAgeEntries(psService, un32Now);
        }
        TAB_WEATHER_vRearmTimer(psService);
        break;
    }
    case DATA_EVENT_DSRL:
    {
        auto* psArgs = static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData);
        if (psArgs == nullptr || psArgs->hList == nullptr)
        {
            (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
            un32Raise = TAB_WEATHER_APP_EVENT_STATE;
            break;
        }
        bool bHandled = false;
        {
            // The block releases the lock before the error handling below changes the list state
            // and reports.
            ImplLock oLock(psImplOf(psService));
            bHandled = oLock.bLocked() && TAB_WEATHER_bTargetEvent(psService, psArgs);
            if (oLock.bLocked())
            {
                TAB_WEATHER_vRearmTimer(psService);
            }
        }
        if (!bHandled)
        {
            // The failed list is marked as in error, unless it is just being destroyed, is no
            // longer valid or already has that state.
            if (psArgs->eAction != DSRL_ACTION_DESTROY && KRAO_bValid(psArgs->hList) == TRUE &&
                DSRL_eState(psArgs->hList) != DSRL_STATE_ERROR)
            {
                DSRL_vSetState(psArgs->hList, DSRL_STATE_ERROR);
            }
            (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
            un32Raise = TAB_WEATHER_APP_EVENT_STATE;
        }
        break;
    }
    case DATA_EVENT_PRIVATE:
    {
        // The byte comes from the event area filled by the enable and disable functions: 1
        // switches ski reports on, any other value off.
        const auto* pun8Area = static_cast<const uint8_t*>(pvData);
        if (pun8Area == nullptr)
        {
            (void)DATA_bReportError(hService, TAB_WEATHER_ERROR_GENERAL);
            break;
        }
        (void)(pun8Area[0] == 1 ? WEATHER1_bEnableSkiReports
                                : WEATHER1_bDisableSkiReports)(psService->hProtocol);
        break;
    }
    default:
        break;
    }
    vRaise(psService, un32Raise);
}

// Builds the service in steps: options, registration, private data, callbacks, list support,
// lists, and the start as the last. Each failure undoes what was made up to then and returns null.
DATA_SERVICE_OBJECT TAB_WEATHER_hStart(const char* pacDeviceName, uint32_t un32EventMask,
                                       KRAU_CALLBACK tnCallback, void* pvUser,
                                       const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_SERVICE_SETTINGS_STRUCT sSettings = {};
    if (DATA_bReadServiceOptions(kOptionsAllowed, psOptions, &sSettings) != TRUE)
    {
        return nullptr;
    }
    DATA_REGISTRATION_STRUCT sRecord;
    DATA_SERVICE_OBJECT hService = nullptr;
    if (DATA_hInitRegistration(&sRecord) != nullptr)
    {
        sRecord.pacDeviceName = pacDeviceName;
        sRecord.pacServiceName = TAB_WEATHER_SERVICE_NAME;
        // Reserves room for the private structure inside the service object; the cast below
        // depends on it.
        sRecord.un32PrivateSize = sizeof(TAB_WEATHER_SERVICE_STRUCT);
        sRecord.tDsi = WEATHER1.un32Dsi;
        sRecord.un32AuBufferSize = WEATHER1.un32BufferSize(sSettings.bDefault);
        sRecord.un32EventMask = TAB_WEATHER_EVENT_MASK;
        sRecord.vEventCallback = TAB_WEATHER_vEventCallback;
        hService = DATA_hCreateService(&sRecord);
    }
    if (hService == nullptr)
    {
        // No service has taken the settings over yet, so they are freed here. After the copy into
        // psService, vTearDown does it.
        DATA_vFreeServiceOptions(&sSettings);
        return nullptr;
    }
    auto* psService = static_cast<TAB_WEATHER_SERVICE_STRUCT*>(hService);
    *psService = TAB_WEATHER_SERVICE_STRUCT{};
    psService->sSettings = sSettings;
    psService->bFileUpdates = sSettings.bDefault;
    (void)KRAU_bInitialize(&psService->tCallbacks, hService, kInitialEvents, un32EventMask, tnCallback,
                           pvUser);
    DATA_DSRL_CONFIG_STRUCT sConfig;
    (void)DATA_hInitDsrlConfig(&sConfig);
    sConfig.eListType = TAB_WEATHER_LIST_TYPE;
    sConfig.un32ImplSize = sizeof(TAB_WEATHER_IMPL_STRUCT);
    sConfig.un32ListAreaSize = sizeof(TAB_WEATHER_DSRL_AREA_STRUCT);
    sConfig.bFavorites = 1;
    // Paired with hTagForTarget below: one saves a favorite location as a tag, the other restores
    // it from that tag.
    sConfig.hTargetFromTag = [](TAG_OBJECT hTag, void*, uint32_t) -> DSRL_TARGET_OBJECT
    { return LOCATION_hRestoreFromTag(hTag); };
    sConfig.hTagForTarget = LOCATION_hSaveToTag;
    sConfig.bDeviceLocation = 1;
    sConfig.n32Distance = TAB_WEATHER_DEVICE_MILES;
    sConfig.eDistanceUnit = DISTANCE_UNIT_TYPE_MILES;
    psService->hImpl = static_cast<TAB_WEATHER_IMPL_STRUCT*>(DATA_hCreateDsrlSupport(hService, &sConfig));
    bool bStarted = false;
    if (psService->hImpl != nullptr)
    {
        // Held while the lists are made; if the lock cannot be taken, they are not made and the
        // start fails.
        ImplLock oLock(psService->hImpl);
        psService->hImpl->hService = hService;
        bStarted = oLock.bLocked() && bCreateLists(psService->hImpl);
    }
    // Comes last because events may arrive once the service runs, and the callback relies on the
    // implementation and its lists.
    bStarted = bStarted && DATA_bStart(hService) == TRUE;
    if (!bStarted)
    {
        // The callbacks live inside the service object, so the object itself is destroyed at the
        // end.
        vTearDown(hService, psService);
        KRAU_vDestroy(&psService->tCallbacks);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

// Only posts a request; the switch happens when TAB_WEATHER_vEventCallback handles the private
// event. SUCCESS therefore means that the event was posted, not that the protocol has enabled the
// reports.
KRA_RETURN_CODE_ENUM TAB_WEATHER_eEnableSkiReports(DATA_SERVICE_OBJECT hService)
{
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DATA_bIsHandleSet(hService) == TRUE ? DATA_hAllocateServiceEvent(hService, &pvArea) : nullptr;
    if (psEvent == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    static_cast<uint8_t*>(pvArea)[0] = 1;
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM TAB_WEATHER_eDisableSkiReports(DATA_SERVICE_OBJECT hService)
{
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DATA_bIsHandleSet(hService) == TRUE ? DATA_hAllocateServiceEvent(hService, &pvArea) : nullptr;
    if (psEvent == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The event is the same as for enabling; this byte alone makes it a disable request.
    static_cast<uint8_t*>(pvArea)[0] = 0;
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

// Walks the weather locations or ski resorts, optionally limited by a name prefix and a state. SQL
// filters by ski flag and prefix, while bSearchRow filters by state from the location id.
KRA_RETURN_CODE_ENUM TAB_WEATHER_eIterateLocations(
    DATA_SERVICE_OBJECT hService, uint8_t bSki, STRING_OBJECT hPrefix, const char* pacState,
    BOOLEAN (*bFunction)(LOCATION_OBJECT hLocation, void* pvArgument), void* pvArgument)
{
    if (bFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    TAB_WEATHER_IMPL_STRUCT* psImpl = psImplOf(psService);
    // The application's function is called under the service's lock, as the walk is over its
    // connection; it must not wait for the service.
    ImplLock oLock(psImpl);
    if (!oLock.bLocked() || psImpl->hDb == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    STRING_OBJECT hCopy = hPrefix != nullptr ? STRING_hDuplicate(hPrefix) : nullptr;
    // Without this test a failed copy would look like a search without a prefix and return far too
    // many locations.
    if (hPrefix != nullptr && hCopy == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    uint8_t un8State = kNoStateFilter;
    if (pacState != nullptr)
    {
        STRING_OBJECT hState = STRING_hCreate(pacState, 0);
        // A null pacState leaves the filter off. A text whose string cannot be made counts as a
        // state that was not found.
        un8State = hState != nullptr ? LOCATION_un8StateIndex(hState) : LOCATION_STATE_NOT_FOUND;
        STRING_vDestroy(hState);
    }
    Search sSearch = {un8State, nullptr, 0, bFunction, pvArgument};
    // The location needs a LOCID from the start; id 0 is replaced by the real one in each matching
    // row.
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(0, LOCID_TYPE_WEATHER, nullptr);
    sSearch.hLocation = hLocId != nullptr
                            ? LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0)
                            : nullptr;
    bool bRan = false;
    if (sSearch.hLocation != nullptr)
    {
        if (hCopy != nullptr)
        {
            // Compares as many leading characters as the prefix has, both sides in upper case:
            // "den" finds "Denver". The first parameter fills ?1, the prefix, and the second ?2,
            // the ski flag, although ?2 comes first in the text.
            sqlite3_stmt* psStatement = SQL_hPrepareStatement(psImpl->hDb, kSelectByPrefix);
            SQL_PARAM_STRUCT asParams[2] = {};
            asParams[0].eType = SQL_PARAM_STRING;
            asParams[0].uValue.hString = hCopy;
            asParams[1].eType = SQL_PARAM_INT;
            asParams[1].uValue.n32Value = bSki;
            bRan =
                psStatement != nullptr && SQL_bExecutePreparedStatement(psImpl->hDb, psStatement, bSearchRow,
                                                                        &sSearch, 2, asParams) == TRUE;
            SQL_vFinalizeStatement(psImpl->hDb, psStatement);
        }
        else
        {
            // The statement is built in a buffer shared through the implementation, which the lock
            // held here keeps for this call.
            bRan = bFormat(psImpl->acSql, sizeof(psImpl->acSql), kSelectBySki, bSki) &&
                   SQL_bQuery(psImpl->hDb, psImpl->acSql, bSearchRow, &sSearch) == TRUE;
        }
        LOCATION_vDestroy(sSearch.hLocation);
    }
    STRING_vDestroy(hCopy);
    // SUCCESS says that the query ran; a search that matches no location also succeeds.
    return bRan ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

uint32_t TAB_WEATHER_eCheckReferenceDbs(const char* pacDirectory, int32_t* pn32OtherVersion,
                                        int32_t* pn32InUseVersion)
{
    if (pn32OtherVersion == nullptr)
    {
        return DATABASEUTILITY_RESULT_NO_REFERENCE_PATH;
    }
    char* pacA = nullptr;
    char* pacB = nullptr;
    // Stays the result when either path cannot be built, and the databases are then not looked at.
    uint32_t eResult = DATABASEUTILITY_RESULT_NO_REFERENCE_PATH;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, TAB_WEATHER_DB_DIRECTORY, TAB_WEATHER_DB_FILE_A,
                                         &pacA) == TRUE &&
        DATABASEUTILITY_bBuildDBFilePath(pacDirectory, TAB_WEATHER_DB_DIRECTORY, TAB_WEATHER_DB_FILE_B,
                                         &pacB) == TRUE)
    {
        eResult = static_cast<uint32_t>(DATABASEUTILITY_eCheckReferenceDbs(
            pacA, pacB, TAB_WEATHER_n32ReadDataVersion, static_cast<uint8_t>(WEATHER1.un32VersionWidth),
            pn32OtherVersion, pn32InUseVersion));
    }
    // Runs on success and failure alike, since the first path may exist when the second could not
    // be built.
    for (char* pacPath : {pacA, pacB})
    {
        if (pacPath != nullptr)
        {
            KRAO_vDestroy(pacPath);
        }
    }
    return eResult;
}

BOOLEAN TAB_WEATHER_bGetReferenceDbPaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT* phInUse,
                                         STRING_OBJECT* phOther)
{
    if (phInUse == nullptr || phOther == nullptr)
    {
        return FALSE;
    }
    *phInUse = nullptr;
    *phOther = nullptr;
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService == nullptr || DATA_bLock(hService) != TRUE)
    {
        return FALSE;
    }
    // Before the database has been looked for, both paths are null and the function returns FALSE.
    if (psService->pacRefDbPath != nullptr && psService->pacOtherRefDbPath != nullptr)
    {
        *phInUse = STRING_hCreate(psService->pacRefDbPath, 0);
        *phOther = STRING_hCreate(psService->pacOtherRefDbPath, 0);
    }
    DATA_vUnlock(hService);
    // The caller gets both strings or none: if one could not be made, the other is destroyed and
    // both outputs go back to null.
    if (*phInUse == nullptr || *phOther == nullptr)
    {
        STRING_vDestroy(*phInUse);
        STRING_vDestroy(*phOther);
        *phInUse = nullptr;
        *phOther = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Writes -1 as the version, which TAB_WEATHER_bReady later treats like an unreadable one and
// passes on as 255. TAB_WEATHER_bSetDataVersion replaces it with a real version.
BOOLEAN TAB_WEATHER_bInvalidateDataVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize)
{
    return hSql != nullptr && pacBuffer != nullptr &&
                   bExecute(hSql, pacBuffer, tSize, kSetDataVersion, static_cast<uint32_t>(-1))
               ? TRUE
               : FALSE;
}

BOOLEAN TAB_WEATHER_bSetDataVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version)
{
    // The version is written last, and only when the time stamp could be updated.
    return hSql != nullptr && pacBuffer != nullptr &&
                   DATABASEUTILITY_bUpdateTimestamp(hSql, pacBuffer, tSize) == TRUE &&
                   bExecute(hSql, pacBuffer, tSize, kSetDataVersion, un8Version)
               ? TRUE
               : FALSE;
}

// TRUE leaves the implementation locked, and the caller has to end the section with
// TAB_WEATHER_bUnlock. Unlike ImplLock, nothing releases it automatically.
BOOLEAN TAB_WEATHER_bLock(DATA_SERVICE_OBJECT hService)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psImplOf(TAB_WEATHER_psService(hService));
    return psImpl != nullptr && KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER) == TRUE ? TRUE : FALSE;
}

// Ends an update begun with TAB_WEATHER_bLock. It walks the result lists and changes their states,
// so the caller must still hold the lock.
BOOLEAN TAB_WEATHER_bUnlock(DATA_SERVICE_OBJECT hService)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psImplOf(TAB_WEATHER_psService(hService));
    if (psImpl == nullptr)
    {
        return FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psImpl->hDsrlList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto hList = static_cast<DSRL_OBJECT>(pvData);
        // A list in error keeps that state; the others become ready now that the update is
        // complete.
        if (DSRL_eState(hList) != DSRL_STATE_ERROR)
        {
            DSRL_vSetState(hList, DSRL_STATE_READY);
        }
    }
    // Released only after the walk, so that the list of result lists cannot change under it.
    KRAO_vUnlock(psImpl);
    return TRUE;
}

namespace
{

struct LocationBind
{
    const WEATHER_LOCATION_RECORD_STRUCT* psLocation; // the record
    // Scaled once in bWriteLocation and used twice, for the bound row and for the corners of its
    // box.
    int32_t n32Lat;                                   // latitude in 2^-22 degree
    int32_t n32Lon;                                   // longitude in 2^-22 degree
};

// Supplies one parameter of kInsertLocation per call, counted from 0. The type is preset to
// integer and only the two text columns change it; an index above 6 is refused.
BOOLEAN bBindLocation(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                      SQL_PARAM_VALUE_UNION* puValue, void* pvBind)
{
    const auto* psBind = static_cast<const LocationBind*>(pvBind);
    const WEATHER_LOCATION_RECORD_STRUCT* psLocation = psBind->psLocation;
    *ptLength = 0;
    *peType = SQL_PARAM_INT;
    switch (un32Index)
    {
    case 0:
        puValue->n32Value = static_cast<int32_t>(psLocation->un32Id);
        return TRUE;
    case 1:
        puValue->n32Value = psLocation->un8Version;
        return TRUE;
    case 2:
        puValue->n32Value = psBind->n32Lat;
        return TRUE;
    case 3:
        puValue->n32Value = psBind->n32Lon;
        return TRUE;
    case 4:
        *peType = SQL_PARAM_STRING;
        puValue->hString = psLocation->hAreaName;
        return TRUE;
    case 5:
        *peType = SQL_PARAM_STRING;
        puValue->hString = psLocation->hIcao;
        return TRUE;
    case 6:
        puValue->n32Value = psLocation->bSki;
        return TRUE;
    default:
        return FALSE;
    }
}

// Writes a location to both tables after removing the rows of the same id, which is why adding and
// replacing can share it. Both coordinates are required.
BOOLEAN bWriteLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                       const WEATHER_LOCATION_RECORD_STRUCT* psLocation)
{
    if (hSql == nullptr || pacBuffer == nullptr || psLocation == nullptr || psLocation->hLat == nullptr ||
        psLocation->hLon == nullptr)
    {
        return FALSE;
    }
    (void)bDeleteRows(hSql, pacBuffer, tSize, psLocation->un32Id);
    // A latitude of 40.5 degrees becomes 40.5 * 4194304 = 169869312.
    LocationBind sBind = {psLocation, OSAL_n32FixedGetScaledValue(psLocation->hLat, kCoordinateBits),
                          OSAL_n32FixedGetScaledValue(psLocation->hLon, kCoordinateBits)};
    if (SQL_bExecuteBoundCommand(hSql, kInsertLocation, 7, bBindLocation, &sBind) != TRUE)
    {
        return FALSE;
    }
    // The R-tree stores a range per axis, so the point is widened by the margin on both sides:
    // lowest and highest latitude, then lowest and highest longitude. bFormat takes one value
    // only, hence the separate call with the same length check.
    const int iWritten =
        std::snprintf(pacBuffer, tSize, kInsertBox, static_cast<unsigned>(psLocation->un32Id),
                      sBind.n32Lat - TAB_WEATHER_BOX_MARGIN, sBind.n32Lat + TAB_WEATHER_BOX_MARGIN,
                      sBind.n32Lon - TAB_WEATHER_BOX_MARGIN, sBind.n32Lon + TAB_WEATHER_BOX_MARGIN);
    return iWritten >= 0 && static_cast<size_t>(iWritten) < tSize &&
                   SQL_bExecuteCommand(hSql, pacBuffer) == TRUE
               ? TRUE
               : FALSE;
}

} // namespace

BOOLEAN TAB_WEATHER_bAddLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                 const WEATHER_LOCATION_RECORD_STRUCT* psLocation)
{
    // An id that already exists is overwritten rather than refused, since the writer clears its
    // rows first.
    return bWriteLocation(hSql, pacBuffer, tSize, psLocation);
}

BOOLEAN TAB_WEATHER_bReplaceLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                     const WEATHER_LOCATION_RECORD_STRUCT* psLocation)
{
    return bWriteLocation(hSql, pacBuffer, tSize, psLocation);
}

BOOLEAN TAB_WEATHER_bDeleteLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint32_t un32LocationId)
{
    return hSql != nullptr && pacBuffer != nullptr && bDeleteRows(hSql, pacBuffer, tSize, un32LocationId)
               ? TRUE
               : FALSE;
}

// Gives -1 for a missing database or when no usable row was read, and 0 when a row was read but
// the query as a whole failed. It also serves as the version reader for the database utility, so
// its signature is fixed.
int32_t TAB_WEATHER_n32ReadDataVersion(SQL_OBJECT hSql)
{
    if (hSql == nullptr)
    {
        return -1;
    }
    VersionRead sRead = {false, 0};
    const bool bRan = SQL_bQuery(hSql, kSelectDataVersion, bVersionRow, &sRead) == TRUE;
    if (!sRead.bSeen)
    {
        return -1;
    }
    return bRan ? sRead.n32Value : 0;
}

// Needs a query that ran and a matching first row; a missing database or an empty table gives
// FALSE. bCheckReferenceDb uses it as the first of its two tests.
BOOLEAN TAB_WEATHER_bCheckDbVersion(SQL_OBJECT hSql, int32_t n32Expected)
{
    SchemaCheck sCheck = {n32Expected, false};
    return hSql != nullptr && SQL_bQuery(hSql, kSelectDbVersion, bSchemaRow, &sCheck) == TRUE &&
                   sCheck.bMatched
               ? TRUE
               : FALSE;
}

WEATHER1_OBJECT TAB_WEATHER_hProtocol(DATA_SERVICE_OBJECT hService)
{
    // Null also for a valid service that has not yet become ready or has been torn down.
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    return psService != nullptr ? psService->hProtocol : nullptr;
}

DATA_TIMED_EVENT_STRUCT* TAB_WEATHER_psTimedEvent(DATA_SERVICE_OBJECT hService)
{
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    return psService != nullptr ? psService->hTimedEvent : nullptr;
}

// Filled by position, so the order must follow the interface structure. The same lock and unlock
// functions appear twice, once around the forecast update and once around the ski update, so both
// kinds of update exclude each other.
const TAB_WEATHER_SERVICE_INTERFACE_STRUCT TAB_WEATHER = {TAB_WEATHER_bReady,
                                                          DATA_bTrue,
                                                          TAB_WEATHER_bError,
                                                          TAB_WEATHER_hStart,
                                                          DATA_bRemoveService,
                                                          DATA_eServiceState,
                                                          DATA_eServiceErrorCode,
                                                          TAB_WEATHER_eEnableSkiReports,
                                                          TAB_WEATHER_eDisableSkiReports,
                                                          TAB_WEATHER_eIterateLocations,
                                                          TAB_WEATHER_eCheckReferenceDbs,
                                                          TAB_WEATHER_bGetReferenceDbPaths,
                                                          TAB_WEATHER_bInvalidateDataVersion,
                                                          TAB_WEATHER_bSetDataVersion,
                                                          TAB_WEATHER_bLock,
                                                          TAB_WEATHER_bUpdateForecast,
                                                          TAB_WEATHER_bUnlock,
                                                          TAB_WEATHER_bLock,
                                                          TAB_WEATHER_bUpdateSkiConditions,
                                                          TAB_WEATHER_bUnlock,
                                                          TAB_WEATHER_bAddLocation,
                                                          TAB_WEATHER_bReplaceLocation,
                                                          TAB_WEATHER_bDeleteLocation,
                                                          TAB_WEATHER_vReleaseForecastSlot,
                                                          TAB_WEATHER_vRefreshForecastSlot,
                                                          TAB_WEATHER_vReleaseSkiSlot,
                                                          TAB_WEATHER_vRefreshSkiSlot};
