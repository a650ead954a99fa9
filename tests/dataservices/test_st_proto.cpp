// The stock ticker's protocol handler against a recording stand-in of the service's table:
// framing, reassembly over units and buffer blocks, sequence checks, the hash over a message,
// and the items each message type gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "dataservices/stocks/st_proto.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"

namespace
{

using ds_kit::Bytes;

// One item as the service saw it.
struct Item
{
    uint32_t eType;      // message type
    // Set when the hash check answered that the message was seen before. The index is then the one
    // value field that carries news, and the price is expected to be 0.
    bool bTouch;         // a touch
    uint16_t un16Index;  // symbol or value index
    std::string sText;   // symbol name or provider text
    uint32_t eState;     // value state
    uint32_t un32Price;  // price
    uint8_t un8PriceH;   // price hundredths
    uint32_t un32Change; // change
    uint8_t un8ChangeH;  // change hundredths
    uint32_t eDirection; // direction
    uint8_t un8Sequence; // provider sequence number
    // Kept apart from sText because a provider message without text and one with an empty text
    // would both leave sText empty.
    bool bHasText;       // a provider text came
};

// The service stand-in: what it was asked and what it answers.
struct FakeService
{
    std::vector<uint32_t> aeChecked;    // types asked about by the message check
    // Stays empty when the message check answers anything but 0, because the protocol asks about
    // the hash after that check and not before it.
    std::vector<uint32_t> aun32Hashes;  // hashes asked about
    std::vector<Item> asItems;          // items handed
    // A count and not a flag, so a message committed twice would show up as 2.
    uint32_t un32Done = 0;              // commits
    // The 0 in both answers lets a message through, so a test that sets neither gets its messages
    // parsed and committed.
    uint32_t eCheckAnswer = 0;          // the message check's answer
    uint32_t eHashAnswer = 0;           // the hash check's answer
    STOCKS_MSG_HEADER_STRUCT sHeader{}; // the last header seen
};

// The callbacks below reach the current test's record through this pointer and ignore the service
// handle they are given. SetUp sets it before the protocol object exists and TearDown clears it
// last, so a callback made during destruction would still find a valid record.
FakeService* gpsFake = nullptr;

// Records the type and copies the header by value, so a test can look at the count and first index
// after the call has returned. An entry in aeChecked shows that a message was complete enough to
// be judged; the tests use an empty list as proof that it was dropped or is still being collected.
uint32_t eCheckMessage(DATA_SERVICE_OBJECT, uint32_t eType, const STOCKS_MSG_HEADER_STRUCT* psHeader)
{
    gpsFake->aeChecked.push_back(eType);
    gpsFake->sHeader = *psHeader;
    return gpsFake->eCheckAnswer;
}
// Answers with whatever the test has set: 0 for a new message, NEED_TO_TOUCH for a repeat to be
// handed as touches, FALSE for a silent discard, and other codes as failures that come back from
// eProcessPayload.
uint32_t eCheckHash(DATA_SERVICE_OBJECT, uint32_t, uint32_t un32Hash)
{
    gpsFake->aun32Hashes.push_back(un32Hash);
    return gpsFake->eHashAnswer;
}
KRA_RETURN_CODE_ENUM eCheckReady(DATA_SERVICE_OBJECT)
{
    return KRA_RETURN_CODE_SUCCESS;
}
// Flattens the protocol's item into an Item. The body is a union, so eType has to pick the member
// before anything is read from it. Texts are copied into std::string, which keeps the later checks
// independent of the storage the protocol used during the call.
uint32_t eApplyItem(DATA_SERVICE_OBJECT, STOCKS_ITEM_STRUCT* psItem)
{
    Item sItem = {};
    sItem.eType = psItem->eType;
    sItem.bTouch = psItem->bTouch != 0;
    switch (psItem->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        sItem.un16Index = psItem->uBody.sSymbol.un16Index;
        sItem.sText = psItem->uBody.sSymbol.pacName;
        // The string above ends at the first NUL, so this also checks that the reported length
        // leaves out the padding: "IBM" sent in a 4-byte field must arrive with length 3.
        EXPECT_EQ(psItem->uBody.sSymbol.un32Length, sItem.sText.size());
        break;
    case STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG:
        sItem.un8Sequence = psItem->uBody.sProvider.un8Sequence;
        sItem.bHasText = psItem->uBody.sProvider.hText != nullptr;
        // A provider message may come without a text, in which case hText is null and must not be
        // passed on to the string call.
        if (sItem.bHasText)
        {
            sItem.sText = STRING_pacCStr(psItem->uBody.sProvider.hText);
        }
        break;
    // Both value types, plain and extended, share the sValue body, so they land here together.
    // Touches of value messages come this way too.
    default:
        sItem.un16Index = psItem->uBody.sValue.un16Index;
        sItem.eState = psItem->uBody.sValue.eValueState;
        sItem.un32Price = psItem->uBody.sValue.un32Price;
        sItem.un8PriceH = psItem->uBody.sValue.un8PriceFraction;
        sItem.un32Change = psItem->uBody.sValue.un32Change;
        sItem.un8ChangeH = psItem->uBody.sValue.un8ChangeFraction;
        sItem.eDirection = psItem->uBody.sValue.eDirection;
        break;
    }
    gpsFake->asItems.push_back(sItem);
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}
uint32_t eMessageDone(DATA_SERVICE_OBJECT)
{
    ++gpsFake->un32Done;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

STOCKS_SERVICE_INTERFACE_STRUCT sFakeTable()
{
    STOCKS_SERVICE_INTERFACE_STRUCT sTable = {};
    sTable.eCheckReady = eCheckReady;
    sTable.eMessageDone = eMessageDone;
    sTable.eApplyItem = eApplyItem;
    sTable.eCheckHash = eCheckHash;
    sTable.eCheckMessage = eCheckMessage;
    return sTable;
}

// Opens the body of a message's first unit. A body without it is taken as a continuation. The
// marker is framing, not message: the expected hashes are computed without it.
const Bytes kMarker = {'$', 'Z', 'Q', 'M', 'X', '$'};

// An access unit: mark, type character, two bytes, sequence, one byte, body, two trailing bytes.
Bytes Unit(char cType, uint8_t un8Sequence, const Bytes& rBody)
{
    // The tests set the mark, the type and the sequence number; the other header bytes are fixed
    // filler. Six bytes here and two at the end make 8 the size of a unit with an empty body,
    // which is why a 7-byte unit is too short to be one.
    Bytes aUnit = {0xF0, static_cast<uint8_t>(cType), 0x11, 0x22, un8Sequence, 0x33};
    aUnit.insert(aUnit.end(), rBody.begin(), rBody.end());
    // The trailing bytes are not zero, so if they leaked into a message they would change its
    // hash, or would stand in the middle of a message spread over several units.
    aUnit.push_back(0xAA);
    aUnit.push_back(0xBB);
    return aUnit;
}

Bytes Start(char cType, uint8_t un8Sequence, const Bytes& rMessage)
{
    // The first unit of a message is an ordinary unit whose body begins with the marker, so it is
    // framed by the same function as a continuation.
    Bytes aBody = kMarker;
    aBody.insert(aBody.end(), rMessage.begin(), rMessage.end());
    return Unit(cType, un8Sequence, aBody);
}

// A symbol message: unused byte, N, L, first index, names padded with NULs to L.
Bytes Symbols(uint16_t un16First, uint8_t un8Length, const std::vector<std::string>& rNames)
{
    // The index goes high byte first. Symbols(10, 4, {"AAPL", "IBM"}) gives 0, 2, 4, 0, 10, then
    // "AAPL" and "IBM" with one NUL: 5 + 2 * 4 = 13 bytes.
    Bytes aMessage = {0, static_cast<uint8_t>(rNames.size()), un8Length, static_cast<uint8_t>(un16First >> 8),
                      static_cast<uint8_t>(un16First & 0xFF)};
    for (const std::string& rName : rNames)
    {
        for (size_t t = 0; t < un8Length; ++t)
        {
            // A name longer than the field is cut to L and then has no NUL behind it, so the
            // reader has to go by L and not look for an end mark.
            aMessage.push_back(t < rName.size() ? static_cast<uint8_t>(rName[t]) : 0);
        }
    }
    return aMessage;
}

// A value message: N, first index, 4-byte records.
Bytes Values(uint16_t un16First, const std::vector<Bytes>& rRecords)
{
    // Records hold no index of their own: record i belongs to the first index plus i. The count is
    // one byte, so at most 255 records can be described.
    Bytes aMessage = {static_cast<uint8_t>(rRecords.size()), static_cast<uint8_t>(un16First >> 8),
                      static_cast<uint8_t>(un16First & 0xFF)};
    for (const Bytes& rRecord : rRecords)
    {
        aMessage.insert(aMessage.end(), rRecord.begin(), rRecord.end());
    }
    return aMessage;
}

// One extended value record: u16 index, u24 price, u8 hundredths, u24 change (bit 23 down), u8.
Bytes ExRecord(uint16_t un16Index, uint32_t un32Price, uint8_t un8PriceH, uint32_t un32Change, bool bDown,
               uint8_t un8ChangeH)
{
    // The sign shares the 24-bit change field, which leaves 23 bits for the amount; a larger
    // change would run into the down bit. For example 0x12345 going down is stored as 0x812345.
    const uint32_t un32Word = un32Change | (bDown ? 0x800000u : 0u);
    return {static_cast<uint8_t>(un16Index >> 8),  static_cast<uint8_t>(un16Index),
            static_cast<uint8_t>(un32Price >> 16), static_cast<uint8_t>(un32Price >> 8),
            static_cast<uint8_t>(un32Price),       un8PriceH,
            static_cast<uint8_t>(un32Word >> 16),  static_cast<uint8_t>(un32Word >> 8),
            static_cast<uint8_t>(un32Word),        un8ChangeH};
}

class StProtoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        gpsFake = &m_oFake;
        m_hParent = KRAO_hCreate("StProtoTest", 8, nullptr, 0);
        ASSERT_NE(m_hParent, nullptr);
        // The fake's address serves as the service handle. Both it and the table are members of
        // the fixture, so they outlive the protocol object, which TearDown destroys.
        m_hProto = ST_PROTO_hCreateFor(&m_oFake, m_hParent, &m_sTable);
        ASSERT_NE(m_hProto, nullptr);
    }
    void TearDown() override
    {
        // The order matters. Destroying the protocol object has to give back its units and remove
        // it from the parent, and the two checks that follow hold only after that. The parent must
        // still be alive when its children are counted.
        ST_PROTO.vDestroy(m_hProto);
        EXPECT_EQ(KRAO_un32ChildCount(m_hParent), 0u);
        KRAO_vDestroy(m_hParent);
        EXPECT_EQ(m_oPool.blocksInUse(), 0u) << "every unit came back";
        gpsFake = nullptr;
    }

    // Hands a unit over as the service does and frees it when the protocol did not keep it.
    uint32_t eFeed(const Bytes& rUnit)
    {
        OSAL_BUFFER_OBJECT hBuffer = m_oPool.buffer(rUnit);
        EXPECT_NE(hBuffer, nullptr);
        // Passing the handle by address is how ownership moves: the protocol sets it to null when
        // it keeps the unit for a message still being collected. A handle left non-null still
        // belongs to the caller, so freeing without the test below would either leak it or free it
        // twice.
        const uint32_t eResult = ST_PROTO.eProcessPayload(m_hProto, &hBuffer);
        if (hBuffer != nullptr)
        {
            OSAL_eBufferFree(hBuffer);
        }
        return eResult;
    }

    FakeService m_oFake;
    STOCKS_SERVICE_INTERFACE_STRUCT m_sTable = sFakeTable();
    ds_kit::BufferPool m_oPool{16, 256}; // small blocks: every message spans several
    KRA_OBJECT m_hParent = nullptr;
    ST_PROTO_OBJECT m_hProto = nullptr;
};

TEST_F(StProtoTest, TheDescriptorNamesTheServicesFigures)
{
    EXPECT_EQ(ST_PROTO.un16Dsi, 500);
    EXPECT_EQ(ST_PROTO.un32PayloadBufferSize, 20480u);
    EXPECT_EQ(ST_PROTO.un32NameInitialCapacity, 8u);
    EXPECT_EQ(ST_PROTO.n32Pending(m_hProto), 0);
}

TEST_F(StProtoTest, UnitsThatAreNoMessagesAreIgnoredOrRefused)
{
    struct Case
    {
        const char* pacWhat; // the case
        Bytes aUnit;         // the unit
        uint32_t eResult;    // the answer
    };
    Bytes aNotF0 = Start('2', 0, Symbols(0, 4, {"AAPL"}));
    // The rest of this unit is a valid symbol message, so the first byte alone is what makes the
    // protocol ignore it.
    aNotF0[0] = 0xF1;
    const Case asCases[] = {
        {"first byte not F0", aNotF0, STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"seven bytes", {0xF0, '2', 0, 0, 0, 0, 0}, STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"empty", {}, STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"type 6", Start('6', 0, Symbols(0, 4, {"AAPL"})), STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE},
        {"type 1", Start('1', 0, Symbols(0, 4, {"AAPL"})), STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE},
        {"continuation with nothing started", Unit('3', 1, {1, 2, 3, 4, 5, 6, 7}),
         STOCK_TICKER_RETURN_CODE_SUCCESS},
        {"short continuation", Unit('3', 1, {1}), STOCK_TICKER_RETURN_CODE_SUCCESS},
    };
    // Noise on the channel answers success, while a well-framed unit of an unhandled type is an
    // error. None of the cases may reach the service, which the two empty lists after the loop
    // confirm.
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(eFeed(rCase.aUnit), rCase.eResult) << rCase.pacWhat;
    }
    EXPECT_TRUE(m_oFake.aeChecked.empty());
    EXPECT_TRUE(m_oFake.asItems.empty());

    OSAL_BUFFER_OBJECT hNone = nullptr;
    EXPECT_EQ(ST_PROTO.eProcessPayload(m_hProto, &hNone), STOCK_TICKER_RETURN_CODE_BAD_INPUT);
    EXPECT_EQ(ST_PROTO.eProcessPayload(m_hProto, nullptr), STOCK_TICKER_RETURN_CODE_BAD_INPUT);
    EXPECT_EQ(ST_PROTO.eProcessPayload(nullptr, &hNone), STOCK_TICKER_RETURN_CODE_BAD_INPUT);
    // The address of a plain int stands for a handle that is not null but is no protocol object.
    // It gets a different answer from null, and the unit stays with the caller, who frees it
    // below.
    int iNoObject = 0;
    OSAL_BUFFER_OBJECT hUnit = m_oPool.buffer(Start('2', 0, Symbols(0, 4, {"AAPL"})));
    EXPECT_EQ(ST_PROTO.eProcessPayload(&iNoObject, &hUnit), STOCK_TICKER_RETURN_CODE_ERROR);
    OSAL_eBufferFree(hUnit);
}

TEST_F(StProtoTest, ASymbolMessageInOneUnitIsHashedAndHandedAsNames)
{
    const Bytes aMessage = Symbols(10, 4, {"AAPL", "IBM"});
    EXPECT_EQ(eFeed(Start('2', 7, aMessage)), STOCK_TICKER_RETURN_CODE_SUCCESS);
    // The message was complete with its first unit, so the check, the hash, both items and the
    // commit all happened inside the one call above.
    ASSERT_EQ(m_oFake.aeChecked, (std::vector<uint32_t>{STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL}));
    EXPECT_EQ(m_oFake.sHeader.un16Count, 2);
    EXPECT_EQ(m_oFake.sHeader.un16First, 10);
    // The hash is the complement of the message's CRC register: the usual CRC-32 of its bytes.
    EXPECT_EQ(m_oFake.aun32Hashes, (std::vector<uint32_t>{ds_kit::Crc32(aMessage)}));
    ASSERT_EQ(m_oFake.asItems.size(), 2u);
    EXPECT_EQ(m_oFake.asItems[0].un16Index, 10);
    EXPECT_EQ(m_oFake.asItems[0].sText, "AAPL");
    EXPECT_EQ(m_oFake.asItems[1].un16Index, 11);
    EXPECT_EQ(m_oFake.asItems[1].sText, "IBM");
    EXPECT_FALSE(m_oFake.asItems[0].bTouch);
    EXPECT_EQ(m_oFake.un32Done, 1u);
}

TEST_F(StProtoTest, AMessageSpanningUnitsIsHandledWithItsLastUnit)
{
    const Bytes aMessage = Symbols(0x0102, 8, {"ALPHABET", "BERKSHIR", "COCA", "DELTA"});
    // The message is 5 + 4 * 8 = 37 bytes, cut into 9, 16 and 12. The first cut falls after "ALPH"
    // and the second inside the padding of "COCA", so names must be joined across units.
    const Bytes aFirst(aMessage.begin(), aMessage.begin() + 9);
    const Bytes aSecond(aMessage.begin() + 9, aMessage.begin() + 25);
    const Bytes aThird(aMessage.begin() + 25, aMessage.end());
    EXPECT_EQ(eFeed(Start('2', 254, aFirst)), 0u);
    EXPECT_EQ(eFeed(Unit('2', 255, aSecond)), 0u);
    EXPECT_TRUE(m_oFake.aeChecked.empty()) << "incomplete after two units";
    // 255 is followed by 0.
    EXPECT_EQ(eFeed(Unit('2', 0, aThird)), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 4u);
    EXPECT_EQ(m_oFake.asItems[0].sText, "ALPHABET");
    EXPECT_EQ(m_oFake.asItems[3].sText, "DELTA");
    EXPECT_EQ(m_oFake.asItems[3].un16Index, 0x0105);
    // One hash for the whole message, taken over the joined bytes without marker, unit headers or
    // trailers. Splitting a message differently must not change it, or a repeat would not be
    // recognised.
    EXPECT_EQ(m_oFake.aun32Hashes, (std::vector<uint32_t>{ds_kit::Crc32(aMessage)}));
}

TEST_F(StProtoTest, AnOutOfSequenceUnitDropsTheMessage)
{
    const Bytes aMessage = Values(3, {{10, 50, 1, 0}, {11, 0, 0, 0}});
    // The 11 bytes are cut at 5, in the middle of the first record, so neither part could give a
    // complete message by itself.
    const Bytes aHead(aMessage.begin(), aMessage.begin() + 5);
    const Bytes aTail(aMessage.begin() + 5, aMessage.end());
    EXPECT_EQ(eFeed(Start('3', 5, aHead)), 0u);
    // After 5 the protocol expects 6. Getting 7 drops what was collected without reporting an
    // error, and the 6 that comes late cannot revive it.
    EXPECT_EQ(eFeed(Unit('3', 7, aTail)), 0u) << "6 was missed";
    EXPECT_EQ(eFeed(Unit('3', 6, aTail)), 0u) << "nothing is being collected any more";
    EXPECT_TRUE(m_oFake.aeChecked.empty());
    // The same message in sequence goes through.
    EXPECT_EQ(eFeed(Start('3', 8, aHead)), 0u);
    EXPECT_EQ(eFeed(Unit('3', 9, aTail)), 0u);
    EXPECT_EQ(m_oFake.asItems.size(), 2u);
}

TEST_F(StProtoTest, ANewStartAbandonsOnlyTheIncompleteMessageOfItsType)
{
    const Bytes aOld = Symbols(1, 4, {"OLD1", "OLD2"});
    const Bytes aNew = Symbols(5, 4, {"NEW"});
    // Seven of the 13 bytes: the header and "OL". The message stays open until the next start of
    // type 2 replaces it.
    EXPECT_EQ(eFeed(Start('2', 1, Bytes(aOld.begin(), aOld.begin() + 7))), 0u);
    // A value message of another type in between is collected on its own.
    const Bytes aValues = Values(20, {{1, 2, 3, 4}});
    EXPECT_EQ(eFeed(Start('3', 40, Bytes(aValues.begin(), aValues.begin() + 4))), 0u);
    EXPECT_EQ(eFeed(Start('2', 2, aNew)), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 1u);
    EXPECT_EQ(m_oFake.asItems[0].sText, "NEW");
    // Sequence numbers are followed per type: 41 continues 40 although a type 2 unit numbered 2
    // came in between.
    EXPECT_EQ(eFeed(Unit('3', 41, Bytes(aValues.begin() + 4, aValues.end()))), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 2u);
    EXPECT_EQ(m_oFake.asItems[1].un16Index, 20);
    EXPECT_EQ(m_oFake.asItems[1].un32Price, 1u);
    // The old symbol message is gone: its continuation is out of sequence now.
    EXPECT_EQ(eFeed(Unit('2', 2, Bytes(aOld.begin() + 7, aOld.end()))), 0u);
    EXPECT_EQ(m_oFake.asItems.size(), 2u);
}

TEST_F(StProtoTest, ValueRecordsGiveStatesAndDirections)
{
    struct Case
    {
        const char* pacWhat; // the case
        Bytes aRecord;       // the 4-byte record
        uint32_t eState;     // value state
        uint32_t eDirection; // direction
        uint32_t un32Change; // change integer part
    };
    // In the third byte the top bit means down and the low seven bits are the whole part of the
    // change, so 0x83 is down by 3. A change of 0.00 has no direction even with that bit set.
    // Hundredths of 0xFE and 0xFF are not amounts but two kinds of "not available", and price,
    // change and direction then come as 0.
    const Case asCases[] = {
        {"up", {12, 5, 0x03, 25}, STOCK_MSG_VALUE_STATE_VALID, STOCK_MSG_DIRECTION_UP, 3},
        {"down", {12, 5, 0x83, 25}, STOCK_MSG_VALUE_STATE_VALID, STOCK_MSG_DIRECTION_DOWN, 3},
        {"0.00 with the down bit",
         {12, 5, 0x80, 0},
         STOCK_MSG_VALUE_STATE_VALID,
         STOCK_MSG_DIRECTION_UNCHANGED,
         0},
        {"0.00", {12, 99, 0x00, 0}, STOCK_MSG_VALUE_STATE_VALID, STOCK_MSG_DIRECTION_UNCHANGED, 0},
        {"hundredths 0xFF", {12, 0xFF, 0x03, 25}, STOCK_MSG_VALUE_STATE_NOT_AVAILABLE, 0, 0},
        {"hundredths 0xFE", {12, 0xFE, 0x03, 25}, STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2, 0, 0},
    };
    uint8_t un8Sequence = 0;
    for (const Case& rCase : asCases)
    {
        m_oFake.asItems.clear();
        EXPECT_EQ(eFeed(Start('3', un8Sequence++, Values(9, {rCase.aRecord}))), 0u) << rCase.pacWhat;
        ASSERT_EQ(m_oFake.asItems.size(), 1u) << rCase.pacWhat;
        const Item& rItem = m_oFake.asItems[0];
        EXPECT_EQ(rItem.eType, STOCK_TICKER_MSG_TYPE_STOCK_VALUE);
        EXPECT_EQ(rItem.un16Index, 9);
        EXPECT_EQ(rItem.eState, rCase.eState) << rCase.pacWhat;
        EXPECT_EQ(rItem.eDirection, rCase.eDirection) << rCase.pacWhat;
        EXPECT_EQ(rItem.un32Change, rCase.un32Change) << rCase.pacWhat;
        EXPECT_EQ(rItem.un32Price, rCase.eState == STOCK_MSG_VALUE_STATE_VALID ? 12u : 0u) << rCase.pacWhat;
    }
}

TEST_F(StProtoTest, HundredthsWithoutMeaningStopAValueMessageButAreSkippedInAnExtendedOne)
{
    // Prices run to 99 hundredths, and 0xFE and 0xFF are states, so the values from 100 to 253
    // mean nothing. In a plain message the index comes from the position, and parsing ends at the
    // bad record: 30 is handed, 31 and 32 are not. Extended records name their own index, so 41 is
    // left out and 42 still arrives.
    for (const uint8_t un8Hundredths : {100, 0x64, 200, 253})
    {
        m_oFake.asItems.clear();
        EXPECT_EQ(eFeed(Start('3', 1, Values(30, {{1, 0, 0, 0}, {2, un8Hundredths, 0, 0}, {3, 0, 0, 0}}))),
                  0u);
        ASSERT_EQ(m_oFake.asItems.size(), 1u) << int(un8Hundredths) << ": the message stops at that record";
        EXPECT_EQ(m_oFake.asItems[0].un16Index, 30);

        m_oFake.asItems.clear();
        // An extended message has just a count in front, with no first index. Three records of 10
        // bytes make 31 bytes.
        Bytes aEx = {3};
        for (const Bytes& rRecord :
             {ExRecord(40, 70000, 1, 0, false, 0), ExRecord(41, 5, un8Hundredths, 1, true, 2),
              ExRecord(42, 123456, 99, 0x12345, true, 50)})
        {
            aEx.insert(aEx.end(), rRecord.begin(), rRecord.end());
        }
        EXPECT_EQ(eFeed(Start('4', 2, aEx)), 0u);
        ASSERT_EQ(m_oFake.asItems.size(), 2u) << int(un8Hundredths) << ": the record is skipped";
        EXPECT_EQ(m_oFake.asItems[0].un16Index, 40);
        EXPECT_EQ(m_oFake.asItems[0].un32Price, 70000u);
        EXPECT_EQ(m_oFake.asItems[0].eDirection, STOCK_MSG_DIRECTION_UNCHANGED);
        EXPECT_EQ(m_oFake.asItems[1].un16Index, 42);
        EXPECT_EQ(m_oFake.asItems[1].un32Price, 123456u);
        EXPECT_EQ(m_oFake.asItems[1].un32Change, 0x12345u);
        EXPECT_EQ(m_oFake.asItems[1].un8ChangeH, 50);
        EXPECT_EQ(m_oFake.asItems[1].eDirection, STOCK_MSG_DIRECTION_DOWN);
    }
}

TEST_F(StProtoTest, TheServicesAnswersDecideParseTouchOrDiscard)
{
    const Bytes aMessage = Values(7, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    struct Case
    {
        const char* pacWhat; // the case
        uint32_t eCheck;     // message check's answer
        uint32_t eHash;      // hash check's answer
        size_t tItems;       // items handed
        bool bTouch;         // handed as touches
        uint32_t un32Done;   // commits
        uint32_t eResult;    // the result
    };
    // The message check comes first, and anything but 0 there ends the work before a hash is asked
    // for. FALSE from either check means "not wanted" and is reported as 0, while real errors are
    // passed through. A commit follows both parsing and touching, but neither a discard nor a
    // failure.
    const Case asCases[] = {
        {"new", 0, 0, 2, false, 1, 0},
        {"repeated value message", 0, STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH, 2, true, 1, 0},
        {"repeated, discarded", 0, STOCK_TICKER_RETURN_CODE_FALSE, 0, false, 0, 0},
        {"hash check failed", 0, STOCK_TICKER_RETURN_CODE_MEMORY_ERROR, 0, false, 0,
         STOCK_TICKER_RETURN_CODE_MEMORY_ERROR},
        {"not of interest", STOCK_TICKER_RETURN_CODE_FALSE, 0, 0, false, 0, 0},
        {"message check failed", STOCK_TICKER_RETURN_CODE_DB_ERROR, 0, 0, false, 0,
         STOCK_TICKER_RETURN_CODE_DB_ERROR},
    };
    uint8_t un8Sequence = 0;
    for (const Case& rCase : asCases)
    {
        m_oFake.asItems.clear();
        m_oFake.aun32Hashes.clear();
        m_oFake.un32Done = 0;
        m_oFake.eCheckAnswer = rCase.eCheck;
        m_oFake.eHashAnswer = rCase.eHash;
        EXPECT_EQ(eFeed(Start('3', un8Sequence++, aMessage)), rCase.eResult) << rCase.pacWhat;
        ASSERT_EQ(m_oFake.asItems.size(), rCase.tItems) << rCase.pacWhat;
        for (const Item& rItem : m_oFake.asItems)
        {
            EXPECT_EQ(rItem.bTouch, rCase.bTouch) << rCase.pacWhat;
            if (rCase.bTouch)
            {
                EXPECT_EQ(rItem.un32Price, 0u) << "a touch carries the index alone";
            }
        }
        if (rCase.tItems == 2)
        {
            // Touches count indexes on from the first just as parsed records do: 7, then 8.
            EXPECT_EQ(m_oFake.asItems[1].un16Index, 8);
        }
        EXPECT_EQ(m_oFake.un32Done, rCase.un32Done) << rCase.pacWhat;
        EXPECT_EQ(m_oFake.aun32Hashes.empty(), rCase.eCheck != 0) << rCase.pacWhat;
    }
}

TEST_F(StProtoTest, ProviderTextsAndTheirFormat)
{
    struct Case
    {
        const char* pacWhat; // the case
        Bytes aMessage;      // sequence, format, length, text
        bool bItem;          // an item is handed
        bool bText;          // with a text
        std::string sText;   // the text
    };
    // The leading 9 is the provider's own number and has nothing to do with the unit's sequence
    // number. A length of 0 still gives an item, with a null text. A format other than 0x32 gives
    // none, yet is not an error.
    const Case asCases[] = {
        {"text", {9, 0x32, 5, 'H', 'e', 'l', 'l', 'o'}, true, true, "Hello"},
        {"no text", {9, 0x32, 0}, true, false, ""},
        {"other format", {9, 0x33, 2, 'H', 'i'}, false, false, ""},
    };
    uint8_t un8Sequence = 0;
    for (const Case& rCase : asCases)
    {
        m_oFake.asItems.clear();
        EXPECT_EQ(eFeed(Start('5', un8Sequence++, rCase.aMessage)), 0u) << rCase.pacWhat;
        ASSERT_EQ(m_oFake.asItems.size(), rCase.bItem ? 1u : 0u) << rCase.pacWhat;
        if (rCase.bItem)
        {
            EXPECT_EQ(m_oFake.asItems[0].un8Sequence, 9);
            EXPECT_EQ(m_oFake.asItems[0].bHasText, rCase.bText);
            EXPECT_EQ(m_oFake.asItems[0].sText, rCase.sText);
        }
    }
    // A text longer than the first scratch buffer.
    Bytes aLong = {3, 0x32, 255};
    aLong.insert(aLong.end(), 255, 'x');
    m_oFake.asItems.clear();
    EXPECT_EQ(eFeed(Start('5', 50, aLong)), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 1u);
    EXPECT_EQ(m_oFake.asItems[0].sText, std::string(255, 'x'));
}

TEST_F(StProtoTest, NamesOfLengthZeroAndIndexesPastTheLastAreDropped)
{
    // A name length of 0 would never complete: the message is dropped at once.
    EXPECT_EQ(eFeed(Start('2', 1, {0, 3, 0, 0, 1})), 0u);
    EXPECT_TRUE(m_oFake.aeChecked.empty());
    EXPECT_EQ(eFeed(Unit('2', 2, {'A', 'B', 'C', 'D', 'E', 'F'})), 0u) << "nothing is collected";
    EXPECT_TRUE(m_oFake.asItems.empty());

    // Indexes count in 32 bits: 65535 is the last one.
    EXPECT_EQ(eFeed(Start('2', 3, Symbols(0xFFFF, 2, {"ZZ", "YY"}))), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 1u);
    EXPECT_EQ(m_oFake.asItems[0].un16Index, 0xFFFF);
    m_oFake.asItems.clear();
    EXPECT_EQ(eFeed(Start('3', 4, Values(0xFFFF, {{1, 0, 0, 0}, {2, 0, 0, 0}}))), 0u);
    ASSERT_EQ(m_oFake.asItems.size(), 1u);
    EXPECT_EQ(m_oFake.asItems[0].un16Index, 0xFFFF);
}

TEST_F(StProtoTest, MessagesStillCollectedAreFreedWithTheObject)
{
    // Four bytes of the 5-byte symbol header, then one byte of the 3-byte value header: neither
    // message can be sized yet, so the protocol has to hold on to both units, one for each type.
    EXPECT_EQ(eFeed(Start('2', 1, {0, 3, 4, 0})), 0u);
    EXPECT_EQ(eFeed(Start('3', 1, {2})), 0u);
    EXPECT_GT(m_oPool.blocksInUse(), 0u);
    // TearDown destroys the object and checks that the pool has every block back.
}

} // namespace
