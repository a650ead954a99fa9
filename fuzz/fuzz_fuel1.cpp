// Fuzz target: the fuel protocol's decoders. The first input byte picks what the rest is:
// - 0: access units, each a length byte and that many bytes, sent as DSI 600 with a correct
//   trailing CRC so the price and text carousels are reached; stand-ins take every station's
//   prices and every text, and check what they get;
// - 1: a reference-database update file, applied region by region to a spare copy of a small
//   reference database.
// Every price unit that was taken must end its region, and after each round no named block is left.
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
#include "dataservices/fuel/fuel1.h"
#include "dataservices/fuel/fuel_db.h"
#include "fuzz_fuel_support.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 64;
constexpr uint32_t BLOCKS = 1024;
constexpr uint32_t MAX_CALLS = 400; // update calls for one file
constexpr uint8_t REF_VERSION = 3;  // the reference copy's version

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
uint32_t gun32Open = 0;  // price units taken and not yet ended
uint32_t gun32Texts = 0; // text updates begun and not yet ended

const char* const kReference[] = {
    "create table Timestamp ( type int, modtime int );",
    "insert into Timestamp values ( 0, 1700000000 );",
    "create table Version ( type tinyint, version int );",
    "insert into Version values ( 0, 7 );",
    "insert into Version values ( 2, 3 );",
    "create table Regions ( ID int );",
    "insert into Regions values ( 1518 );",
    "create table Stations1518 ( StationID int,brand varchar,name varchar,addr varchar,city varchar,state "
    "int,ZIP "
    "varchar, phone int,lat int, lon int,amenities int,primary key (StationID) );",
    "insert into Stations1518 values ( 1, 'Exxon', 'Harbor', '1 Main St', 'Brooklyn', 32, '11201', "
    "7185550101, "
    "169869312, -309329920, 3 );"};

// ---- the manager's services, as stand-ins ----

BOOLEAN bCheckPriceHash(DATA_SERVICE_OBJECT, uint32_t, int16_t n16Region, uint8_t)
{
    FUZZ_CHECK(n16Region >= 0 && n16Region <= 2047);
    FUZZ_CHECK(gun32Open == 0);
    ++gun32Open;
    return TRUE;
}
BOOLEAN bUpdateStationPrices(DATA_SERVICE_OBJECT, uint32_t, FUEL_PRICE_LIST_STRUCT* psPrices)
{
    FUZZ_CHECK(gun32Open == 1);
    FUZZ_CHECK(psPrices != nullptr && psPrices->un32Count <= FUEL1_MAX_HEADERS);
    for (uint32_t i = 0; i < psPrices->un32Count; ++i)
    {
        const FUEL_PRICE_RECORD_STRUCT& r = psPrices->psRecords[i];
        FUZZ_CHECK(r.bUnavailable <= 1 && r.un32Time <= 3 && r.un8FuelType < 64);
    }
    return TRUE;
}
void vEndRegion(DATA_SERVICE_OBJECT)
{
    FUZZ_CHECK(gun32Open == 1);
    --gun32Open;
}
BOOLEAN bBeginTextUpdate(DATA_SERVICE_OBJECT, uint8_t)
{
    FUZZ_CHECK(gun32Texts == 0);
    ++gun32Texts;
    return TRUE;
}
BOOLEAN bStoreText(DATA_SERVICE_OBJECT, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    FUZZ_CHECK(gun32Texts == 1 && psText != nullptr && psText->hText != nullptr && psText->un8Id < 64);
    return TRUE;
}
void vEndTextUpdate(DATA_SERVICE_OBJECT, uint8_t)
{
    FUZZ_CHECK(gun32Texts == 1);
    --gun32Texts;
}
BOOLEAN bSelectRegion(DATA_SERVICE_OBJECT, int16_t, uint8_t)
{
    return TRUE;
}

FUEL_MANAGER_SERVICES_STRUCT sServices()
{
    FUEL_MANAGER_SERVICES_STRUCT s = {};
    s.bCheckPriceHash = bCheckPriceHash;
    s.bUpdateStationPrices = bUpdateStationPrices;
    s.vEndRegion = vEndRegion;
    s.bBeginTextUpdate = bBeginTextUpdate;
    s.bStoreText = bStoreText;
    s.vEndTextUpdate = vEndTextUpdate;
    s.bSelectRegion = bSelectRegion;
    return s;
}

// ---- the database layer: the real station changes, stand-in paths and versions ----

BOOLEAN bVersionDiffers(FUEL_DB_OBJECT, uint8_t)
{
    return TRUE;
}
uint8_t un8RefVersion(FUEL_DB_OBJECT)
{
    return REF_VERSION;
}
FUEL_DB_INTERFACE_STRUCT sDbTable()
{
    FUEL_DB_INTERFACE_STRUCT s = FUEL_DB;
    s.bVersionDiffers = bVersionDiffers;
    s.un8RefVersion = un8RefVersion;
    s.bRefPaths = fuzz_fuel::bRefPaths;
    return s;
}

const FUEL_MANAGER_SERVICES_STRUCT gsServices = sServices();
const FUEL_DB_INTERFACE_STRUCT gsDb = sDbTable();

bool bSetUp()
{
    if (!kernel_test::bOsalStart() || !fuzz_fuel::bMakeDir("fuzz_fuel1", "fuel_ref.db", "fuel_ref.b.db") ||
        OSAL_eBlockPoolCreate(&ghPool, "fuzz_fuel1", BLOCK_BYTES, BLOCKS, 0) != OSAL_SUCCESS)
    {
        return false;
    }
    SQL_OBJECT hSql = SQL_hOpen(fuzz_fuel::gsInUse.c_str(), SQL_OPEN_CREATE, nullptr);
    bool bOk = hSql != nullptr;
    for (const char* pacStatement : kReference)
    {
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    SQL_vClose(hSql);
    fuzz_fuel::vInstallFileDelivery();
    return bOk;
}

void vUnits(FUEL_PROTOCOL_OBJECT hProtocol, const uint8_t* pun8Data, size_t tSize)
{
    size_t tAt = 0;
    while (tAt < tSize)
    {
        const size_t tWanted = pun8Data[tAt++];
        const size_t tLength = std::min<size_t>(tWanted, tSize - tAt);
        OSAL_BUFFER_OBJECT hAu = fuzz_fuel::hUnit(ghPool, FUEL1_DSI, pun8Data + tAt, tLength);
        tAt += tLength;
        (void)FUEL1.bProcessAccessUnit(hProtocol, &hAu);
        FUZZ_CHECK(gun32Open == 0 && gun32Texts == 0);
        if (hAu != nullptr)
        {
            (void)OSAL_eBufferFree(hAu);
        }
    }
}

void vUpdateFile(const uint8_t* pun8Data, size_t tSize)
{
    FUEL1_UPDATE_STRUCT sControl = {};
    sControl.hClient = &fuzz_fuel::giClient;
    sControl.un16RefVersion = REF_VERSION;
    sControl.psDbTable = &gsDb;
    fuzz_fuel::vRunUpdate(FUEL1_eReferenceUpdate, &sControl, pun8Data, tSize, 4, MAX_CALLS,
                          FUEL_DB_n32RefVersion);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    auto fRound = [](const std::string& sInput)
    {
        KRA_OBJECT hParent = KRAO_hCreate("fuzz_fuel1", 8, nullptr, 0);
        FUZZ_CHECK(hParent != nullptr);
        const auto* pun8 = reinterpret_cast<const uint8_t*>(sInput.data());
        const uint8_t un8Mode = sInput.empty() ? 0 : pun8[0] % 2;
        const uint8_t* pun8Rest = sInput.empty() ? pun8 : pun8 + 1;
        const size_t tRest = sInput.empty() ? 0 : sInput.size() - 1;
        if (un8Mode == 0)
        {
            FUEL_PROTOCOL_OBJECT hProtocol = FUEL1.hCreate(nullptr, hParent, nullptr);
            FUZZ_CHECK(hProtocol != nullptr);
            FUEL1_vSetTables(hProtocol, &gsServices, &gsDb);
            const DATA_PRODUCT_EVENT_STRUCT sPrices = {FUEL1_PRODUCT_PRICES, 0, 2};
            FUZZ_CHECK(FUEL1.bProductState(hProtocol, &sPrices) == TRUE);
            vUnits(hProtocol, pun8Rest, tRest);
            FUEL1.vDestroy(hProtocol);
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
