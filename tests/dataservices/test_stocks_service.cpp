// The stock-ticker service end to end: the library, the module unit and the MODULE brought up
// against the module simulator over a pseudo-terminal, the service started on the simulator's
// device with its reference database built from the kit's fixture. The simulator answers the
// service's DSI monitor with the status of DSI 500 and then sends symbol, value and provider
// messages as SDTP frames in data payloads; the application follows symbols through result lists
// and reads the quotes, the symbol table and the provider text.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "data/demux.h"
#include "data/dsm_dsrl.h"
#include "data/dsrl.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/stocks/stock_symbol.h"
#include "dataservices/stocks/stocks.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "link/test_wiring_support.h"

namespace
{

using ds_kit::Bytes;
using wiring_test::bWaitFor;

inline constexpr uint16_t kDmi = 0x0655; // the DMI the module announces for DSI 500
inline constexpr uint8_t kSdtpFrame = 0; // mark: the payload is one SDTP frame
inline constexpr uint8_t kDsiReady = 0;  // DSI status READY
inline constexpr size_t kFrameBody = 24; // SDTP body bytes per frame
inline constexpr int kWaitMs = 10000;    // every wait's limit

std::atomic<uint32_t> gun32Uptime{1000};   // the ageing's clock
std::atomic<uint32_t> gun32UptimeReads{0}; // how often the service read it

uint32_t un32Uptime()
{
    ++gun32UptimeReads;
    return gun32Uptime.load();
}

const Bytes kMarker = {'$', 'Z', 'Q', 'M', 'X', '$'};

// An access unit of the stock ticker: mark, type character, two bytes, sequence, one byte, body,
// two trailing bytes.
Bytes Unit(char cType, uint8_t un8Sequence, const Bytes& rBody)
{
    Bytes aUnit = {0xF0, static_cast<uint8_t>(cType), 0, 0, un8Sequence, 0};
    aUnit.insert(aUnit.end(), rBody.begin(), rBody.end());
    aUnit.push_back(0);
    aUnit.push_back(0);
    return aUnit;
}

// The units that carry one message: the start with the marker, then continuations.
std::vector<Bytes> Units(char cType, uint8_t un8Sequence, const Bytes& rMessage, size_t tPerUnit)
{
    std::vector<Bytes> aUnits;
    Bytes aBody = kMarker;
    size_t tAt = 0;
    do
    {
        const size_t tTake = std::min(tPerUnit, rMessage.size() - tAt);
        aBody.insert(aBody.end(), rMessage.begin() + static_cast<long>(tAt),
                     rMessage.begin() + static_cast<long>(tAt + tTake));
        aUnits.push_back(Unit(cType, un8Sequence++, aBody));
        aBody.clear();
        tAt += tTake;
    } while (tAt < rMessage.size());
    return aUnits;
}

Bytes Symbols(uint16_t un16First, uint8_t un8Length, const std::vector<std::string>& rNames)
{
    Bytes aMessage = {0, static_cast<uint8_t>(rNames.size()), un8Length, static_cast<uint8_t>(un16First >> 8),
                      static_cast<uint8_t>(un16First & 0xFF)};
    for (const std::string& rName : rNames)
    {
        for (size_t t = 0; t < un8Length; ++t)
        {
            aMessage.push_back(t < rName.size() ? static_cast<uint8_t>(rName[t]) : 0);
        }
    }
    return aMessage;
}

// A value message for one index: price, hundredths, change (bit 7 down), hundredths.
Bytes Value(uint16_t un16Index, uint8_t un8Price, uint8_t un8PriceH, uint8_t un8Change, uint8_t un8ChangeH)
{
    return {1,
            static_cast<uint8_t>(un16Index >> 8),
            static_cast<uint8_t>(un16Index & 0xFF),
            un8Price,
            un8PriceH,
            un8Change,
            un8ChangeH};
}

Bytes Provider(uint8_t un8Sequence, const std::string& sText)
{
    Bytes aMessage(3 + sText.size());
    aMessage[0] = un8Sequence;
    aMessage[1] = 0x32;
    aMessage[2] = static_cast<uint8_t>(sText.size());
    std::memcpy(aMessage.data() + 3, sText.data(), sText.size());
    return aMessage;
}

// A quote as the application reads it.
struct Quote
{
    std::string sName;           // symbol name
    KRA_RETURN_CODE_ENUM eValue; // STOCK_MSG_eValue's answer
    uint32_t un32Price;          // price
    uint8_t un8PriceH;           // price hundredths
    uint32_t un32Change;         // change
    uint8_t un8ChangeH;          // change hundredths
    uint32_t eDirection;         // direction
};

BOOLEAN bCollect(DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry, void* pvArg)
{
    if (eStatus == DSRL_ENTRY_STATUS_REMOVED || hEntry == nullptr)
    {
        return TRUE;
    }
    Quote sQuote = {};
    sQuote.sName = STRING_pacCStr(STOCK_MSG.hSymbolName(DE_hStockMsg(hEntry)));
    sQuote.eValue = STOCK_MSG.eValue(hEntry, &sQuote.un32Price, &sQuote.un8PriceH, &sQuote.un32Change,
                                     &sQuote.un8ChangeH, &sQuote.eDirection);
    static_cast<std::vector<Quote>*>(pvArg)->push_back(sQuote);
    return TRUE;
}

void vAppCallback(KRA_OBJECT, uint32_t un32Events, void* pvUser)
{
    static_cast<std::atomic<uint32_t>*>(pvUser)->fetch_or(un32Events);
}

class StocksServiceTest : public wiring_test::SimFixture
{
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        ASSERT_TRUE(ds_kit::SetClock());
        gun32Uptime = 1000;
        STOCKS_vSetUptimeSource(un32Uptime);
        m_sDbPath = m_oDir.sFile("stock_ticker_ref.db");
        ASSERT_TRUE(ds_kit::BuildFixture("stock_ticker_ref", m_sDbPath));
    }
    void TearDown() override
    {
        vRemove();
        STOCKS_vSetUptimeSource(nullptr);
        SimFixture::TearDown();
    }

    // The service on the simulator's device, READY by the module's DSI status (the module is
    // brought up first, once).
    void vStart()
    {
        if (m_hSrm == nullptr)
        {
            vModuleReady();
        }
        const size_t tMonitors = wiring_test::aFromHost(m_hSim, RDS_CMD_MONITOR_DSI).size();
        const std::string sDir = m_oDir.sPath();
        const DATA_SERVICE_OPTIONS_STRUCT sOptions = {DATA_OPTION_REF_DB_PATH, sDir.c_str(), 0};
        m_hService = STOCKS.hStart(startup_test::kacDevice, 0xFF, vAppCallback, &m_aun32AppEvents, &sOptions);
        ASSERT_NE(m_hService, nullptr);
        ASSERT_TRUE(
            SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_MONITOR_DSI, tMonitors + 1, kWaitMs));
        ASSERT_TRUE(bSendDsiStatus(kDsiReady));
        ASSERT_TRUE(bWaitFor([&] { return STOCKS.eServiceState(m_hService) == DATA_STATE_READY; }, kWaitMs));
        ASSERT_TRUE(bWaitFor([&] { return STOCKS.hProviderText(m_hService) != nullptr; }, kWaitMs))
            << "the database is loaded";
    }

    void vRemove()
    {
        if (m_hService != nullptr)
        {
            ASSERT_TRUE(STOCKS.bRemoveService(m_hService));
            ASSERT_TRUE(bWaitFor([&] { return DATA_bIsValidService(m_hService) != TRUE; }, kWaitMs));
            m_hService = nullptr;
        }
    }

    bool bSendDsiStatus(uint8_t un8State)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = RDS_IND_DSI_STATUS;
        sIndication.un8Status = 0;
        sIndication.body = {
            static_cast<uint8_t>(STOCKS_DSI >> 8), static_cast<uint8_t>(STOCKS_DSI & 0xFF), un8State, 1,
            static_cast<uint8_t>(kDmi >> 8),       static_cast<uint8_t>(kDmi & 0xFF)};
        return SIM_bSendIndication(m_hSim, sIndication);
    }

    // One access unit as SDTP frames, each in a data payload for the DMI.
    bool bSendAu(const Bytes& rAu)
    {
        for (const Bytes& rFrame : ds_kit::SdtpFrames(m_un16Stream, rAu, kFrameBody))
        {
            const uint8_t aun8Head[] = {
                0,    0,   0, kSdtpFrame, static_cast<uint8_t>(kDmi >> 8), static_cast<uint8_t>(kDmi & 0xFF),
                0xEE, 0xEE};
            std::vector<uint8_t> aun8Payload(aun8Head, aun8Head + sizeof(aun8Head));
            aun8Payload.insert(aun8Payload.end(), rFrame.begin(), rFrame.end());
            if (!SIM_bSendFrame(m_hSim, VQR_KIND_DATA, aun8Payload))
            {
                return false;
            }
        }
        return true;
    }

    // A message of the type, as one unit or cut into several units.
    bool bSendMessage(char cType, const Bytes& rMessage, size_t tPerUnit = 255)
    {
        const std::vector<Bytes> aUnits = Units(cType, m_un8Sequence, rMessage, tPerUnit);
        m_un8Sequence = static_cast<uint8_t>(m_un8Sequence + aUnits.size());
        for (const Bytes& rUnit : aUnits)
        {
            if (!bSendAu(rUnit))
            {
                return false;
            }
        }
        return true;
    }

    // Everything sent before has been handled: a fresh symbol reaches the symbol table.
    bool bBarrier()
    {
        const uint16_t un16Index = static_cast<uint16_t>(2000 + m_un32Barriers);
        const std::string sName = "BAR" + std::to_string(m_un32Barriers++);
        return bSendMessage('2', Symbols(un16Index, 8, {sName})) &&
               bWaitFor([&] { return sSymbolRow(un16Index) == sName; }, kWaitMs);
    }

    // The reference database, read on a connection of the test's own.
    std::string sQueryText(const std::string& sSql) const
    {
        sqlite3* psDb = nullptr;
        std::string sResult = "<none>";
        if (sqlite3_open_v2(m_sDbPath.c_str(), &psDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* psStatement = nullptr;
            if (sqlite3_prepare_v2(psDb, sSql.c_str(), -1, &psStatement, nullptr) == SQLITE_OK &&
                sqlite3_step(psStatement) == SQLITE_ROW)
            {
                const unsigned char* pucText = sqlite3_column_text(psStatement, 0);
                sResult = pucText != nullptr ? reinterpret_cast<const char*>(pucText) : "<null>";
            }
            sqlite3_finalize(psStatement);
        }
        sqlite3_close(psDb);
        return sResult;
    }
    std::string sSymbolRow(uint16_t un16Index) const
    {
        return sQueryText("select sym_name from stock_symbol where sym_index=" + std::to_string(un16Index) +
                          ";");
    }
    bool bExecute(const std::string& sSql) const
    {
        sqlite3* psDb = nullptr;
        bool bDone = sqlite3_open_v2(m_sDbPath.c_str(), &psDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                     sqlite3_exec(psDb, sSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(psDb);
        return bDone;
    }

    // A list following the symbols, READY.
    DSRL_OBJECT hList(const std::vector<std::string>& rSymbols)
    {
        std::vector<DSRL_TARGET_OBJECT> ahTargets;
        for (const std::string& rSymbol : rSymbols)
        {
            STRING_OBJECT hText = STRING_hCreate(rSymbol.c_str(), 0);
            ahTargets.push_back(STOCK_SYMBOL.hCreate(hText));
            STRING_vDestroy(hText);
        }
        DSRL_OBJECT hCreated =
            DSRL.hCreate(m_hService, ahTargets.data(), static_cast<uint32_t>(ahTargets.size()), 16, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
        for (DSRL_TARGET_OBJECT hTarget : ahTargets)
        {
            STOCK_SYMBOL.vDestroy(hTarget);
        }
        EXPECT_NE(hCreated, nullptr);
        EXPECT_TRUE(bWaitFor([&] { return DSRL.eState(hCreated) == DSRL_STATE_READY; }, kWaitMs));
        return hCreated;
    }

    static std::vector<Quote> asQuotes(DSRL_OBJECT hFrom)
    {
        std::vector<Quote> asRead;
        (void)DSRL.eIterate(hFrom, bCollect, &asRead);
        return asRead;
    }

    // Waits until the list is READY with the quote of the name in the state asked for.
    bool bQuoteIs(DSRL_OBJECT hFrom, const std::string& sName, KRA_RETURN_CODE_ENUM eValue,
                  uint32_t un32Price = 0)
    {
        return bWaitFor(
            [&]
            {
                if (DSRL.eState(hFrom) != DSRL_STATE_READY)
                {
                    return false;
                }
                for (const Quote& rQuote : asQuotes(hFrom))
                {
                    if (rQuote.sName == sName && rQuote.eValue == eValue &&
                        (eValue != KRA_RETURN_CODE_SUCCESS || rQuote.un32Price == un32Price))
                    {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
    }

    std::string m_sDbPath;
    DATA_SERVICE_OBJECT m_hService = nullptr;
    std::atomic<uint32_t> m_aun32AppEvents{0};
    uint16_t m_un16Stream = 3;
    uint8_t m_un8Sequence = 0;
    uint32_t m_un32Barriers = 0;
};

TEST(StocksTexts, ReturnCodesAndMessageTypesByName)
{
    struct Case
    {
        uint32_t eCode;      // the code
        const char* pacText; // its name
    };
    const Case asCodes[] = {{0, "STOCK_TICKER_RETURN_CODE_SUCCESS"},
                            {13, "STOCK_TICKER_RETURN_CODE_NOT_SUPPORTED"},
                            {19, "STOCK_TICKER_RETURN_CODE_ERROR"},
                            {20, "UNKNOWN"},
                            {0xFFFFFFFF, "UNKNOWN"}};
    for (const Case& rCase : asCodes)
    {
        EXPECT_STREQ(STOCKS.pacReturnCodeText(rCase.eCode), rCase.pacText) << rCase.eCode;
    }
    const Case asTypes[] = {{0, "STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL"},
                            {3, "STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG"},
                            {5, "STOCK_TICKER_MSG_TYPE_INVALID"},
                            {6, ""},
                            {100, ""}};
    for (const Case& rCase : asTypes)
    {
        EXPECT_STREQ(STOCKS.pacMsgTypeText(rCase.eCode), rCase.pacText) << rCase.eCode;
    }
}

TEST_F(StocksServiceTest, AQuoteReachesTheListAndTheSymbolIsKnownAfterARestart)
{
    vStart();
    EXPECT_STREQ(STRING_pacCStr(STOCKS.hProviderText(m_hService)), "Quotes delayed 20 minutes");
    DSRL_OBJECT hIbm = hList({"IBM"});
    // A target the symbol table names: its quote is there at once, without a value yet.
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_NOT_AVAILABLE));

    // A symbol message over four units, each unit in several SDTP frames.
    const Bytes aSymbols = Symbols(20, 8, {"NEWSYM", "OTHER", "THIRD"});
    ASSERT_TRUE(bSendMessage('2', aSymbols, 8));
    ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(22) == "THIRD"; }, kWaitMs));
    EXPECT_EQ(sSymbolRow(20), "NEWSYM");
    EXPECT_EQ(sQueryText("select count(*) from msg_hash where msg_type=0 and hash=" +
                         std::to_string(static_cast<int32_t>(ds_kit::Crc32(aSymbols))) + ";"),
              "1");
    EXPECT_EQ(sQueryText("select version from data_version;"), "2");
    uint32_t un32Version = 0;
    EXPECT_EQ(STOCKS.bSymbolsChanged(m_hService, &un32Version), 1);
    EXPECT_EQ(un32Version, 2u);

    // A value for IBM (index 1): 142.05, down 3.25.
    ASSERT_TRUE(bSendMessage('3', Value(1, 142, 5, 0x83, 25), 4));
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_SUCCESS, 142));
    const std::vector<Quote> asRead = asQuotes(hIbm);
    ASSERT_EQ(asRead.size(), 1u);
    EXPECT_EQ(asRead[0].un8PriceH, 5);
    EXPECT_EQ(asRead[0].un32Change, 3u);
    EXPECT_EQ(asRead[0].un8ChangeH, 25);
    EXPECT_EQ(asRead[0].eDirection, STOCK_MSG_DIRECTION_DOWN);

    // The symbols by name, on the application's task.
    std::vector<std::string> asNames;
    EXPECT_EQ(STOCKS.eIterateSymbols(
                  m_hService,
                  [](void* pvUser, const char* pacName, void*) -> BOOLEAN
                  {
                      static_cast<std::vector<std::string>*>(pvUser)->push_back(pacName);
                      return TRUE;
                  },
                  &asNames),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asNames, (std::vector<std::string>{"AAPL", "IBM", "MSFT", "NEWSYM", "OTHER", "THIRD"}));
    EXPECT_EQ(STOCKS.bSymbolsChanged(m_hService, nullptr), 0);
    EXPECT_EQ(STOCKS.eIterateSymbols(m_hService, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    DSRL.vDestroy(hIbm);

    // Removed and started again on the same directory: the new symbol is known at once.
    vRemove();
    vStart();
    DSRL_OBJECT hNew = hList({"NEWSYM"});
    ASSERT_TRUE(bQuoteIs(hNew, "NEWSYM", KRA_RETURN_CODE_NOT_AVAILABLE));
    // The same symbol message again is recognised by its stored hash and discarded: a row
    // changed meanwhile stays as it is.
    ASSERT_TRUE(bExecute("update stock_symbol set sym_name='CHANGED' where sym_index=20;"));
    ASSERT_TRUE(bSendMessage('2', aSymbols, 8));
    ASSERT_TRUE(bBarrier());
    EXPECT_EQ(sSymbolRow(20), "CHANGED");
    EXPECT_EQ(sQueryText("select count(*) from msg_hash where msg_type=0 and hash=" +
                         std::to_string(static_cast<int32_t>(ds_kit::Crc32(aSymbols))) + ";"),
              "1");
    EXPECT_EQ(STOCKS.eServiceState(m_hService), DATA_STATE_READY);
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

TEST_F(StocksServiceTest, WithoutAListValuesAreNotParsedButSymbolsAreStored)
{
    vStart();
    ASSERT_TRUE(bSendMessage('3', Value(1, 50, 0, 0, 0)));
    ASSERT_TRUE(bSendMessage('2', Symbols(7, 4, {"TSLA"})));
    ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(7) == "TSLA"; }, kWaitMs));
    // The value never reached a quote: IBM has none.
    DSRL_OBJECT hIbm = hList({"IBM"});
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_NOT_AVAILABLE));
    // The same value message now, with the list open, is parsed in full.
    ASSERT_TRUE(bSendMessage('3', Value(1, 50, 0, 0, 0)));
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_SUCCESS, 50));
    DSRL.vDestroy(hIbm);
}

TEST_F(StocksServiceTest, TheFiftyFirstSymbolHashReusesTheSmallestId)
{
    vStart();
    // Each message is awaited: a burst of commits would outrun the access-unit buffer of the DSI.
    for (uint16_t un16I = 0; un16I < 51; ++un16I)
    {
        const uint16_t un16Index = static_cast<uint16_t>(100 + un16I);
        const std::string sName = "H" + std::to_string(un16I);
        ASSERT_TRUE(bSendMessage('2', Symbols(un16Index, 8, {sName})));
        ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(un16Index) == sName; }, kWaitMs)) << un16I;
    }
    EXPECT_EQ(sQueryText("select count(*) from msg_hash;"), "50");
    EXPECT_EQ(sQueryText("select min(id) from msg_hash;"), "2") << "id 1 was reused";
    EXPECT_EQ(sQueryText("select max(id) from msg_hash;"), "51");
    const Bytes aLast = Symbols(150, 8, {"H50"});
    EXPECT_EQ(sQueryText("select id from msg_hash where hash=" +
                         std::to_string(static_cast<int32_t>(ds_kit::Crc32(aLast))) + ";"),
              "51");
}

TEST_F(StocksServiceTest, RepeatedMessagesAreDiscardedOrOnlyTouchTheirQuotes)
{
    vStart();
    // A repeated symbol message is discarded.
    const Bytes aFirst = Symbols(5, 4, {"XOM"});
    ASSERT_TRUE(bSendMessage('2', aFirst));
    ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(5) == "XOM"; }, kWaitMs));
    ASSERT_TRUE(bSendMessage('2', Symbols(5, 4, {"XON"})));
    ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(5) == "XON"; }, kWaitMs));
    ASSERT_TRUE(bSendMessage('2', aFirst));
    ASSERT_TRUE(bBarrier());
    EXPECT_EQ(sSymbolRow(5), "XON");

    // A repeated value message only refreshes the quote's time: it is not stale 900 s after
    // its first arrival when it came again since.
    DSRL_OBJECT hIbm = hList({"IBM"});
    const Bytes aValue = Value(1, 77, 10, 1, 0);
    ASSERT_TRUE(bSendMessage('3', aValue));
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_SUCCESS, 77));
    gun32Uptime = 1800;
    ASSERT_TRUE(bSendMessage('3', aValue));
    ASSERT_TRUE(bBarrier());
    gun32Uptime = 1900;
    const uint32_t un32Reads = gun32UptimeReads.load();
    ASSERT_TRUE(ds_kit::FireTimedEvent(STOCKS_psTimedEvent(m_hService)));
    ASSERT_TRUE(bWaitFor([&] { return gun32UptimeReads.load() > un32Reads; }, kWaitMs)) << "the ageing ran";
    ASSERT_TRUE(bBarrier());
    EXPECT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_SUCCESS, 77));
    DSRL.vDestroy(hIbm);
}

TEST_F(StocksServiceTest, AQuoteGoesStaleAfterNineHundredSeconds)
{
    vStart();
    DSRL_OBJECT hIbm = hList({"IBM"});
    ASSERT_TRUE(bSendMessage('3', Value(1, 10, 0, 0, 0)));
    ASSERT_TRUE(bQuoteIs(hIbm, "IBM", KRA_RETURN_CODE_SUCCESS, 10));
    ASSERT_NE(STOCKS_psTimedEvent(m_hService), nullptr);

    struct Case
    {
        uint32_t un32Uptime;         // when the ageing runs
        KRA_RETURN_CODE_ENUM eValue; // what the quote answers then
    };
    const Case asCases[] = {{1899, KRA_RETURN_CODE_SUCCESS}, {1900, KRA_RETURN_CODE_NOT_AVAILABLE}};
    for (const Case& rCase : asCases)
    {
        gun32Uptime = rCase.un32Uptime;
        const uint32_t un32Reads = gun32UptimeReads.load();
        ASSERT_TRUE(ds_kit::FireTimedEvent(STOCKS_psTimedEvent(m_hService)));
        ASSERT_TRUE(bWaitFor([&] { return gun32UptimeReads.load() > un32Reads; }, kWaitMs));
        EXPECT_TRUE(bQuoteIs(hIbm, "IBM", rCase.eValue, 10)) << rCase.un32Uptime;
    }
    DSRL.vDestroy(hIbm);
}

TEST_F(StocksServiceTest, ARepeatedProviderSequenceKeepsTheFirstText)
{
    vStart();
    ASSERT_TRUE(bSendMessage('5', Provider(9, "First text")));
    ASSERT_TRUE(
        bWaitFor([&] { return sQueryText("select info from provider_data;") == "First text"; }, kWaitMs));
    ASSERT_TRUE(bSendMessage('5', Provider(9, "Second text")));
    ASSERT_TRUE(bBarrier());
    EXPECT_STREQ(STRING_pacCStr(STOCKS.hProviderText(m_hService)), "First text");
    EXPECT_EQ(sQueryText("select info from provider_data;"), "First text");
    EXPECT_EQ(sQueryText("select seq_id from provider_data;"), "9");
    ASSERT_TRUE(bSendMessage('5', Provider(10, "Third text")));
    ASSERT_TRUE(
        bWaitFor([&] { return sQueryText("select info from provider_data;") == "Third text"; }, kWaitMs));
    EXPECT_EQ(sQueryText("select count(*) from provider_data;"), "1");
}

TEST_F(StocksServiceTest, AnUnknownTargetWaitsUntilASymbolMessageNamesIt)
{
    vStart();
    DSRL_OBJECT hNvda = hList({"NVDA", "AAPL"});
    ASSERT_TRUE(bQuoteIs(hNvda, "AAPL", KRA_RETURN_CODE_NOT_AVAILABLE));
    EXPECT_EQ(asQuotes(hNvda).size(), 1u) << "NVDA is not known yet";
    ASSERT_TRUE(bSendMessage('3', Value(9, 99, 0, 0, 0)));
    ASSERT_TRUE(bSendMessage('2', Symbols(9, 4, {"NVDA"})));
    ASSERT_TRUE(bWaitFor([&] { return sSymbolRow(9) == "NVDA"; }, kWaitMs));
    ASSERT_TRUE(bSendMessage('3', Value(9, 123, 45, 1, 0)));
    ASSERT_TRUE(bQuoteIs(hNvda, "NVDA", KRA_RETURN_CODE_SUCCESS, 123));
    EXPECT_EQ(asQuotes(hNvda).size(), 2u);
    DSRL.vDestroy(hNvda);
}

TEST_F(StocksServiceTest, FailuresPutTheServiceIntoError)
{
    struct Case
    {
        const char* pacWhat; // the case
        bool bModify4;       // a modify with operation 4, else an unknown message type
    };
    for (const Case& rCase : {Case{"modify operation 4", true}, Case{"message type 6", false}})
    {
        vStart();
        m_aun32AppEvents = 0;
        DSRL_OBJECT hIbm = hList({"IBM"});
        if (rCase.bModify4)
        {
            ASSERT_TRUE(DSRL_bPostTargetEvent(hIbm, DSRL_ACTION_MODIFY, 4, nullptr, 0));
            ASSERT_TRUE(bWaitFor([&] { return DSRL.eState(hIbm) == DSRL_STATE_ERROR; }, kWaitMs))
                << rCase.pacWhat;
        }
        else
        {
            ASSERT_TRUE(bSendAu(Unit('6', 0, kMarker)));
        }
        ASSERT_TRUE(bWaitFor([&] { return STOCKS.eServiceState(m_hService) == DATA_STATE_ERROR; }, kWaitMs))
            << rCase.pacWhat;
        EXPECT_EQ(STOCKS.eServiceErrorCode(m_hService), 1u) << rCase.pacWhat;
        EXPECT_TRUE(
            bWaitFor([&] { return (m_aun32AppEvents.load() & STOCKS_APP_EVENT_STATE) != 0; }, kWaitMs));
        DSRL.vDestroy(hIbm);
        vRemove();
    }
}

} // namespace
