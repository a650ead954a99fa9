// Fuzz target: the EV-charging protocol's decoders. The first input byte picks what the rest is:
// - 0: access units, each a length byte (its top bit picks DSI 631 over 630) and up to 127
//   bytes, sent with a correct trailing CRC so the charger-table, availability and logo parsers
//   are reached, with all three products on; stand-ins take every station's availability and
//   every logo, and check what they get;
// - 1: a reference-database update file, applied region by region to a spare copy of a small
//   reference database.
// Every availability unit that was taken must end its region, and after each round no named
// block is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/fuel/ev1.h"
#include "dataservices/fuel/ev_db.h"
#include "fuzz_fuel_support.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 64;
constexpr uint32_t BLOCKS = 2048;
constexpr uint32_t MAX_CALLS = 400;  // update calls for one file
constexpr uint8_t REF_VERSION = 5;   // the reference copy's version
constexpr uint8_t DSI_SELECT = 0x80; // a length byte with this bit sends on DSI 631
constexpr uint8_t LENGTH_MASK = 0x7F;

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
uint32_t gun32Open = 0; // availability units taken and not yet ended

// The reference copy, as one script.
constexpr char kReference[] =
    "create table Timestamp ( type int, modtime int );"
    "insert into Timestamp values ( 0, 1700000000 );"
    "create table Version ( type tinyint, version int );"
    "insert into Version values ( 0, 2 );"
    "insert into Version values ( 1, 5 );"
    "create table Regions ( ID int );"
    "insert into Regions values ( 1518 );"
    "create table Text ( code int, short varchar, long varchar, primary key (code) );"
    "create table Logo ( ID int, type int, tablever int, logover int, baseline tinyint, primary key (ID, "
    "type) );"
    "create table Stations1518 ( StationID int, brand varchar, logoID int,name varchar, description varchar, "
    "addr varchar, city varchar, state int, ZIP varchar, phone int, chargeTypeCount int, chargeTypes blob, "
    "chargeNums blob, lat int, lon int, amenities int, primary key (stationID));"
    "insert into Stations1518 values ( 1, 'EVgo', 7, 'Pier', '', '5 Pier St', 'Brooklyn', 32, '11201', 0, 1, "
    "x'01', x'02', 169869312, -309329920, 3 );";

// ---- the manager's services, as stand-ins ----

BOOLEAN bCheckPriceHash(DATA_SERVICE_OBJECT, uint32_t un32Stamp, int16_t n16Region, uint8_t)
{
    FUZZ_CHECK(n16Region >= 0 && n16Region <= 2047 && un32Stamp < 2048);
    FUZZ_CHECK(gun32Open == 0);
    ++gun32Open;
    return TRUE;
}
BOOLEAN bUpdateStationAvailability(DATA_SERVICE_OBJECT, uint32_t un32Time, uint32_t,
                                   const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords, uint32_t un32Count)
{
    FUZZ_CHECK(gun32Open == 1 && un32Time < 2048 && un32Count <= EV1_MAX_AVAILABILITY);
    FUZZ_CHECK((un32Count == 0) == (pasRecords == nullptr));
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        FUZZ_CHECK(pasRecords[i].un8Type < 64 && pasRecords[i].un32Value >= 4 &&
                   pasRecords[i].un32Value <= 7);
    }
    return TRUE;
}
void vEndRegion(DATA_SERVICE_OBJECT)
{
    FUZZ_CHECK(gun32Open == 1);
    --gun32Open;
}
BOOLEAN bUpdateLogo(DATA_SERVICE_OBJECT, const FUEL_LOGO_RECORD_STRUCT* psLogo, uint32_t bRemove,
                    OSAL_BUFFER_OBJECT hData)
{
    FUZZ_CHECK(psLogo != nullptr && psLogo->un16LogoId < 512 && psLogo->eLogoType < 4 && bRemove <= 1);
    FUZZ_CHECK(psLogo->bSecondDirectory == 0);
    FUZZ_CHECK(hData != nullptr && OSAL_tBufferGetSize(hData) <= EV1_MAX_LOGO_BYTES);
    (void)OSAL_eBufferFree(hData);
    return TRUE;
}
BOOLEAN bSelectRegion(DATA_SERVICE_OBJECT, int16_t, uint8_t)
{
    return TRUE;
}

FUEL_MANAGER_SERVICES_STRUCT sServices()
{
    FUEL_MANAGER_SERVICES_STRUCT s = {};
    s.bCheckPriceHash = bCheckPriceHash;
    s.bUpdateStationAvailability = bUpdateStationAvailability;
    s.vEndRegion = vEndRegion;
    s.bUpdateLogo = bUpdateLogo;
    s.bSelectRegion = bSelectRegion;
    return s;
}

// ---- the database layer: the real station changes, stand-in paths and versions ----

uint8_t un8RefVersion(FUEL_DB_OBJECT)
{
    return REF_VERSION;
}
FUEL_DB_INTERFACE_STRUCT sDbTable()
{
    FUEL_DB_INTERFACE_STRUCT s = EV_DB;
    s.un8RefVersion = un8RefVersion;
    s.bRefPaths = fuzz_fuel::bRefPaths;
    return s;
}

const FUEL_MANAGER_SERVICES_STRUCT gsServices = sServices();
const FUEL_DB_INTERFACE_STRUCT gsDb = sDbTable();

bool bSetUp()
{
    if (!kernel_test::bOsalStart() ||
        !fuzz_fuel::bMakeDir("fuzz_ev1", "evcharging_ref.db", "evcharging_ref.b.db") ||
        OSAL_eBlockPoolCreate(&ghPool, "fuzz_ev1", BLOCK_BYTES, BLOCKS, 0) != OSAL_SUCCESS)
    {
        return false;
    }
    SQL_OBJECT hSql = SQL_hOpen(fuzz_fuel::gsInUse.c_str(), SQL_OPEN_CREATE, nullptr);
    const bool bOk = hSql != nullptr && SQL_bExecuteCommand(hSql, kReference) == TRUE;
    SQL_vClose(hSql);
    fuzz_fuel::vInstallFileDelivery();
    return bOk;
}

void vUnits(FUEL_PROTOCOL_OBJECT hProtocol, const uint8_t* pun8Data, size_t tSize)
{
    size_t tAt = 0;
    while (tAt < tSize)
    {
        const uint8_t un8Head = pun8Data[tAt++];
        const uint16_t un16Dsi = (un8Head & DSI_SELECT) != 0 ? EV1_DSI_AVAILABILITY : EV1_DSI_LOGOS;
        const size_t tLength = std::min<size_t>(un8Head & LENGTH_MASK, tSize - tAt);
        OSAL_BUFFER_OBJECT hAu = fuzz_fuel::hUnit(ghPool, un16Dsi, pun8Data + tAt, tLength);
        tAt += tLength;
        (void)EV1.bProcessAccessUnit(hProtocol, &hAu);
        FUZZ_CHECK(gun32Open == 0);
        if (hAu != nullptr)
        {
            (void)OSAL_eBufferFree(hAu);
        }
    }
}

void vUpdateFile(const uint8_t* pun8Data, size_t tSize)
{
    EV1_UPDATE_STRUCT sControl = {};
    sControl.hClient = &fuzz_fuel::giClient;
    sControl.un16RefVersion = REF_VERSION;
    sControl.psDbTable = &gsDb;
    fuzz_fuel::vRunUpdate(EV1_eReferenceUpdate, &sControl, pun8Data, tSize, 6, MAX_CALLS,
                          EV_DB_n32RefVersion);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    auto fRound = [](const std::string& sInput)
    {
        KRA_OBJECT hParent = KRAO_hCreate("fuzz_ev1", 8, nullptr, 0);
        FUZZ_CHECK(hParent != nullptr);
        const auto* pun8 = reinterpret_cast<const uint8_t*>(sInput.data());
        const uint8_t un8Mode = sInput.empty() ? 0 : pun8[0] % 2;
        const uint8_t* pun8Rest = sInput.empty() ? pun8 : pun8 + 1;
        const size_t tRest = sInput.empty() ? 0 : sInput.size() - 1;
        if (un8Mode == 0)
        {
            FUEL_PROTOCOL_OBJECT hProtocol = EV1.hCreate(nullptr, hParent, nullptr);
            FUZZ_CHECK(hProtocol != nullptr);
            EV1_vSetTables(hProtocol, &gsServices, &gsDb);
            for (uint32_t un32Product : {EV1_PRODUCT_LOGOS, EV1_PRODUCT_AVAILABILITY})
            {
                const DATA_PRODUCT_EVENT_STRUCT sOn = {un32Product, 0, 2};
                FUZZ_CHECK(EV1.bProductState(hProtocol, &sOn) == TRUE);
            }
            vUnits(hProtocol, pun8Rest, tRest);
            for (uint32_t un32Product : {EV1_PRODUCT_LOGOS, EV1_PRODUCT_AVAILABILITY})
            {
                const DATA_PRODUCT_EVENT_STRUCT sOff = {un32Product, 2, 4};
                FUZZ_CHECK(EV1.bProductState(hProtocol, &sOff) == TRUE);
            }
            EV1.vDestroy(hProtocol);
        }
        else
        {
            vUpdateFile(pun8Rest, tRest);
        }
        FUZZ_CHECK(KRAO_un32ChildCount(hParent) == 0);
        KRAO_vDestroy(hParent);
    };
    return FUZZ_iRoundWithinBaseline(fRound, pun8Data, tSize);
}
