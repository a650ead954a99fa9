// Leagues and teams in memory and in "sports.db" (see league.h).
#include "audio/sports/league.h"

#include "audio/sports/league_team_id.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "audio/sports/sports_lock.h"
#include "core/kra_object.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "link/module_cid.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// One team's entry in a league: the team and the identifier of the pair.
struct LEAGUE_TEAM_ENTRY_STRUCT
{
    TEAM_OBJECT hTeam;      // the team (owned by the team service)
    CID_OBJECT hLeagueTeam; // CID_LEAGUE_TEAM_ID {league CID, team CID}, owned by the entry
};

// Allocated apart from the league so that LEAGUE_hCreate can move it to a replacement by swapping
// pointers. A list handle from LEAGUE_hTeams therefore goes on naming the current list after the
// league's version changes.
struct LEAGUE_TEAM_LIST_STRUCT
{
    std::vector<LEAGUE_TEAM_ENTRY_STRUCT> asEntries; // ordered by team CID
};

// One version of a league's record. After LEAGUE_hCreate has filled it, just the team list and the
// stored mark change; a new version comes as a new object, and the old one goes to the trash list.
struct LEAGUE_STRUCT
{
    LEAGUE_TEAM_LIST_STRUCT* psTeams; // the teams that play in the league (handed to a replacement)
    CID_OBJECT hCid;                  // the league CID (own duplicate)
    uint8_t un8Stored;                // 1: the database row holds this version
    uint32_t un32Sport;               // sport code
    char cLetter;                     // letter code of the id
    STRING_OBJECT hAbbreviation;      // abbreviation
    STRING_OBJECT hName;              // name
    uint8_t un8GameAlert;             // 1: takes part in the game alert
    uint8_t un8Tiers;                 // highest tier the game alert covers
    int32_t n32Version;               // record version; -1 placeholder
};

// One version of a team's record. The membership bits answer whether the team plays in a league
// and decide equality in iTeamCompare; the pairs keep the order and the tiers as given and are
// what the database row stores.
struct TEAM_STRUCT
{
    uint8_t aun8Membership[TEAM_MEMBERSHIP_BYTES]; // bit n: plays in league n
    uint8_t aun8Pairs[TEAM_PAIRS * 2];             // {league id, tier}, 255 unused
    CID_OBJECT hCid;                               // the team CID (own duplicate)
    uint8_t un8Stored;                             // 1: the database row holds this version
    STRING_OBJECT hAbbreviation;                   // abbreviation
    STRING_OBJECT hName;                           // name
    STRING_OBJECT hNickname;                       // nickname
    int32_t n32Version;                            // record version; -1 placeholder
};

namespace
{

constexpr char LEAGUE_CTRL_NAME[] = "LEAGUE:Ctrl";
constexpr char TEAM_CTRL_NAME[] = "TEAM:Ctrl";
constexpr uint32_t SPORTS_DIRECTORY_MODE = 0700; // the sports directory is the library's own
constexpr size_t QUERY_BUFFER = 500;
constexpr uint32_t LEAGUE_IDS = 128; // ids with bit 7 set name no league
constexpr uint32_t TEAM_OPEN_FLAGS = 2;

// One service (leagues or teams): its control object, lists and connection.
template <typename T> struct SERVICE_STRUCT
{
    std::vector<T*> apsList;  // listed objects in list order
    std::vector<T*> apsTrash; // replaced objects, valid until uninitialisation
    // Null when the database could not be opened. The service then works in memory: loads and
    // commits return TRUE without touching a table.
    SQL_OBJECT hSql = nullptr;
    int32_t n32TableVersion = SPORTS_VERSION_NONE;
    // Set by un32SetTableVersion and written to the version table by bCommit, with the table
    // version.
    uint8_t un8Complete = 0;
    uint32_t eCidType = CID_VQR_SPORTS_ID;
    // Identifiers that are given a new value for each look-up instead of being made anew. They are
    // shared by the whole service, so their value holds only while its lock is held and until the
    // next bSetCid.
    CID_OBJECT hScratchLeague = nullptr;
    CID_OBJECT hScratchTeam = nullptr;
    // Shared by the service's formatted queries; it is filled and used under the service's lock.
    char acQuery[QUERY_BUFFER] = {};
};
using LEAGUE_SERVICE = SERVICE_STRUCT<LEAGUE_STRUCT>;
using TEAM_SERVICE = SERVICE_STRUCT<TEAM_STRUCT>;

// The public functions load these pointers afresh. The atomics cover the pointer alone; the lists
// behind it are guarded by the service's lock.
std::atomic<LEAGUE_SERVICE*> gpsLeagues{nullptr};
std::atomic<TEAM_SERVICE*> gpsTeams{nullptr};
std::atomic<KRA_OBJECT> ghDecoder{nullptr};

using Lock = SPORTS_Lock;

uint32_t un32CidValue(CID_OBJECT hCid)
{
    // Anything but a full four-byte value gives UINT32_MAX, which lies outside the league ids, so
    // bAddTeam refuses a league whose identifier cannot be read.
    uint32_t un32 = 0;
    return CID_n32GetValue(hCid, &un32) == static_cast<int32_t>(sizeof(un32)) ? un32 : UINT32_MAX;
}

// Sets a scratch identifier's value; the modify reports only a change, so the value is checked.
BOOLEAN bSetCid(CID_OBJECT* phCid, uint32_t un32Value)
{
    (void)CID_bModify(phCid, &un32Value);
    return un32CidValue(*phCid) == un32Value ? TRUE : FALSE;
}

// Team order: CID, then membership as a 128-bit number (byte 15 most significant); overlapping
// masks compare equal, so one id stands for different teams only in disjoint leagues.
int iTeamCompare(const uint8_t* pun8MaskA, CID_OBJECT hA, const uint8_t* pun8MaskB, CID_OBJECT hB)
{
    const int16_t n16 = CID_n16Compare(hA, hB);
    if (n16 != 0)
    {
        return n16;
    }
    // A single shared league makes two entries with the same id the same team. Team 5 in leagues 1
    // and 2 has byte 0 = 0x06, team 5 in league 2 has 0x04; the AND is 0x04, so they compare
    // equal.
    for (size_t t = 0; t < TEAM_MEMBERSHIP_BYTES; ++t)
    {
        if ((pun8MaskA[t] & pun8MaskB[t]) != 0)
        {
            return 0;
        }
    }
    // Reached for masks without a common bit. Team 5 in league 1 (byte 0 = 0x02) against team 5 in
    // league 9 (byte 1 = 0x02): the bytes from 15 down to 2 are equal, byte 1 is 0 against 2, so
    // the first sorts lower.
    for (size_t t = TEAM_MEMBERSHIP_BYTES; t-- > 0;)
    {
        if (pun8MaskA[t] != pun8MaskB[t])
        {
            return pun8MaskA[t] < pun8MaskB[t] ? -1 : 1;
        }
    }
    return 0;
}

// Empties a league's team list, giving back each entry's pair identifier.
void vClearTeams(LEAGUE_TEAM_LIST_STRUCT* psTeams)
{
    // vDestroyLeague also comes here with a half-made league whose list could not be allocated.
    if (psTeams == nullptr)
    {
        return;
    }
    for (const LEAGUE_TEAM_ENTRY_STRUCT& sEntry : psTeams->asEntries)
    {
        CID_vRelease(sEntry.hLeagueTeam);
    }
    psTeams->asEntries.clear();
}

// Frees a league with its list and pair identifiers, but not the teams, which belong to the team
// service. LEAGUE_hCreate also uses it to drop a league it could not finish or does not need.
void vDestroyLeague(LEAGUE_STRUCT* psLeague)
{
    vClearTeams(psLeague->psTeams);
    CID_vDestroy(psLeague->hCid);
    STRING_vDestroyInternal(psLeague->hName);
    STRING_vDestroyInternal(psLeague->hAbbreviation);
    delete psLeague->psTeams;
    delete psLeague;
}

// Frees the team alone. League entries that point at it must be gone before, which is why teams
// taken out of the list are kept in the trash list and TEAM_vUninitialize clears the leagues'
// lists first.
void vDestroyTeam(TEAM_STRUCT* psTeam)
{
    CID_vDestroy(psTeam->hCid);
    STRING_vDestroyInternal(psTeam->hName);
    STRING_vDestroyInternal(psTeam->hNickname);
    STRING_vDestroyInternal(psTeam->hAbbreviation);
    delete psTeam;
}

// ---- the database ----------------------------------------------------------------------------

constexpr const char* SCHEMA[] = {
    "create table LeagueVersion ( TableVersion int,  TableComplete int  ); ",
    "INSERT INTO LeagueVersion VALUES(-1,0);",
    "create table Leagues (  LEAGUEID int, Version tinyint, Abbr text, Name text, Sport int, SFEnabled int, "
    "SFTiers int, primary key (LEAGUEID)  ); ",
    "create table TeamVersion ( TableVersion int,  TableComplete int  ); ",
    "INSERT INTO TeamVersion VALUES(-1,0);",
    "create table Teams (  TEAMID int, Version int, Abbr text, Name text, Nickname text, LeagueTiers blob "
    "); ",
    "create index if not exists teams_id_index ON Teams (TEAMID ASC);",
    "create table SchemaVersion ( Version int  ); ",
};

// Makes the tables of both services in one transaction. The league service alone passes this
// function when it opens the database, so with no file yet LEAGUE_bInitialize has to run before
// TEAM_bInitialize for the teams to find one.
BOOLEAN bCreateSchema(SQL_OBJECT hSql, void*)
{
    if (SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    BOOLEAN bOk = TRUE;
    for (const char* pacSql : SCHEMA)
    {
        // After the first failed command bOk stays FALSE and the remaining commands are skipped.
        bOk = bOk == TRUE ? SQL_bExecuteCommand(hSql, pacSql) : FALSE;
    }
    // The schema version goes in last. A file whose tables were not completed has no such row and
    // does not pass bCheckSchema.
    char acSql[64];
    std::snprintf(acSql, sizeof(acSql), "INSERT INTO SchemaVersion VALUES(%d);",
                  static_cast<int>(SPORTS_DB_SCHEMA_VERSION));
    bOk = bOk == TRUE ? SQL_bExecuteCommand(hSql, acSql) : FALSE;
    // The transaction is ended after a failed command too, and the result is TRUE only when both
    // the commands and the end succeeded.
    return SQL_bEndTransaction(hSql) == TRUE ? bOk : FALSE;
}

// Carries the version query into bCheckSchema and the table's version and completeness back out to
// psStart, so the opening check also loads these two values.
struct CHECK_STRUCT
{
    const char* pacVersionQuery; // "select * from LeagueVersion;" or TeamVersion
    int32_t n32Version = SPORTS_VERSION_NONE;
    uint8_t un8Complete = 0;
    uint32_t un32Rows = 0;
    bool bSchemaOk = false;
};

BOOLEAN bCheckSchema(SQL_OBJECT hSql, void* pvCheck)
{
    auto* psCheck = static_cast<CHECK_STRUCT*>(pvCheck);
    // Reset at the start, so running the check again with the same structure does not add to an
    // earlier row count.
    psCheck->bSchemaOk = false;
    psCheck->un32Rows = 0;
    const BOOLEAN bRan = SQL_bQuery(
        hSql, "select Version from SchemaVersion;",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
        {
            auto* ps = static_cast<CHECK_STRUCT*>(pv);
            ++ps->un32Rows;
            // Each row overwrites the verdict of the one before, so the row count is needed as
            // well to refuse a table with more than one version.
            ps->bSchemaOk = un32Columns == 1 && psColumns[0].eType == SQL_COLUMN_INTEGER &&
                            psColumns[0].n64Value == SPORTS_DB_SCHEMA_VERSION;
            return TRUE;
        },
        psCheck);
    // Exactly one row with the expected version is accepted; no row, several rows or a failed
    // query refuse the file before the version table is read.
    if (bRan != TRUE || !psCheck->bSchemaOk || psCheck->un32Rows != 1)
    {
        return FALSE;
    }
    psCheck->n32Version = SPORTS_VERSION_NONE;
    psCheck->un8Complete = 0;
    return SQL_bQuery(
        hSql, psCheck->pacVersionQuery,
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
        {
            auto* ps = static_cast<CHECK_STRUCT*>(pv);
            // A row of another shape leaves the defaults: no version, not complete.
            if (un32Columns == 2)
            {
                ps->n32Version = static_cast<int32_t>(psColumns[0].n64Value);
                ps->un8Complete = static_cast<uint8_t>(psColumns[1].n64Value);
            }
            // One row is enough, so the walk stops after it.
            return FALSE;
        },
        psCheck);
}

// The path of "sports.db" (the directory made with mode 0700); null when there is none.
char* pacDatabasePath()
{
    // The directory's path is built without a file name first, since the directory has to be made
    // and checked before the file's path is of use. The caller frees the returned path with
    // KRAO_vDestroy.
    char* pacDirectory = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(nullptr, SPORTS_DB_DIRECTORY, nullptr, &pacDirectory) != TRUE)
    {
        return nullptr;
    }
    // Only a directory of this user, never a link someone else planted, holds the database.
    struct stat sStat = {};
    // An existing directory is accepted, and errno is read straight after mkdir before another
    // call can change it. lstat looks at the entry itself, so a symbolic link fails the S_ISDIR
    // test even when it leads to a directory.
    const bool bOwn = (::mkdir(pacDirectory, SPORTS_DIRECTORY_MODE) == 0 || errno == EEXIST) &&
                      ::lstat(pacDirectory, &sStat) == 0 && S_ISDIR(sStat.st_mode) &&
                      sStat.st_uid == ::getuid();
    KRAO_vDestroy(pacDirectory);
    if (!bOwn)
    {
        return nullptr;
    }
    char* pacPath = nullptr;
    return DATABASEUTILITY_bBuildDBFilePath(nullptr, SPORTS_DB_DIRECTORY, SPORTS_DB_FILE, &pacPath) == TRUE
               ? pacPath
               : nullptr;
}

// Makes the control object, builds the service in its memory and opens the database. A missing
// path or a failed open does not fail the start; null is returned just when the control object
// cannot be made.
template <typename T> SERVICE_STRUCT<T>* psStart(const char* pacName, KRA_OBJECT hParent, bool bLeagues)
{
    void* pvCtrl = KRAO_hCreate(pacName, sizeof(SERVICE_STRUCT<T>), hParent, KRAO_OWN_LOCK);
    if (pvCtrl == nullptr)
    {
        return nullptr;
    }
    // The object's memory is raw bytes as far as C++ is concerned; the vectors and defaults need
    // this construction, and vStop calls the matching destructor by hand.
    auto* psService = new (pvCtrl) SERVICE_STRUCT<T>();
    char* pacPath = pacDatabasePath();
    CHECK_STRUCT sCheck{bLeagues ? "select * from LeagueVersion;" : "select * from TeamVersion;"};
    if (pacPath != nullptr)
    {
        // The league service may create the file and its schema; the team service opens an
        // existing one and checks it. Each keeps its own connection.
        psService->hSql =
            bLeagues ? DATABASEUTILITY_hOpenOrCreate(pacPath, bCreateSchema, nullptr, bCheckSchema, &sCheck,
                                                     nullptr)
                     : DATABASEUTILITY_hOpenChecked(pacPath, bCheckSchema, &sCheck, nullptr, TEAM_OPEN_FLAGS);
        KRAO_vDestroy(pacPath);
    }
    // The version and completeness found by the check are taken over only with an open database;
    // otherwise the defaults stay.
    if (psService->hSql != nullptr)
    {
        psService->n32TableVersion = sCheck.n32Version;
        psService->un8Complete = sCheck.un8Complete;
    }
    if (hParent == nullptr)
    {
        KRAO_vUnlock(pvCtrl);
    }
    return psService;
}

// Frees a service whose global pointer has already been cleared. Listed and trashed objects are
// both destroyed here, so handles handed out earlier end with the service.
template <typename T> void vStop(SERVICE_STRUCT<T>* psService, void (*vDestroy)(T*))
{
    SQL_vClose(psService->hSql);
    for (T* ps : psService->apsList)
    {
        vDestroy(ps);
    }
    for (T* ps : psService->apsTrash)
    {
        vDestroy(ps);
    }
    CID_vRelease(psService->hScratchLeague);
    CID_vRelease(psService->hScratchTeam);
    // Ends the C++ object, freeing the vectors' storage, before the memory it was built in is
    // given back.
    psService->~SERVICE_STRUCT<T>();
    KRAO_vDestroy(psService);
}

template <typename T>
uint32_t un32SetTableVersion(SERVICE_STRUCT<T>* psService, int32_t n32Version, uint32_t* pun32Total,
                             uint32_t un32Expected)
{
    // Zeroed before the lock is tried, so a caller reads 0 and not an old value when the lock
    // fails.
    if (pun32Total != nullptr)
    {
        *pun32Total = 0;
    }
    // A null service must come out as not held here, since the lines below use the pointer. The
    // other functions that pass a loaded service pointer to Lock rely on the same.
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return 0;
    }
    // Counts the listed objects that already carry the new version. With 30 listed, 28 of them at
    // version 7, and a call for version 7, the result is 28 and the total 30.
    const auto un32Count =
        static_cast<uint32_t>(std::count_if(psService->apsList.begin(), psService->apsList.end(),
                                            [&](const T* ps) { return ps->n32Version == n32Version; }));
    if (pun32Total != nullptr)
    {
        *pun32Total = static_cast<uint32_t>(psService->apsList.size());
    }
    psService->n32TableVersion = n32Version;
    // Complete means exactly the expected number at this version: with 28 found, 28 expected gives
    // 1 and 30 expected gives 0. Both values stay in memory until bCommit writes them.
    psService->un8Complete = un32Expected == un32Count ? 1 : 0;
    return un32Count;
}

template <typename T>
BOOLEAN bTableVersion(SERVICE_STRUCT<T>* psService, int32_t* pn32Version, uint8_t* pun8Complete)
{
    // Held over both reads, so the version and its completeness belong together. Either pointer
    // may be null when the caller needs just one of them.
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    if (pn32Version != nullptr)
    {
        *pn32Version = psService->n32TableVersion;
    }
    if (pun8Complete != nullptr)
    {
        *pun8Complete = psService->un8Complete;
    }
    return TRUE;
}

// Row found by a write step's select: its version and ROWID.
struct ROW_STRUCT
{
    bool bFound = false;
    int32_t n32Version = 0;
    int64_t n64RowId = 0;
    const uint8_t* pun8Pairs = nullptr; // teams: the blob to match
};

// Supplies one parameter per call from the vector in pvParams; the index counts from 0, and past
// the end it returns FALSE. The vector must outlive the command that uses it.
BOOLEAN bBindParams(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                    SQL_PARAM_VALUE_UNION* puValue, void* pvParams)
{
    auto* psParams = static_cast<std::vector<SQL_PARAM_STRUCT>*>(pvParams);
    if (un32Index >= psParams->size())
    {
        return FALSE;
    }
    *peType = (*psParams)[un32Index].eType;
    *ptLength = (*psParams)[un32Index].tLength;
    *puValue = (*psParams)[un32Index].uValue;
    return TRUE;
}

SQL_PARAM_STRUCT sInt(int32_t n32)
{
    return {SQL_PARAM_INT, {.n32Value = n32}, 0};
}
// Holds the STRING's handle and not its text, so the league or team that owns it must stay alive
// until the command has run. The commit holds the service's lock over that time.
SQL_PARAM_STRUCT sText(STRING_OBJECT h)
{
    return {SQL_PARAM_STRING, {.hString = h}, 0};
}

// Writes one league under the commit's lock and transaction. It looks for a row with the league's
// id, then leaves it, updates it or inserts a new one.
bool bWriteLeague(LEAGUE_SERVICE* psService, LEAGUE_STRUCT* psLeague)
{
    const uint32_t un32Id = un32CidValue(psLeague->hCid);
    std::snprintf(psService->acQuery, QUERY_BUFFER, "select Version,ROWID from leagues where (LEAGUEID = %u)",
                  un32Id);
    ROW_STRUCT sRow;
    if (SQL_bQuery(
            psService->hSql, psService->acQuery,
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
            {
                auto* ps = static_cast<ROW_STRUCT*>(pv);
                if (un32Columns == 2)
                {
                    ps->bFound = true;
                    ps->n32Version = static_cast<int32_t>(psColumns[0].n64Value);
                    ps->n64RowId = psColumns[1].n64Value;
                }
                // LEAGUEID is the table's primary key, so there is no second row to look at.
                return FALSE;
            },
            &sRow) != TRUE)
    {
        return false;
    }
    // The row already holds this version; its contents are not compared, the version alone
    // decides.
    if (sRow.bFound && sRow.n32Version == psLeague->n32Version)
    {
        psLeague->un8Stored = 1;
        return true;
    }
    // The order must follow the question marks below. Insert and update name the same seven
    // columns in the same order, so one vector serves both.
    std::vector<SQL_PARAM_STRUCT> asParams = {sInt(static_cast<int32_t>(un32Id)),
                                              sInt(psLeague->n32Version),
                                              sText(psLeague->hAbbreviation),
                                              sText(psLeague->hName),
                                              sInt(static_cast<int32_t>(psLeague->un32Sport)),
                                              sInt(psLeague->un8GameAlert),
                                              sInt(psLeague->un8Tiers)};
    const char* pacSql = "insert into Leagues (LEAGUEID, Version, Abbr, Name, Sport, SFEnabled, SFTiers) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?);";
    if (sRow.bFound)
    {
        pacSql =
            "update Leagues set LEAGUEID = ?, Version = ?, Abbr = ?, Name = ?, Sport = ?, SFEnabled = ?, "
            "SFTiers = ? where ROWID = ?;";
        // The eighth parameter, for the update's ROWID. It points into sRow, which therefore has
        // to live until the command has run.
        asParams.push_back({SQL_PARAM_INT64, {.pn64Value = &sRow.n64RowId}, 0});
    }
    const BOOLEAN bOk = SQL_bExecuteBoundCommand(
        psService->hSql, pacSql, static_cast<uint32_t>(asParams.size()), bBindParams, &asParams);
    // On failure the mark is 0, so a later commit tries this league again.
    psLeague->un8Stored = bOk == TRUE ? 1 : 0;
    return bOk == TRUE;
}

// Works like bWriteLeague, but the id alone does not find the row: teams in separate leagues may
// share an id, so the row's league and tier pairs must match as well.
bool bWriteTeam(TEAM_SERVICE* psService, TEAM_STRUCT* psTeam)
{
    const uint32_t un32Id = un32CidValue(psTeam->hCid);
    std::snprintf(psService->acQuery, QUERY_BUFFER,
                  "select LeagueTiers,Version,ROWID from teams where (TEAMID = %u);", un32Id);
    ROW_STRUCT sRow;
    sRow.pun8Pairs = psTeam->aun8Pairs;
    if (SQL_bQuery(
            psService->hSql, psService->acQuery,
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
            {
                auto* ps = static_cast<ROW_STRUCT*>(pv);
                // The type and length are tested before memcmp, so the comparison does not read
                // past a shorter blob. The order of the pairs counts: {3,1},{9,2} does not match
                // {9,2},{3,1}.
                if (un32Columns == 3 && psColumns[0].eType == SQL_COLUMN_BLOB &&
                    psColumns[0].tLength == TEAM_PAIRS * 2 &&
                    std::memcmp(psColumns[0].uValue.pvBlob, ps->pun8Pairs, TEAM_PAIRS * 2) == 0)
                {
                    ps->bFound = true;
                    ps->n32Version = static_cast<int32_t>(psColumns[1].n64Value);
                    ps->n64RowId = psColumns[2].n64Value;
                    return FALSE;
                }
                // Another team with the same id, or a row that does not match; the walk goes on to
                // the next row.
                return TRUE;
            },
            &sRow) != TRUE)
    {
        return false;
    }
    if (sRow.bFound && sRow.n32Version == psTeam->n32Version)
    {
        psTeam->un8Stored = 1;
        return true;
    }
    std::vector<SQL_PARAM_STRUCT> asParams = {
        sInt(static_cast<int32_t>(un32Id)), sInt(psTeam->n32Version & 0xffff),
        sText(psTeam->hAbbreviation),       sText(psTeam->hName),
        sText(psTeam->hNickname),           {SQL_PARAM_BLOB, {.pvBlob = psTeam->aun8Pairs}, TEAM_PAIRS * 2}};
    const char* pacSql =
        "insert into Teams (TEAMID, Version, Abbr, Name, Nickname, LeagueTiers) values ( ?, ?, ?, ?, ?, ?);";
    // With no matching row the team is inserted, even when other rows carry the same id; the Teams
    // table has no primary key on TEAMID.
    if (sRow.bFound)
    {
        pacSql =
            "update Teams set TEAMID = ?, Version = ?, Abbr = ?, Name = ?, Nickname = ?, LeagueTiers = ? "
            "where ROWID = ?;";
        asParams.push_back({SQL_PARAM_INT64, {.pn64Value = &sRow.n64RowId}, 0});
    }
    const BOOLEAN bOk = SQL_bExecuteBoundCommand(
        psService->hSql, pacSql, static_cast<uint32_t>(asParams.size()), bBindParams, &asParams);
    psTeam->un8Stored = bOk == TRUE ? 1 : 0;
    return bOk == TRUE;
}

// The commit shared by both tables: delete other versions, write the unstored rows, the version row.
template <typename T>
BOOLEAN bCommit(SERVICE_STRUCT<T>* psService, int32_t n32Version, const char* pacTable,
                const char* pacVersionTable, bool (*bWrite)(SERVICE_STRUCT<T>*, T*))
{
    // Without a service there is nothing to commit, which counts as success; a service that cannot
    // be locked does not.
    if (psService == nullptr)
    {
        return TRUE;
    }
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    // A service that works in memory alone has no table to write.
    if (psService->hSql == nullptr)
    {
        return TRUE;
    }
    // The deletion, the rows and the version row share one transaction, and un32SetTableVersion
    // has to be called before the commit for the completeness written to be current.
    if (SQL_bStartTransaction(psService->hSql) != TRUE)
    {
        return FALSE;
    }
    BOOLEAN bResult = FALSE;
    // With SPORTS_VERSION_NONE no rows are deleted and the table version stays; this is how the
    // uninitialise functions save what is still unstored.
    if (n32Version != SPORTS_VERSION_NONE)
    {
        std::snprintf(psService->acQuery, QUERY_BUFFER, "delete from %s where (Version != %u)", pacTable,
                      static_cast<uint32_t>(n32Version));
        bResult = SQL_bExecuteCommand(psService->hSql, psService->acQuery);
        if (bResult == TRUE)
        {
            psService->n32TableVersion = n32Version;
        }
    }
    bool bWalked = true;
    for (T* ps : psService->apsList)
    {
        // Skips placeholders, which are never written, objects whose row is up to date, and
        // objects of another version. Committing version 7 with objects at -1, 6 and 7 writes just
        // the unstored ones at 7.
        if (ps->n32Version == SPORTS_VERSION_NONE || ps->un8Stored == 1 ||
            (n32Version != SPORTS_VERSION_NONE && ps->n32Version != n32Version))
        {
            continue;
        }
        if (!bWrite(psService, ps))
        {
            bWalked = false;
            break;
        }
    }
    // The version row is written last and only after the walk went through, so it does not
    // announce a version whose rows could not be written.
    if (bWalked)
    {
        std::snprintf(psService->acQuery, QUERY_BUFFER,
                      "Update %s set TableVersion = %d, TableComplete = %d ;", pacVersionTable,
                      static_cast<int>(psService->n32TableVersion), static_cast<int>(psService->un8Complete));
        bResult = SQL_bExecuteCommand(psService->hSql, psService->acQuery);
    }
    return SQL_bEndTransaction(psService->hSql) == TRUE ? bResult : FALSE;
}

// Makes the identifier at first use with the value 0; bSetCid gives it the real value later. An
// identifier that exists is kept as it is, and eType then plays no part.
bool bEnsureScratch(CID_OBJECT* phCid, uint32_t eType)
{
    const uint32_t un32Zero = 0;
    if (*phCid == nullptr)
    {
        *phCid = CID_hCreateFromPool(nullptr, eType, &un32Zero);
    }
    return *phCid != nullptr;
}

// The caller must hold the league service's lock. The pointer stays usable after a replacement, as
// replaced leagues are kept in the trash list.
LEAGUE_OBJECT hFindLocked(LEAGUE_SERVICE* psService, CID_OBJECT hCid)
{
    for (LEAGUE_STRUCT* ps : psService->apsList)
    {
        if (CID_n16Compare(ps->hCid, hCid) == 0)
        {
            return ps;
        }
    }
    return nullptr;
}

// Puts the team in the league's list (team CID order) with the identifier of the pair, and sets
// the league's membership bit. Nothing is left of a failed add.
bool bAddTeam(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam)
{
    const uint32_t un32Id = un32CidValue(hLeague->hCid);
    // Keeps the bit index below inside the membership array; an id of 128 or more would fall
    // behind its last byte.
    if (un32Id >= LEAGUE_IDS)
    {
        return false;
    }
    auto& asEntries = hLeague->psTeams->asEntries;
    // Compared by pointer and not by identifier, so a team already in the list is not entered
    // twice. The membership bit is then set again, which changes nothing.
    if (std::find_if(asEntries.begin(), asEntries.end(),
                     [hTeam](const LEAGUE_TEAM_ENTRY_STRUCT& s)
                     { return s.hTeam == hTeam; }) == asEntries.end())
    {
        // The pair identifier is made before the list or the mask is touched, so a failure here
        // leaves both unchanged.
        const LEAGUE_TEAM_ID_STRUCT sPair = {hLeague->hCid, hTeam->hCid};
        CID_OBJECT hLeagueTeam = CID_hCreateFromPool(nullptr, CID_LEAGUE_TEAM_ID, &sPair);
        if (hLeagueTeam == nullptr)
        {
            return false;
        }
        // upper_bound places the team behind entries with an equal identifier, which keeps the
        // list ordered by team identifier.
        auto it = std::upper_bound(asEntries.begin(), asEntries.end(), hTeam,
                                   [](TEAM_OBJECT hA, const LEAGUE_TEAM_ENTRY_STRUCT& sB)
                                   { return CID_n16Compare(hA->hCid, sB.hTeam->hCid) < 0; });
        asEntries.insert(it, {hTeam, hLeagueTeam});
    }
    // League 10 is byte 1, bit 2: 10 / 8 = 1, 10 % 8 = 2, so 0x04 is set in byte 1.
    hTeam->aun8Membership[un32Id / 8] |= static_cast<uint8_t>(1U << (un32Id % 8));
    return true;
}

// Takes out the entry and gives back its pair identifier, which the entry owned. The team's own
// membership bit stays set; a team that is not in the list changes nothing.
void vRemoveTeam(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam)
{
    auto& asEntries = hLeague->psTeams->asEntries;
    auto it = std::find_if(asEntries.begin(), asEntries.end(),
                           [hTeam](const LEAGUE_TEAM_ENTRY_STRUCT& s) { return s.hTeam == hTeam; });
    if (it != asEntries.end())
    {
        CID_vRelease(it->hLeagueTeam);
        asEntries.erase(it);
    }
}

// The league of id n, found or made as a placeholder (team service's scratch CID).
LEAGUE_OBJECT hLeagueOfId(TEAM_SERVICE* psTeams, uint32_t un32Id)
{
    // Uses the league service's identifier type so that the comparison with listed leagues is
    // between like identifiers. The scratch identifier belongs to the team service, so its lock
    // must be held by the caller.
    if (!bEnsureScratch(&psTeams->hScratchLeague, gpsLeagues.load() != nullptr
                                                      ? gpsLeagues.load()->eCidType
                                                      : uint32_t{CID_VQR_SPORTS_ID}) ||
        bSetCid(&psTeams->hScratchLeague, un32Id) != TRUE)
    {
        return nullptr;
    }
    return LEAGUE_hFind(psTeams->hScratchLeague, TRUE);
}

} // namespace

// =============================================================================================
// Service start and stop
// =============================================================================================

BOOLEAN LEAGUE_bInitialize(KRA_OBJECT hParent)
{
    // A second call finds the service running and changes nothing; hParent is then not used.
    if (gpsLeagues.load() != nullptr)
    {
        return TRUE;
    }
    LEAGUE_SERVICE* psService = psStart<LEAGUE_STRUCT>(LEAGUE_CTRL_NAME, hParent, true);
    gpsLeagues.store(psService);
    return psService != nullptr ? TRUE : FALSE;
}

BOOLEAN TEAM_bInitialize(KRA_OBJECT hParent)
{
    if (gpsTeams.load() != nullptr)
    {
        return TRUE;
    }
    TEAM_SERVICE* psService = psStart<TEAM_STRUCT>(TEAM_CTRL_NAME, hParent, false);
    gpsTeams.store(psService);
    return psService != nullptr ? TRUE : FALSE;
}

void LEAGUE_vUninitialize(void)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    if (psService == nullptr)
    {
        return;
    }
    // Saves unstored leagues and the version row while the global pointer is still set, because
    // LEAGUE_bCommit finds the service through it.
    LEAGUE_bCommit(SPORTS_VERSION_NONE);
    // Cleared before the objects are destroyed, so a function that loads the pointer from here on
    // finds no service.
    gpsLeagues.store(nullptr);
    vStop(psService, vDestroyLeague);
    ghDecoder.store(nullptr);
}

void TEAM_vUninitialize(void)
{
    TEAM_SERVICE* psService = gpsTeams.load();
    if (psService == nullptr)
    {
        return;
    }
    // Has to come before the pointer is cleared, as in LEAGUE_vUninitialize.
    TEAM_bCommit(SPORTS_VERSION_NONE);
    gpsTeams.store(nullptr);
    // The leagues' team lists point at these teams: forget the links first.
    if (LEAGUE_SERVICE* psLeagues = gpsLeagues.load(); psLeagues != nullptr)
    {
        Lock sLock(psLeagues);
        for (LEAGUE_STRUCT* ps : psLeagues->apsList)
        {
            // Gives back the pair identifiers and empties the list; the leagues themselves stay
            // and can be used without teams. Trashed leagues need no visit, since their list went
            // to the replacement.
            vClearTeams(ps->psTeams);
        }
    }
    vStop(psService, vDestroyTeam);
}

// =============================================================================================
// Load
// =============================================================================================

BOOLEAN LEAGUE_bLoad(uint32_t eCidType)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    // Kept even when there is no database: LEAGUE_hCreateCid and the look-up by league id take the
    // type from here.
    psService->eCidType = eCidType;
    if (!bEnsureScratch(&psService->hScratchLeague, eCidType))
    {
        return FALSE;
    }
    if (psService->hSql == nullptr)
    {
        return TRUE;
    }
    SQL_bStartTransaction(psService->hSql);
    const BOOLEAN bOk = SQL_bQuery(
        psService->hSql, "select * from leagues order by LEAGUEID",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
        {
            // Runs with the service's lock held, and LEAGUE_hCreate takes the same lock again, so
            // the load relies on a lock that its holder can take more than once.
            auto* ps = static_cast<LEAGUE_SERVICE*>(pv);
            // A row of another shape or without text is passed over with TRUE; one bad row does
            // not end the load.
            if (un32Columns != 7 || psColumns[2].eType != SQL_COLUMN_TEXT ||
                psColumns[3].eType != SQL_COLUMN_TEXT)
            {
                return TRUE;
            }
            const auto un32Id = static_cast<uint32_t>(psColumns[0].n64Value);
            if (bSetCid(&ps->hScratchLeague, un32Id) != TRUE)
            {
                return TRUE;
            }
            // The columns follow the create statement: id, version, abbreviation, name, sport,
            // game alert, tiers. LEAGUE_hCreate wants the name first, hence column 3 before column
            // 2.
            LEAGUE_OBJECT hLeague = LEAGUE_hCreate(
                static_cast<uint32_t>(psColumns[4].n64Value), LEAGUE_cLetterOfId(un32Id), ps->hScratchLeague,
                static_cast<int32_t>(psColumns[1].n64Value), psColumns[3].uValue.pacText,
                psColumns[2].uValue.pacText, psColumns[5].n64Value != 0 ? TRUE : FALSE,
                static_cast<uint8_t>(psColumns[6].n64Value));
            if (hLeague != nullptr)
            {
                // The league came from its row, so the next commit need not write it.
                hLeague->un8Stored = 1;
            }
            return TRUE;
        },
        psService);
    SQL_bEndTransaction(psService->hSql);
    return bOk;
}

BOOLEAN TEAM_bLoad(uint32_t eCidType)
{
    TEAM_SERVICE* psService = gpsTeams.load();
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    psService->eCidType = eCidType;
    LEAGUE_SERVICE* psLeagues = gpsLeagues.load();
    // Two scratch identifiers are needed at once: the team's is in use as the argument of
    // TEAM_hCreate while that function sets the league's to look up leagues.
    if (!bEnsureScratch(&psService->hScratchTeam, eCidType) ||
        !bEnsureScratch(&psService->hScratchLeague, psLeagues != nullptr ? psLeagues->eCidType : eCidType))
    {
        return FALSE;
    }
    if (psService->hSql == nullptr)
    {
        return TRUE;
    }
    SQL_bStartTransaction(psService->hSql);
    const BOOLEAN bOk = SQL_bQuery(
        psService->hSql, "select * from Teams order by TEAMID",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
        {
            auto* ps = static_cast<TEAM_SERVICE*>(pv);
            if (un32Columns != 6)
            {
                return TRUE;
            }
            // Columns 2 to 4 are the abbreviation, name and nickname. Each must be text, since
            // they are read through pacText below.
            for (uint32_t u = 2; u < 5; ++u)
            {
                if (psColumns[u].eType != SQL_COLUMN_TEXT)
                {
                    return TRUE;
                }
            }
            if (bSetCid(&ps->hScratchTeam, static_cast<uint32_t>(psColumns[0].n64Value)) != TRUE)
            {
                return FALSE;
            }
            // A blob of another length (a damaged file): at most 16 bytes, the rest unused pairs.
            uint8_t aun8Pairs[TEAM_PAIRS * 2];
            // Every pair starts as unused, so a missing or short blob leaves the remaining pairs
            // without a league.
            for (size_t t = 0; t < TEAM_PAIRS; ++t)
            {
                aun8Pairs[2 * t] = LEAGUE_ID_NONE;
                aun8Pairs[2 * t + 1] = 0;
            }
            if (psColumns[5].eType == SQL_COLUMN_BLOB && psColumns[5].uValue.pvBlob != nullptr)
            {
                std::memcpy(aun8Pairs, psColumns[5].uValue.pvBlob,
                            std::min(psColumns[5].tLength, sizeof(aun8Pairs)));
            }
            uint8_t aun8Ids[TEAM_PAIRS];
            uint8_t aun8Tiers[TEAM_PAIRS];
            uint32_t un32Count = 0;
            for (size_t t = 0; t < TEAM_PAIRS; ++t)
            {
                // Packs the used pairs into two arrays, as TEAM_hCreate takes ids and tiers apart.
                // Pairs {3,1},{255,0},{9,2} give ids 3 and 9, tiers 1 and 2, and a count of 2.
                if (aun8Pairs[2 * t] != LEAGUE_ID_NONE)
                {
                    aun8Ids[un32Count] = aun8Pairs[2 * t];
                    aun8Tiers[un32Count++] = aun8Pairs[2 * t + 1];
                }
            }
            // This also enters the team in the lists of its leagues, and a league not known yet is
            // made as a placeholder. Loading the leagues first avoids that; a placeholder is
            // otherwise replaced when the real league is created.
            TEAM_OBJECT hTeam =
                TEAM_hCreate(ps->hScratchTeam, static_cast<int32_t>(psColumns[1].n64Value),
                             psColumns[3].uValue.pacText, psColumns[4].uValue.pacText,
                             psColumns[2].uValue.pacText, un32Count, aun8Ids, un32Count, aun8Tiers);
            if (hTeam == nullptr)
            {
                // Unlike a row of the wrong shape, a team that cannot be made ends the walk.
                return FALSE;
            }
            hTeam->un8Stored = 1;
            return TRUE;
        },
        psService);
    SQL_bEndTransaction(psService->hSql);
    return bOk;
}

// =============================================================================================
// Creation and look-up
// =============================================================================================

LEAGUE_OBJECT LEAGUE_hCreate(uint32_t un32Sport, char cLetter, CID_OBJECT hLeagueCid, int32_t n32Version,
                             const char* pacName, const char* pacAbbreviation, BOOLEAN bGameAlert,
                             uint8_t un8Tiers)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    if (hLeagueCid == nullptr || pacName == nullptr || pacAbbreviation == nullptr)
    {
        return nullptr;
    }
    // Held to the end, so the search, the replacement and the insertion see the same list.
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return nullptr;
    }
    auto* psLeague = new (std::nothrow) LEAGUE_STRUCT{};
    if (psLeague == nullptr)
    {
        return nullptr;
    }
    psLeague->psTeams = new (std::nothrow) LEAGUE_TEAM_LIST_STRUCT{};
    psLeague->hCid = CID_hDuplicate(hLeagueCid);
    psLeague->hName = STRING_hCreate(pacName, 0);
    psLeague->hAbbreviation = STRING_hCreate(pacAbbreviation, 0);
    psLeague->un32Sport = un32Sport;
    psLeague->cLetter = cLetter;
    psLeague->un8GameAlert = bGameAlert == TRUE ? 1 : 0;
    psLeague->un8Tiers = un8Tiers;
    psLeague->n32Version = n32Version;
    // The parts are made without checks in between and tested together here; vDestroyLeague then
    // frees those that exist.
    if (psLeague->psTeams == nullptr || psLeague->hCid == nullptr || psLeague->hName == nullptr ||
        psLeague->hAbbreviation == nullptr)
    {
        vDestroyLeague(psLeague);
        return nullptr;
    }
    auto& apsList = psService->apsList;
    // The list is kept in identifier order, so the position found serves both cases: an equal
    // entry to replace, or the place for a new one.
    auto it = std::lower_bound(apsList.begin(), apsList.end(), psLeague,
                               [](LEAGUE_STRUCT* psA, LEAGUE_STRUCT* psB)
                               { return CID_n16Compare(psA->hCid, psB->hCid) < 0; });
    if (it != apsList.end() && CID_n16Compare((*it)->hCid, psLeague->hCid) == 0)
    {
        LEAGUE_STRUCT* psOld = *it;
        // The same version counts as the same record: the new object is dropped and the listed one
        // returned, even if the other arguments differ.
        if (psOld->n32Version == n32Version)
        {
            vDestroyLeague(psLeague);
            return psOld;
        }
        // The teams stay attached: the new league takes the old one's list, the old keeps none.
        std::swap(psLeague->psTeams, psOld->psTeams);
        // Callers may still hold the old handle, so it is parked until uninitialisation and not
        // freed. The push goes to another vector, so the iterator into the list stays valid for
        // the next line.
        psService->apsTrash.push_back(psOld);
        *it = psLeague;
        return psLeague;
    }
    apsList.insert(it, psLeague);
    return psLeague;
}

TEAM_OBJECT TEAM_hCreate(CID_OBJECT hTeamCid, int32_t n32Version, const char* pacName,
                         const char* pacNickname, const char* pacAbbreviation, uint32_t un32LeagueCount,
                         const uint8_t* pun8Leagues, uint32_t un32TierCount, const uint8_t* pun8Tiers)
{
    TEAM_SERVICE* psService = gpsTeams.load();
    if (hTeamCid == nullptr || pacName == nullptr || pacNickname == nullptr || pacAbbreviation == nullptr ||
        (un32LeagueCount > 0 && pun8Leagues == nullptr) || (un32TierCount > 0 && pun8Tiers == nullptr))
    {
        return nullptr;
    }
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return nullptr;
    }
    auto* psTeam = new (std::nothrow) TEAM_STRUCT{};
    if (psTeam == nullptr)
    {
        return nullptr;
    }
    psTeam->hCid = CID_hDuplicate(hTeamCid);
    psTeam->hName = STRING_hCreate(pacName, 0);
    psTeam->hNickname = STRING_hCreate(pacNickname, 0);
    psTeam->hAbbreviation = STRING_hCreate(pacAbbreviation, 0);
    psTeam->n32Version = n32Version;
    if (psTeam->hCid == nullptr || psTeam->hName == nullptr || psTeam->hNickname == nullptr ||
        psTeam->hAbbreviation == nullptr)
    {
        vDestroyTeam(psTeam);
        return nullptr;
    }
    // The mask must be filled before the list is searched, because iTeamCompare uses it to tell
    // teams with the same id apart.
    for (uint32_t u = un32LeagueCount; u-- > 0;)
    {
        if (pun8Leagues[u] < LEAGUE_IDS)
        {
            psTeam->aun8Membership[pun8Leagues[u] / 8] |= static_cast<uint8_t>(1U << (pun8Leagues[u] % 8));
        }
    }
    auto& apsList = psService->apsList;
    auto bLess = [](TEAM_STRUCT* psA, TEAM_STRUCT* psB)
    { return iTeamCompare(psA->aun8Membership, psA->hCid, psB->aun8Membership, psB->hCid) < 0; };
    // Every listed team equal to the new one (same id, shared league) of another version goes.
    for (;;)
    {
        // Searched anew on each pass, since one new team can equal several listed ones. Team 5 in
        // leagues 1 and 2 meets team 5 of league 1 and team 5 of league 2: two passes remove them
        // and the third inserts the new team.
        auto it = std::lower_bound(apsList.begin(), apsList.end(), psTeam, bLess);
        if (it == apsList.end() || bLess(psTeam, *it))
        {
            apsList.insert(it, psTeam);
            break;
        }
        TEAM_STRUCT* psOld = *it;
        // The listed team is returned and the new one dropped; its leagues and tiers are not
        // merged into the listed one.
        if (psOld->n32Version == n32Version)
        {
            vDestroyTeam(psTeam);
            return psOld;
        }
        // Erasing makes the iterator invalid, so psOld was copied out before and the next pass
        // searches again. The old team goes to the trash list because handles to it may still be
        // in use.
        apsList.erase(it);
        psService->apsTrash.push_back(psOld);
        // The old team's own bits name the leagues whose lists may hold it. Its entries go, so
        // those lists do not mix two versions of one team.
        for (uint32_t un32Id = 0; un32Id < LEAGUE_IDS; ++un32Id)
        {
            if ((psOld->aun8Membership[un32Id / 8] & (1U << (un32Id % 8))) != 0)
            {
                LEAGUE_OBJECT hLeague = hLeagueOfId(psService, un32Id);
                if (hLeague != nullptr)
                {
                    vRemoveTeam(hLeague, psOld);
                }
            }
        }
    }
    // Fills every pair and links the team to its leagues. Leagues 3 and 9 with the single tier 1
    // give {3,1},{9,0}, and the remaining pairs are {LEAGUE_ID_NONE,0}: a missing tier counts as
    // 0.
    for (size_t t = 0; t < TEAM_PAIRS; ++t)
    {
        psTeam->aun8Pairs[2 * t] = LEAGUE_ID_NONE;
        psTeam->aun8Pairs[2 * t + 1] = 0;
        if (t < un32LeagueCount)
        {
            psTeam->aun8Pairs[2 * t] = pun8Leagues[t];
            psTeam->aun8Pairs[2 * t + 1] = t < un32TierCount ? pun8Tiers[t] : 0;
            // An id of 128 or more stays in the pairs but has no membership bit and no league
            // list.
            if (pun8Leagues[t] < LEAGUE_IDS)
            {
                LEAGUE_OBJECT hLeague = hLeagueOfId(psService, pun8Leagues[t]);
                if (hLeague != nullptr)
                {
                    bAddTeam(hLeague, psTeam);
                }
            }
        }
    }
    return psTeam;
}

LEAGUE_OBJECT LEAGUE_hFind(CID_OBJECT hLeagueCid, BOOLEAN bCreate)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    if (hLeagueCid == nullptr)
    {
        return nullptr;
    }
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return nullptr;
    }
    // The lock stays held from this search to the creation below, so two tasks asking for the same
    // unknown league do not both make one.
    LEAGUE_OBJECT hLeague = hFindLocked(psService, hLeagueCid);
    if (hLeague == nullptr && bCreate == TRUE)
    {
        // A placeholder shows the id in its names, such as "League #12" and "L#12". Its version is
        // SPORTS_VERSION_NONE, so commits do not write it, and a LEAGUE_hCreate with a real
        // version replaces it and takes over its teams.
        const uint32_t un32Id = un32CidValue(hLeagueCid);
        char acName[32];
        char acAbbreviation[32];
        std::snprintf(acName, sizeof(acName), "League #%u", un32Id);
        std::snprintf(acAbbreviation, sizeof(acAbbreviation), "L#%u", un32Id);
        hLeague = LEAGUE_hCreate(LEAGUE_SPORT_UNKNOWN, LEAGUE_cLetterOfId(un32Id), hLeagueCid,
                                 SPORTS_VERSION_NONE, acName, acAbbreviation, FALSE, 0);
    }
    return hLeague;
}

TEAM_OBJECT LEAGUE_hFindTeam(LEAGUE_OBJECT hLeague, CID_OBJECT hTeamCid, BOOLEAN bCreate)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    if (hLeague == nullptr || hTeamCid == nullptr)
    {
        return nullptr;
    }
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return nullptr;
    }
    // Looks in this league's own list alone: a team with the same id in another league is a
    // different team and is not returned.
    for (const LEAGUE_TEAM_ENTRY_STRUCT& sEntry : hLeague->psTeams->asEntries)
    {
        if (CID_n16Compare(sEntry.hTeam->hCid, hTeamCid) == 0)
        {
            return sEntry.hTeam;
        }
    }
    if (bCreate != TRUE)
    {
        return nullptr;
    }
    // The placeholder for team 42 is named "Unknown" with nickname "Team #42" and abbreviation
    // "T#42".
    const uint32_t un32Id = un32CidValue(hTeamCid);
    char acNickname[32];
    char acAbbreviation[32];
    std::snprintf(acNickname, sizeof(acNickname), "Team #%u", un32Id);
    std::snprintf(acAbbreviation, sizeof(acAbbreviation), "T#%u", un32Id);
    // This one league is enough for TEAM_hCreate to set the membership bit and enter the team in
    // the league's list. No tier is passed, so the pair gets tier 0.
    const uint8_t un8League = LEAGUE_un8Id(hLeague);
    return TEAM_hCreate(hTeamCid, SPORTS_VERSION_NONE, "Unknown", acNickname, acAbbreviation, 1, &un8League,
                        0, nullptr);
}

// =============================================================================================
// Table versions and commits
// =============================================================================================

uint32_t LEAGUE_un32SetTableVersion(int32_t n32Version, uint32_t* pun32Total, uint32_t un32Expected)
{
    return un32SetTableVersion(gpsLeagues.load(), n32Version, pun32Total, un32Expected);
}

uint32_t TEAM_un32SetTableVersion(int32_t n32Version, uint32_t* pun32Total, uint32_t un32Expected)
{
    return un32SetTableVersion(gpsTeams.load(), n32Version, pun32Total, un32Expected);
}

BOOLEAN LEAGUE_bCommit(int32_t n32Version)
{
    // Leagues of another version are not written but stay listed; unlike TEAM_bCommit there is no
    // step that takes them out.
    return bCommit<LEAGUE_STRUCT>(gpsLeagues.load(), n32Version, "Leagues", "LeagueVersion", bWriteLeague);
}

BOOLEAN TEAM_bCommit(int32_t n32Version)
{
    TEAM_SERVICE* psService = gpsTeams.load();
    // With SPORTS_VERSION_NONE, as at uninitialisation, no team is dropped.
    if (psService != nullptr && n32Version != SPORTS_VERSION_NONE)
    {
        // Teams of another version leave the list and every league's team list.
        Lock sLock(psService);
        // Without a database the teams of other versions stay in memory.
        if (sLock.bHeld() && psService->hSql != nullptr)
        {
            auto& apsList = psService->apsList;
            for (auto it = apsList.begin(); it != apsList.end();)
            {
                // This takes out placeholders too, since their version -1 differs from any version
                // committed here.
                if ((*it)->n32Version != n32Version)
                {
                    TEAM_STRUCT* psOld = *it;
                    psService->apsTrash.push_back(psOld);
                    // erase returns the following element, so the loop must not step forward in
                    // this branch.
                    it = apsList.erase(it);
                    // Goes through all listed leagues instead of the team's membership bits;
                    // vRemoveTeam does nothing where the team is not listed. It changes a league's
                    // teams and not the list of leagues being walked.
                    LEAGUE_bIterateUnlocked(
                        [](LEAGUE_OBJECT hLeague, void* pv) -> BOOLEAN
                        {
                            vRemoveTeam(hLeague, static_cast<TEAM_OBJECT>(pv));
                            return TRUE;
                        },
                        psOld);
                }
                else
                {
                    ++it;
                }
            }
        }
    }
    // The block above has released its lock by now; bCommit takes the lock itself.
    return bCommit<TEAM_STRUCT>(psService, n32Version, "Teams", "TeamVersion", bWriteTeam);
}

// =============================================================================================
// Walks and the decoder
// =============================================================================================

BOOLEAN LEAGUE_bIterateUnlocked(LEAGUE_ITERATE_FUNCTION bFunction, void* pvArgument)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    if (bFunction == nullptr)
    {
        return FALSE;
    }
    // In spite of the name the league service is locked here; it is the decoder's lock that this
    // variant does without.
    Lock sLock(psService);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    for (LEAGUE_STRUCT* ps : psService->apsList)
    {
        // The function runs with the lock held and must not add a league, which could move the
        // vector under this loop. Any result but TRUE ends the walk, which still counts as done.
        if (bFunction(ps, pvArgument) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

BOOLEAN LEAGUE_bIterate(LEAGUE_ITERATE_FUNCTION bFunction, void* pvArgument)
{
    KRA_OBJECT hDecoder = ghDecoder.load();
    // Taken before the league service's lock and held until the walk has ended. With no decoder
    // set the walk goes on without it; a decoder that cannot be locked refuses the walk.
    Lock sDecoder(hDecoder);
    if (hDecoder != nullptr && !sDecoder.bHeld())
    {
        return FALSE;
    }
    return LEAGUE_bIterateUnlocked(bFunction, pvArgument);
}

BOOLEAN TEAM_bIterateUnlocked(LEAGUE_TEAM_LIST_OBJECT hTeams, TEAM_ITERATE_FUNCTION bFunction,
                              void* pvArgument)
{
    if (hTeams == nullptr || bFunction == nullptr)
    {
        return FALSE;
    }
    // The team lists belong to leagues, so the league service's lock is the one taken and not the
    // team service's.
    Lock sLock(gpsLeagues.load());
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    for (const LEAGUE_TEAM_ENTRY_STRUCT& sEntry : hTeams->asEntries)
    {
        // The function must not add teams to this list or take them out, as that would invalidate
        // the loop's position.
        if (bFunction(sEntry.hTeam, pvArgument) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

BOOLEAN TEAM_bIterate(LEAGUE_TEAM_LIST_OBJECT hTeams, TEAM_ITERATE_FUNCTION bFunction, void* pvArgument)
{
    KRA_OBJECT hDecoder = ghDecoder.load();
    // Same order as LEAGUE_bIterate: the decoder first, then the league service inside the walk.
    Lock sDecoder(hDecoder);
    if (hDecoder != nullptr && !sDecoder.bHeld())
    {
        return FALSE;
    }
    return TEAM_bIterateUnlocked(hTeams, bFunction, pvArgument);
}

BOOLEAN LEAGUE_bSetDecoder(KRA_OBJECT hDecoder)
{
    // A decoder is kept just while the league service runs; LEAGUE_vUninitialize forgets it. Null
    // is accepted and makes the walks run without a decoder's lock.
    if (gpsLeagues.load() == nullptr)
    {
        return FALSE;
    }
    ghDecoder.store(hDecoder);
    return TRUE;
}

void LEAGUE_vSetDecoder(KRA_OBJECT hDecoder)
{
    LEAGUE_bSetDecoder(hDecoder);
}

// =============================================================================================
// Getters
// =============================================================================================

char LEAGUE_cLetterOfId(uint32_t un32Id)
{
    // The range is tested before the cast, or id 300 would be cut to 44 and get that league's
    // letter.
    return un32Id <= UINT8_MAX ? VQR_cLeagueLetter(static_cast<uint8_t>(un32Id)) : VQR_LEAGUE_LETTER_OTHER;
}

STRING_OBJECT LEAGUE_hName(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->hName : nullptr;
}
STRING_OBJECT LEAGUE_hAbbreviation(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->hAbbreviation : nullptr;
}
char LEAGUE_cLetter(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->cLetter : ' ';
}
CID_OBJECT LEAGUE_hCID(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->hCid : nullptr;
}
uint32_t LEAGUE_un32Sport(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->un32Sport : LEAGUE_SPORT_UNKNOWN;
}
int32_t LEAGUE_n32Version(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->n32Version : SPORTS_VERSION_NONE;
}
BOOLEAN LEAGUE_bTableVersion(int32_t* pn32Version, uint8_t* pun8Complete)
{
    return bTableVersion(gpsLeagues.load(), pn32Version, pun8Complete);
}
uint8_t LEAGUE_un8Id(LEAGUE_OBJECT h)
{
    // Keeps the low byte of the identifier's value. An unreadable identifier reads as UINT32_MAX
    // and so gives 255, the mark of an unused pair.
    return h != nullptr ? static_cast<uint8_t>(un32CidValue(h->hCid) & 0xff) : LEAGUE_ID_NONE;
}
BOOLEAN LEAGUE_bGameAlertEnabled(LEAGUE_OBJECT h)
{
    return h != nullptr && h->un8GameAlert == 1 ? TRUE : FALSE;
}
uint8_t LEAGUE_un8GameAlertTiers(LEAGUE_OBJECT h)
{
    return h != nullptr ? h->un8Tiers : 0;
}
LEAGUE_TEAM_LIST_OBJECT LEAGUE_hTeams(LEAGUE_OBJECT h)
{
    // The list moves to the replacement when the league gets a new version; asking the replaced
    // league again then gives an empty list.
    return h != nullptr ? h->psTeams : nullptr;
}

CID_OBJECT LEAGUE_hTeamCID(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam)
{
    if (hLeague == nullptr || hTeam == nullptr)
    {
        return nullptr;
    }
    Lock sLock(gpsLeagues.load());
    if (!sLock.bHeld())
    {
        return nullptr;
    }
    // Found by the team's pointer, so a replaced team is not matched by its id. The identifier
    // belongs to the entry and is released when the team leaves the league, so the caller must not
    // release it.
    for (const LEAGUE_TEAM_ENTRY_STRUCT& sEntry : hLeague->psTeams->asEntries)
    {
        if (sEntry.hTeam == hTeam)
        {
            return sEntry.hLeagueTeam;
        }
    }
    return nullptr;
}

CID_OBJECT LEAGUE_hCreateCid(CID_POOL_OBJECT hPool, const void* pvRaw)
{
    LEAGUE_SERVICE* psService = gpsLeagues.load();
    // Before the service runs the default sports type is used; afterwards it is the type given to
    // LEAGUE_bLoad.
    return CID_hCreateFromPool(
        hPool, psService != nullptr ? psService->eCidType : uint32_t{CID_VQR_SPORTS_ID}, pvRaw);
}

CID_OBJECT TEAM_hCreateCid(CID_POOL_OBJECT hPool, const void* pvRaw)
{
    TEAM_SERVICE* psService = gpsTeams.load();
    return CID_hCreateFromPool(
        hPool, psService != nullptr ? psService->eCidType : uint32_t{CID_VQR_SPORTS_ID}, pvRaw);
}

STRING_OBJECT TEAM_hName(TEAM_OBJECT h)
{
    return h != nullptr ? h->hName : nullptr;
}
STRING_OBJECT TEAM_hNickname(TEAM_OBJECT h)
{
    return h != nullptr ? h->hNickname : nullptr;
}
STRING_OBJECT TEAM_hAbbreviation(TEAM_OBJECT h)
{
    return h != nullptr ? h->hAbbreviation : nullptr;
}
CID_OBJECT TEAM_hCID(TEAM_OBJECT h)
{
    return h != nullptr ? h->hCid : nullptr;
}
int32_t TEAM_n32Version(TEAM_OBJECT h)
{
    return h != nullptr ? h->n32Version : SPORTS_VERSION_NONE;
}
BOOLEAN TEAM_bTableVersion(int32_t* pn32Version, uint8_t* pun8Complete)
{
    return bTableVersion(gpsTeams.load(), pn32Version, pun8Complete);
}
uint16_t TEAM_un16Id(TEAM_OBJECT h)
{
    // Keeps the low 16 bits of the identifier's value; an unreadable identifier gives 65535.
    return h != nullptr ? static_cast<uint16_t>(un32CidValue(h->hCid) & 0xffff) : TEAM_ID_NONE;
}
KRA_RETURN_CODE_ENUM TEAM_eLeagueMembership(TEAM_OBJECT h, uint8_t* pun8Mask)
{
    if (h == nullptr || pun8Mask == nullptr)
    {
        return TEAM_RETURN_NULL_ARGUMENT;
    }
    // The caller's buffer must have room for TEAM_MEMBERSHIP_BYTES bytes. In the copy, league n is
    // bit n % 8 of byte n / 8.
    std::memcpy(pun8Mask, h->aun8Membership, TEAM_MEMBERSHIP_BYTES);
    return KRA_RETURN_CODE_SUCCESS;
}
BOOLEAN TEAM_bLeaguePairs(TEAM_OBJECT h, uint8_t* pun8Pairs)
{
    if (h == nullptr || pun8Pairs == nullptr)
    {
        return FALSE;
    }
    // The buffer must hold TEAM_PAIRS * 2 bytes, league id and tier in turn, with unused pairs
    // included.
    std::memcpy(pun8Pairs, h->aun8Pairs, sizeof(h->aun8Pairs));
    return TRUE;
}
BOOLEAN TEAM_bGameAlertEligible(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam)
{
    if (hLeague == nullptr || hTeam == nullptr || hLeague->un8GameAlert != 1)
    {
        return FALSE;
    }
    const uint8_t un8Id = LEAGUE_un8Id(hLeague);
    // Needed because unused pairs hold this very id with tier 0; without the test such a league
    // would match the first unused pair and count as covered.
    if (un8Id == LEAGUE_ID_NONE)
    {
        return FALSE;
    }
    for (size_t t = 0; t < TEAM_PAIRS; ++t)
    {
        if (hTeam->aun8Pairs[2 * t] == un8Id)
        {
            // Lower tiers are covered by higher limits: with un8Tiers 2, a team of tier 1 or 2 is
            // eligible and one of tier 3 is not. The first pair with the league's id decides.
            return hTeam->aun8Pairs[2 * t + 1] <= hLeague->un8Tiers ? TRUE : FALSE;
        }
    }
    return FALSE;
}

// =============================================================================================
// Interface tables
// =============================================================================================

const LEAGUE_INTERFACE_STRUCT LEAGUE = {
    LEAGUE_hName,         LEAGUE_hAbbreviation, LEAGUE_cLetter,           LEAGUE_bIterate,
    LEAGUE_hCID,          LEAGUE_hTeamCID,      LEAGUE_un32Sport,         LEAGUE_n32Version,
    LEAGUE_bTableVersion, LEAGUE_un8Id,         LEAGUE_bGameAlertEnabled,
};

// Filled by position, so the order must be that of TEAM_INTERFACE_STRUCT. The three STRING getters
// have the same signature, and the compiler would not notice if two of them changed places.
const TEAM_INTERFACE_STRUCT TEAM = {
    TEAM_hName,
    TEAM_hNickname,
    TEAM_hAbbreviation,
    TEAM_hCID,
    TEAM_bIterate,
    TEAM_n32Version,
    TEAM_bTableVersion,
    TEAM_un16Id,
    TEAM_eLeagueMembership,
    TEAM_bGameAlertEligible,
};
