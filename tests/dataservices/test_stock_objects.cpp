// Stock symbols and stock quotes inside a started library: the values a quote reports in each
// state, what an update changes and answers, the symbol target a quote makes of its name, the
// compare of symbols, and favourites kept as "StockSymbol" tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/kra.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "data/dt.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/stocks/stock_symbol.h"
#include "dataservices/support/environment.h"

namespace
{

// Sets the value flag alone, so applying the record leaves a quote's index and name as they are.
STOCK_MSG_UPDATE_STRUCT sValue(uint32_t eState, uint32_t un32Price, uint8_t un8PriceFraction,
                               uint32_t un32Change, uint8_t un8ChangeFraction, uint32_t eDirection)
{
    STOCK_MSG_UPDATE_STRUCT sUpdate = {};
    sUpdate.un8Flags = STOCK_MSG_UPDATE_VALUE;
    sUpdate.eValueState = eState;
    sUpdate.un32Price = un32Price;
    sUpdate.un8PriceFraction = un8PriceFraction;
    sUpdate.un32Change = un32Change;
    sUpdate.un8ChangeFraction = un8ChangeFraction;
    sUpdate.eDirection = eDirection;
    return sUpdate;
}

class StockObjectsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        // The library keeps its data below the fixture's own temporary directory, so nothing saved
        // by one test is there for the next. It has to be running before the owner object is
        // created.
        ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        m_hOwner = KRAO_hCreate("StockObjectsTest", 8, nullptr, 0);
        ASSERT_NE(m_hOwner, nullptr);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of creation: quotes before the owner they were created
        // under, and the library last, since the destroy calls still work on its objects.
        for (DE_OBJECT hQuote : m_ahQuotes)
        {
            STOCK_MSG_vDestroy(hQuote);
        }
        KRAO_vDestroy(m_hOwner);
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // A quote for the index named by the text.
    DE_OBJECT hQuote(uint16_t un16Index, const char* pacName)
    {
        STOCK_MSG_UPDATE_STRUCT sUpdate = {};
        // No value flag is given, so the new quote has an index and a name but no price to report
        // yet.
        sUpdate.un8Flags = STOCK_MSG_UPDATE_INDEX | STOCK_MSG_UPDATE_CSTR;
        sUpdate.un16Index = un16Index;
        sUpdate.pacName = pacName;
        DE_OBJECT hEntry = nullptr;
        EXPECT_EQ(STOCK_MSG_eCreate(&hEntry, m_hOwner, &sUpdate, 32), STOCK_TICKER_RETURN_CODE_SUCCESS);
        if (hEntry != nullptr)
        {
            // The fixture destroys the quotes listed here, so a test must not destroy one itself.
            // A failed creation returns null and is not listed.
            m_ahQuotes.push_back(hEntry);
        }
        return hEntry;
    }

    // Counts the tags directly below hParent that carry the stock symbol name; other children are
    // passed over. Used to show that saving again did not add a second tag.
    static uint32_t un32StockChildren(TAG_OBJECT hParent)
    {
        uint32_t un32Count = 0;
        (void)TAG_eIterateChildren(
            hParent,
            [](TAG_OBJECT hChild, void* pvArg) -> BOOLEAN
            {
                if (STRING_n16CompareCStr(STOCK_SYMBOL_TAG_NAME, 0, TAG_hName(hChild)) == 0)
                {
                    ++*static_cast<uint32_t*>(pvArg);
                }
                // TRUE is returned for a match as well, so that the walk goes on and a duplicate
                // would be counted.
                return TRUE;
            },
            &un32Count);
        return un32Count;
    }

    ds_kit::TempDir m_oDir;
    KRA_OBJECT m_hOwner = nullptr;
    std::vector<DE_OBJECT> m_ahQuotes;
};

TEST_F(StockObjectsTest, ValueAnswersByState)
{
    DE_OBJECT hEntry = hQuote(7, "IBM");
    ASSERT_NE(hEntry, nullptr);
    // The 99s are values no case expects, so an output the call failed to write would show in the
    // checks below.
    uint32_t un32Price = 99, un32Change = 99, eDirection = 99;
    uint8_t un8PriceFraction = 99, un8ChangeFraction = 99;
    // No value yet.
    EXPECT_EQ(
        STOCK_MSG_eValue(hEntry, &un32Price, &un8PriceFraction, &un32Change, &un8ChangeFraction, &eDirection),
        KRA_RETURN_CODE_ERROR);
    // One missing output pointer is enough for a refusal, and the answer differs from the one for
    // a quote without a value.
    EXPECT_EQ(
        STOCK_MSG_eValue(hEntry, nullptr, &un8PriceFraction, &un32Change, &un8ChangeFraction, &eDirection),
        KRA_RETURN_CODE_INVALID_INPUT);

    struct Case
    {
        uint32_t eState;             // the state applied
        KRA_RETURN_CODE_ENUM eValue; // what the value answers
        uint32_t un32Price;          // price reported
    };
    // The order matters: a valid state stands before each unavailable one, so the outputs still
    // hold 142 and 5 when the next call must set them to 0. Going back to valid must bring the
    // price back.
    const Case asCases[] = {
        {STOCK_MSG_VALUE_STATE_VALID, KRA_RETURN_CODE_SUCCESS, 142},
        {STOCK_MSG_VALUE_STATE_NOT_AVAILABLE, KRA_RETURN_CODE_NOT_AVAILABLE, 0},
        {STOCK_MSG_VALUE_STATE_VALID, KRA_RETURN_CODE_SUCCESS, 142},
        {STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2, KRA_RETURN_CODE_NOT_AVAILABLE, 0},
    };
    for (const Case& rCase : asCases)
    {
        // The same figures are sent with each state, unavailable ones included, so a 0 reported
        // afterwards comes from the state and not from the record.
        const STOCK_MSG_UPDATE_STRUCT sUpdate = sValue(rCase.eState, 142, 5, 3, 25, STOCK_MSG_DIRECTION_DOWN);
        EXPECT_EQ(STOCK_MSG_eUpdate(hEntry, &sUpdate), STOCK_TICKER_RETURN_CODE_SUCCESS) << rCase.eState;
        EXPECT_EQ(STOCK_MSG_eValue(hEntry, &un32Price, &un8PriceFraction, &un32Change, &un8ChangeFraction,
                                   &eDirection),
                  rCase.eValue)
            << rCase.eState;
        EXPECT_EQ(un32Price, rCase.un32Price);
        const bool bValid = rCase.eState == STOCK_MSG_VALUE_STATE_VALID;
        EXPECT_EQ(un8PriceFraction, bValid ? 5 : 0);
        EXPECT_EQ(un32Change, bValid ? 3u : 0u);
        EXPECT_EQ(un8ChangeFraction, bValid ? 25 : 0);
        EXPECT_EQ(eDirection, bValid ? STOCK_MSG_DIRECTION_DOWN : 0u);
    }
    // An entry that is no quote, or one destroyed.
    EXPECT_EQ(STOCK_MSG_eValue(m_hOwner, &un32Price, &un8PriceFraction, &un32Change, &un8ChangeFraction,
                               &eDirection),
              KRA_RETURN_CODE_INVALID_OBJECT);
}

TEST_F(StockObjectsTest, UpdatesAnswerChangedUnchangedOrRefused)
{
    DE_OBJECT hEntry = hQuote(3, "AAPL");
    ASSERT_NE(hEntry, nullptr);
    const STOCK_MSG_UPDATE_STRUCT sFirst =
        sValue(STOCK_MSG_VALUE_STATE_VALID, 10, 50, 1, 0, STOCK_MSG_DIRECTION_UP);
    STOCK_MSG_UPDATE_STRUCT sDirection = sFirst;
    // Price and change stay equal to the first record, so the direction alone has to count as a
    // change.
    sDirection.eDirection = STOCK_MSG_DIRECTION_DOWN;
    STOCK_MSG_UPDATE_STRUCT sBoth = {};
    // A name may be given as a string object or as C text, not both at once. The index in this
    // record is valid by itself, which lets the test see whether a refused record is applied in
    // part.
    sBoth.un8Flags = STOCK_MSG_UPDATE_INDEX | STOCK_MSG_UPDATE_STRING | STOCK_MSG_UPDATE_CSTR;
    sBoth.un16Index = 9;
    sBoth.pacName = "MSFT";
    STOCK_MSG_UPDATE_STRUCT sNullName = {};
    sNullName.un8Flags = STOCK_MSG_UPDATE_CSTR;
    STOCK_MSG_UPDATE_STRUCT sSameName = {};
    sSameName.un8Flags = STOCK_MSG_UPDATE_CSTR;
    sSameName.pacName = "AAPL";

    struct Case
    {
        const char* pacWhat;                     // the case
        const STOCK_MSG_UPDATE_STRUCT* psUpdate; // the record
        uint32_t eResult;                        // the answer
    };
    // The cases build on one another: "same value" is unchanged only because the case before it
    // stored that value, and "same name" relies on the refused "MSFT" not having been taken.
    const Case asCases[] = {
        {"first value", &sFirst, STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"same value", &sFirst, STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE},
        {"only the direction", &sDirection, STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"both name forms", &sBoth, STOCK_TICKER_RETURN_CODE_BAD_INPUT},
        {"no name text", &sNullName, STOCK_TICKER_RETURN_CODE_BAD_INPUT},
        {"same name", &sSameName, STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE},
        {"no record", nullptr, STOCK_TICKER_RETURN_CODE_BAD_INPUT},
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(STOCK_MSG_eUpdate(hEntry, rCase.psUpdate), rCase.eResult) << rCase.pacWhat;
    }
    // The refused records changed nothing.
    EXPECT_EQ(STOCK_MSG_un16Index(hEntry), 3);
    EXPECT_STREQ(STRING_pacCStr(STOCK_MSG_hSymbolName(hEntry)), "AAPL");
    EXPECT_EQ(STOCK_MSG_eUpdate(m_hOwner, &sFirst), STOCK_TICKER_RETURN_CODE_NOT_OWNER);

    // Creation needs the index and a valid owner.
    STOCK_MSG_UPDATE_STRUCT sNoIndex = {};
    DE_OBJECT hNone = nullptr;
    // The owner is valid here and the index flag is missing. The next call has it the other way
    // round, so each refusal has a single cause.
    EXPECT_EQ(STOCK_MSG_eCreate(&hNone, m_hOwner, &sNoIndex, 32), STOCK_TICKER_RETURN_CODE_BAD_INPUT);
    sNoIndex.un8Flags = STOCK_MSG_UPDATE_INDEX;
    EXPECT_EQ(STOCK_MSG_eCreate(&hNone, nullptr, &sNoIndex, 32), STOCK_TICKER_RETURN_CODE_BAD_INPUT);
    EXPECT_EQ(hNone, nullptr);
}

TEST_F(StockObjectsTest, ARenamedQuoteGivesANewSymbolAndTheOldOneAnswersInvalid)
{
    DE_OBJECT hEntry = hQuote(1, "IBM");
    ASSERT_NE(hEntry, nullptr);
    DSRL_TARGET_OBJECT hFirst = STOCK_MSG_hStockSymbol(hEntry);
    ASSERT_NE(hFirst, nullptr);
    // The quote makes its symbol once and hands out the same handle again until the name changes.
    // The test does not destroy it; it goes away with the quote or on a rename.
    EXPECT_EQ(STOCK_MSG_hStockSymbol(hEntry), hFirst);
    EXPECT_EQ(DT_eType(hFirst), DSRL_TARGET_TYPE_STOCK_SYMBOL);
    EXPECT_STREQ(STRING_pacCStr(STOCK_SYMBOL_hSymbol(hFirst)), "IBM");

    STOCK_MSG_UPDATE_STRUCT sRename = {};
    sRename.un8Flags = STOCK_MSG_UPDATE_CSTR;
    sRename.pacName = "IBMX";
    EXPECT_EQ(STOCK_MSG_eUpdate(hEntry, &sRename), STOCK_TICKER_RETURN_CODE_SUCCESS);
    // The old handle is gone: it reads as invalid, never as freed memory.
    EXPECT_EQ(DT_eType(hFirst), DSRL_TARGET_TYPE_INVALID);
    EXPECT_EQ(STOCK_SYMBOL_hSymbol(hFirst), nullptr);
    DSRL_TARGET_OBJECT hSecond = STOCK_MSG_hStockSymbol(hEntry);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_STREQ(STRING_pacCStr(STOCK_SYMBOL_hSymbol(hSecond)), "IBMX");
}

TEST_F(StockObjectsTest, SymbolsCompareCopyAndPrint)
{
    STRING_OBJECT hText = STRING_hCreate("MSFT", 0);
    STRING_OBJECT hOther = STRING_hCreate("IBM", 0);
    DSRL_TARGET_OBJECT hA = STOCK_SYMBOL.hCreate(hText);
    DSRL_TARGET_OBJECT hB = STOCK_SYMBOL.hCreate(hText);
    DSRL_TARGET_OBJECT hC = STOCK_SYMBOL.hCreate(hOther);
    // The texts are destroyed before the symbols are used, so the compares below work only if each
    // symbol holds its own name.
    STRING_vDestroy(hText);
    STRING_vDestroy(hOther);
    ASSERT_NE(hA, nullptr);
    ASSERT_NE(hB, nullptr);
    ASSERT_NE(hC, nullptr);
    EXPECT_EQ(STOCK_SYMBOL.hCreate(nullptr), nullptr);

    DSRL_TARGET_OBJECT hCopy = DT_hDuplicate(m_hOwner, hA);
    ASSERT_NE(hCopy, nullptr);
    // Duplicated and destroyed at once to get a handle that once named a symbol. It must be
    // refused by the compare, the write and the print, and is therefore left out of the final
    // clean-up loop.
    DSRL_TARGET_OBJECT hGone = STOCK_SYMBOL_hDuplicate(nullptr, hC);
    STOCK_SYMBOL.vDestroy(hGone);

    struct Case
    {
        DSRL_TARGET_OBJECT hFirst;  // left
        DSRL_TARGET_OBJECT hSecond; // right
        int16_t n16Compare;         // the compare
    };
    const Case asCases[] = {
        {hA, hB, 0},
        {hA, hCopy, 0},
        {hA, hC, 1},
        {hA, hGone, STOCK_SYMBOL_COMPARE_INVALID},
        {nullptr, hA, STOCK_SYMBOL_COMPARE_INVALID},
        {hA, m_hOwner, STOCK_SYMBOL_COMPARE_INVALID},
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(STOCK_SYMBOL_n16Compare(rCase.hFirst, rCase.hSecond), rCase.n16Compare);
        EXPECT_EQ(DT_bEqual(rCase.hFirst, rCase.hSecond), rCase.n16Compare == 0 ? TRUE : FALSE);
    }
    int iNoObject = 0;
    EXPECT_EQ(STOCK_SYMBOL_hDuplicate(&iNoObject, hA), nullptr);

    // Written to a file and read back.
    const std::string sPath = m_oDir.path("symbol.bin");
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "wb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(STOCK_SYMBOL.n32WriteToFile(hA, hFile), 4);
    EXPECT_EQ(STOCK_SYMBOL.n32WriteToFile(hGone, hFile), -1);
    // The file has to be closed before it is opened for reading, so that buffered bytes are on
    // disk.
    OSAL_iFclose(hFile);
    hFile = OSAL_hFopen(sPath.c_str(), "rb");
    ASSERT_NE(hFile, nullptr);
    DSRL_TARGET_OBJECT hRead = STOCK_SYMBOL.hReadFromFile(hFile);
    OSAL_iFclose(hFile);
    EXPECT_EQ(STOCK_SYMBOL_n16Compare(hRead, hA), 0);
    EXPECT_EQ(STOCK_SYMBOL.n32Print(hGone, nullptr), -1);

    // The copy was made under the owner but is destroyed here as well. Afterwards the old handle
    // must read as invalid instead of reaching freed memory.
    for (DSRL_TARGET_OBJECT hTarget : {hA, hB, hC, hCopy, hRead})
    {
        DT_vDestroy(hTarget);
        EXPECT_EQ(DT_eType(hTarget), DSRL_TARGET_TYPE_INVALID);
    }
}

TEST_F(StockObjectsTest, QuotePrintShowsTwoDigitHundredths)
{
    DE_OBJECT hEntry = hQuote(4, "XOM");
    ASSERT_NE(hEntry, nullptr);
    // Hundredths are stored as plain numbers, so 5 must be printed as "05" and 7 as "07"; without
    // the leading zero 12.05 would read as 12.5. The minus sign comes from the direction, as the
    // change itself has no sign.
    const STOCK_MSG_UPDATE_STRUCT sUpdate =
        sValue(STOCK_MSG_VALUE_STATE_VALID, 12, 5, 0, 7, STOCK_MSG_DIRECTION_DOWN);
    ASSERT_EQ(STOCK_MSG_eUpdate(hEntry, &sUpdate), STOCK_TICKER_RETURN_CODE_SUCCESS);
    const std::string sPath = m_oDir.path("print.txt");
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    const int32_t n32Printed = STOCK_MSG.n32Print(hEntry, hFile);
    OSAL_iFclose(hFile);
    EXPECT_GT(n32Printed, 0);
    EXPECT_EQ(STOCK_MSG.n32Print(hEntry, nullptr), -1);
    std::FILE* psFile = std::fopen(sPath.c_str(), "r");
    ASSERT_NE(psFile, nullptr);
    char acText[256] = {};
    // One byte less than the array, which was zeroed, so the text stays terminated for the
    // searches below. The count matches the printed length only while the output fits in 255
    // bytes.
    const size_t tRead = std::fread(acText, 1, sizeof(acText) - 1, psFile);
    std::fclose(psFile);
    EXPECT_EQ(tRead, static_cast<size_t>(n32Printed));
    EXPECT_NE(std::strstr(acText, "Name: "), nullptr) << acText;
    EXPECT_NE(std::strstr(acText, "Index: 4\n"), nullptr) << acText;
    EXPECT_NE(std::strstr(acText, "Price: 12.05 (-0.07)\n"), nullptr) << acText;
}

TEST_F(StockObjectsTest, AFavouriteSavedTwiceStaysOneTagAndRestores)
{
    TAG_OBJECT hParent = nullptr;
    ASSERT_EQ(TAG_eGet("StockFavoritesTest", CM_hRootTag(), &hParent, nullptr, TRUE),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_NE(hParent, nullptr);
    STRING_OBJECT hText = STRING_hCreate("GOOG", 0);
    DSRL_TARGET_OBJECT hSymbol = STOCK_SYMBOL.hCreate(hText);
    STRING_vDestroy(hText);
    ASSERT_NE(hSymbol, nullptr);

    TAG_OBJECT hFirst = STOCK_SYMBOL_hSaveToTag(hParent, hSymbol);
    ASSERT_NE(hFirst, nullptr);
    // The second save finds the tag that is already there and returns the same handle, and the
    // count of 1 confirms that nothing was added.
    EXPECT_EQ(STOCK_SYMBOL_hSaveToTag(hParent, hSymbol), hFirst);
    EXPECT_EQ(un32StockChildren(hParent), 1u);
    // An object that is no symbol is refused with null.
    EXPECT_EQ(STOCK_SYMBOL_hSaveToTag(hParent, m_hOwner), nullptr);

    // The restored symbol is an object separate from the saved one with an equal name, so both
    // need destroying.
    DSRL_TARGET_OBJECT hRestored = STOCK_SYMBOL_hRestoreFromTag(hFirst, nullptr, 0);
    ASSERT_NE(hRestored, nullptr);
    EXPECT_EQ(STOCK_SYMBOL_n16Compare(hRestored, hSymbol), 0);
    // Only a "StockSymbol" tag qualifies.
    EXPECT_EQ(STOCK_SYMBOL_hRestoreFromTag(hParent, nullptr, 0), nullptr);

    DT_vDestroy(hRestored);
    DT_vDestroy(hSymbol);
}

} // namespace
