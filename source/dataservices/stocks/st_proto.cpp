// The stock ticker's over-the-air protocol (see st_proto.h).
#include "dataservices/stocks/st_proto.h"

#include <cstring>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/dsm_service.h"
#include "dataservices/stocks/stock_msg.h"
#include "dataservices/stocks/stocks.h"
#include "osal/osal_crc.h"

namespace
{

// Rebuilds stock ticker messages from over-the-air units and hands their contents item by item to
// the stocks service. ST_PROTO_eProcessPayload strips a unit's header, picks the parse record of
// its message type and lets ePlace start a message or append to one. Once bMessageReady finds
// enough bytes, eHandle asks the service whether it wants the message and, by its CRC, whether it
// is a repeat; the type's parser then passes items on through eApply. vPromote frees the finished
// message. All types share one CRC calculator and one scratch buffer and no lock is taken here, so
// calls on one object must not overlap.
constexpr uint32_t kTypes = STOCK_TICKER_MSG_TYPE_MAX; // message types 0-3
constexpr char kFirstTypeChar = '2';                   // type 0
constexpr char kLastTypeChar = '5';                    // type 3
constexpr size_t kHeaderSkip = 2;                      // unread bytes after the type character
constexpr size_t kHeaderSkipAfterSequence = 1;         // the unread byte after the sequence number
constexpr size_t kTrailerBytes = 2;                    // discarded bytes at the tail
// Lies outside the 0-255 of a real sequence number, which is why the field holding it is a signed
// 16-bit one.
constexpr int16_t kNoSequence = -1;                    // no unit collected yet
constexpr uint32_t kSequenceModulo = 256;              // sequence numbers wrap after 255
constexpr uint32_t kIndexLimit = 0x10000;              // indexes are 16 bits
constexpr uint8_t kHundredthsMax = 99;                 // valid hundredths 0-99
constexpr uint8_t kHundredthsNotAvailable = 0xFF;      // value state 2
constexpr uint8_t kHundredthsNotAvailable2 = 0xFE;     // value state 3
constexpr uint8_t kDirectionBit8 = 0x80;               // the direction bit of a type-1 change
constexpr uint32_t kDirectionBit24 = 0x800000;         // the direction bit of a type-2 change
constexpr size_t kSymbolHeaderBytes = 5;               // u8 unused, N, L, u16 first
constexpr size_t kValueHeaderBytes = 3;                // N, u16 first
constexpr size_t kValueRecordBytes = 4;                // one type-1 record
constexpr size_t kValueExHeaderBytes = 1;              // N
constexpr size_t kValueExRecordBytes = 10;             // one type-2 record
// The 10 record bytes less the 2 index bytes; it must follow any change of kValueExRecordBytes.
constexpr size_t kValueExSkipBytes = 8;                // a type-2 record after its index
constexpr size_t kProviderHeaderBytes = 3;             // sequence, format, L

// Reassembly states of a parse record.
enum : uint32_t
{
    kIdle = 0,       // nothing collected
    kCollecting = 1, // the start of a message is held
    // Entered when a start arrives while an older message is still short. bMessageReady then gives
    // up the older one unless it is complete.
    kQueued = 2,     // collecting, with a newer message start queued
    kComplete = 3,   // the current message is complete
    kDiscard = 4     // the current message is to be dropped
};

// One message type's reassembly ("ST_PROTO:MsgPrsData").
typedef struct
{
    uint32_t eType;              // message type 0-3
    uint32_t eState;             // kIdle .. kDiscard
    OSAL_BUFFER_OBJECT hCurrent; // the message being collected
    OSAL_BUFFER_OBJECT hQueued;  // a newer message start
    int16_t n16LastSequence;     // sequence number of the last unit taken, kNoSequence when none
    // Spares a new peek with each unit; it must be cleared whenever hCurrent changes, or the new
    // message would be measured by the old one's length.
    uint8_t bHeaderRead;         // the header fields below hold the message's values
    uint8_t un8A;                // symbols and values: the count N
    uint8_t un8B;                // symbols and provider text: the length L
    uint16_t un16Header;         // symbols and values: the first index
} ST_PROTO_MSG_PARSE_STRUCT;

// The protocol object ("ST_PROTO: Obj").
typedef struct
{
    DATA_SERVICE_OBJECT hOwner;                       // passed back on every call into the service
    const STOCKS_SERVICE_INTERFACE_STRUCT* psService; // the service's table
    OSAL_CRC_OBJECT hCrc;                             // the shared ISO3309_CRC32 calculator
    // Indexed by the type character less '2', so '4' uses entry 2. Separate records let units of
    // different types interleave without breaking each other's sequence.
    ST_PROTO_MSG_PARSE_STRUCT* apsParse[kTypes];      // one per message type, made on first use
    // Overwritten by each name or text and replaced when too small, so a pointer into it does not
    // outlast the item being applied.
    char* pacTmp;                                     // "ST_PROTO:TmpBuf": names and texts
    size_t tTmpSize;                                  // its size
} ST_PROTO_STRUCT;

// Turns a handle into the object, or null when KRAO_bValid rejects it; the public calls go through
// here before they touch a field.
ST_PROTO_STRUCT* psProtocol(ST_PROTO_OBJECT hProtocol)
{
    return KRAO_bValid(hProtocol) == TRUE ? static_cast<ST_PROTO_STRUCT*>(hProtocol) : nullptr;
}

// Takes the handle's address so that it can be nulled after the free; a second call on the same
// field then does nothing.
void vFreeBuffer(OSAL_BUFFER_OBJECT* phBuffer)
{
    if (*phBuffer != nullptr)
    {
        DATA_vFreePayload(*phBuffer);
        *phBuffer = nullptr;
    }
}

// Forces the next bMessageReady to peek the header again. It also zeroes the fields a type does
// not carry, since eHandle passes un8A and un16Header on for every type.
void vClearHeader(ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    psParse->bHeaderRead = 0;
    psParse->un8A = 0;
    psParse->un8B = 0;
    psParse->un16Header = 0;
}

// Both messages freed, back to idle.
void ST_PROTO_vResetMessage(ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    // Used when the sequence breaks and at destruction. Unlike vPromote it gives up the queued
    // message too and forgets the sequence number, so only a new start marker revives the record.
    vFreeBuffer(&psParse->hCurrent);
    vFreeBuffer(&psParse->hQueued);
    psParse->eState = kIdle;
    psParse->n16LastSequence = kNoSequence;
    vClearHeader(psParse);
}

// The current message is done with: the queued one, if any, takes its place.
void vPromote(ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    // The old message must be freed before its handle is overwritten. n16LastSequence is left
    // alone on purpose of the rule that it belongs to the newest start: the promoted message
    // continues from exactly that number.
    vFreeBuffer(&psParse->hCurrent);
    psParse->hCurrent = psParse->hQueued;
    psParse->hQueued = nullptr;
    psParse->eState = psParse->hCurrent != nullptr ? kCollecting : kIdle;
    vClearHeader(psParse);
}

// The unit's header: mark, type character, two unread bytes, sequence number, one unread byte;
// the two trailing bytes are dropped. FALSE when any of it is missing.
bool ST_PROTO_bReadHeader(OSAL_BUFFER_OBJECT hUnit, char* pcType, uint8_t* pun8Sequence)
{
    // The reads consume the unit, so their order is the wire order and the && chain stops at the
    // first miss. A unit needs at least 8 bytes: 6 at the head and 2 at the tail. After success
    // only the message bytes remain; after a failure the unit may be partly consumed.
    uint8_t un8Mark = 0;
    uint8_t aun8Trailer[kTrailerBytes] = {};
    return OSAL_tBufferReadHead(hUnit, &un8Mark, 1, 0) == 1 && un8Mark == ST_PROTO_AU_MARK &&
           OSAL_tBufferReadHead(hUnit, pcType, 1, 0) == 1 &&
           OSAL_tBufferSeekHead(hUnit, kHeaderSkip) == kHeaderSkip &&
           OSAL_tBufferReadHead(hUnit, pun8Sequence, 1, 0) == 1 &&
           OSAL_tBufferSeekHead(hUnit, kHeaderSkipAfterSequence) == kHeaderSkipAfterSequence &&
           OSAL_tBufferReadTail(hUnit, aun8Trailer, kTrailerBytes, 0) == kTrailerBytes;
}

// Makes the type's record on its first unit and returns the same one afterwards. The caller must
// have checked that eType is 0-3, as it indexes the array directly.
ST_PROTO_MSG_PARSE_STRUCT* psParseRecord(ST_PROTO_STRUCT* psProto, ST_PROTO_OBJECT hProtocol, uint32_t eType)
{
    if (psProto->apsParse[eType] == nullptr)
    {
        auto* psParse = static_cast<ST_PROTO_MSG_PARSE_STRUCT*>(
            KRAO_hCreate(ST_PROTO_PARSE_NAME, sizeof(ST_PROTO_MSG_PARSE_STRUCT), hProtocol, 0));
        if (psParse == nullptr)
        {
            return nullptr;
        }
        // Only two fields are set; the record starts idle with null buffers because kIdle is 0,
        // which relies on KRAO_hCreate handing out zeroed memory.
        psParse->eType = eType;
        psParse->n16LastSequence = kNoSequence;
        psProto->apsParse[eType] = psParse;
    }
    return psProto->apsParse[eType];
}

// The scratch buffer of at least the size; a smaller one is replaced by one of exactly that size.
uint32_t ST_PROTO_eEnsureTmpBuffer(ST_PROTO_STRUCT* psProto, ST_PROTO_OBJECT hProtocol, size_t tSize)
{
    // Old contents are not carried over when the buffer grows, so ask for the size before writing.
    // The parsers need at most 256 bytes: a length byte of 255 plus the terminator.
    if (psProto->pacTmp != nullptr && psProto->tTmpSize >= tSize)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (psProto->pacTmp != nullptr)
    {
        KRAO_vDestroy(psProto->pacTmp);
        // Cleared before the new allocation, so that a failure leaves no dangling pointer and the
        // next call simply tries again.
        psProto->pacTmp = nullptr;
        psProto->tTmpSize = 0;
    }
    psProto->pacTmp = static_cast<char*>(KRAO_hCreate(ST_PROTO_TMP_BUFFER_NAME, tSize, hProtocol, 0));
    if (psProto->pacTmp == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
    }
    psProto->tTmpSize = tSize;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// The bytes the message needs by its header, once the header could be peeked.
bool bReadFields(ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    // Peeks rather than reads: the CRC must cover the header bytes and the parser reads them again
    // from the head. Too few bytes yield false with no field changed, and bMessageReady waits for
    // the next unit.
    uint8_t aun8Head[kSymbolHeaderBytes] = {};
    switch (psParse->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        if (OSAL_tBufferPeek(psParse->hCurrent, aun8Head, kSymbolHeaderBytes, 0) != kSymbolHeaderBytes)
        {
            return false;
        }
        psParse->un8A = aun8Head[1];
        psParse->un8B = aun8Head[2];
        // Big-endian: bytes 0x01 0x2C give first index 300.
        psParse->un16Header = static_cast<uint16_t>((aun8Head[3] << 8) | aun8Head[4]);
        return true;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE:
        if (OSAL_tBufferPeek(psParse->hCurrent, aun8Head, kValueHeaderBytes, 0) != kValueHeaderBytes)
        {
            return false;
        }
        psParse->un8A = aun8Head[0];
        psParse->un16Header = static_cast<uint16_t>((aun8Head[1] << 8) | aun8Head[2]);
        return true;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX:
        if (OSAL_tBufferPeek(psParse->hCurrent, aun8Head, kValueExHeaderBytes, 0) != kValueExHeaderBytes)
        {
            return false;
        }
        // This type has no first index, as each record carries its own; un16Header stays 0.
        psParse->un8A = aun8Head[0];
        return true;
    default:
        if (OSAL_tBufferPeek(psParse->hCurrent, aun8Head, kProviderHeaderBytes, 0) != kProviderHeaderBytes)
        {
            return false;
        }
        // Only the length matters for completeness; vParseProvider checks the format byte later.
        psParse->un8B = aun8Head[2];
        return true;
    }
}

// Header plus body in bytes, valid only once bReadFields has succeeded. Three symbols of length 4
// need 3 * 4 + 5 = 17 bytes, ten type-1 values 10 * 4 + 3 = 43, two type-2 values 2 * 10 + 1 = 21
// and a 20-byte provider text 23.
size_t tCompleteLength(const ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    switch (psParse->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        return static_cast<size_t>(psParse->un8A) * psParse->un8B + kSymbolHeaderBytes;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE:
        return static_cast<size_t>(psParse->un8A) * kValueRecordBytes + kValueHeaderBytes;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX:
        return static_cast<size_t>(psParse->un8A) * kValueExRecordBytes + kValueExHeaderBytes;
    default:
        return static_cast<size_t>(psParse->un8B) + kProviderHeaderBytes;
    }
}

// The completeness loop: TRUE when the current message is complete or to be discarded, FALSE
// when the record waits for more units.
bool bMessageReady(ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    while (psParse->eState == kCollecting || psParse->eState == kQueued)
    {
        if (psParse->bHeaderRead == 0 && bReadFields(psParse))
        {
            // A symbol message of name length 0 could never complete and would grow without bound.
            if (psParse->eType == STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL && psParse->un8B == 0)
            {
                // The caller's loop skips eHandle for this state and goes straight to vPromote, so
                // the message is freed without reaching the service.
                psParse->eState = kDiscard;
                return true;
            }
            psParse->bHeaderRead = 1;
        }
        // Extra bytes do not prevent completion: the test is "at least", not "exactly".
        if (psParse->bHeaderRead != 0 && OSAL_tBufferGetSize(psParse->hCurrent) >= tCompleteLength(psParse))
        {
            psParse->eState = kComplete;
            return true;
        }
        // With nothing queued the message may still grow. With a newer start queued it cannot,
        // since later units belong to that start, so it is dropped and the loop measures the
        // queued one.
        if (psParse->hQueued == nullptr)
        {
            return false;
        }
        vPromote(psParse);
    }
    return psParse->eState == kComplete || psParse->eState == kDiscard;
}

uint32_t eApply(ST_PROTO_STRUCT* psProto, STOCKS_ITEM_STRUCT* psItem)
{
    return psProto->psService->eApplyItem(psProto->hOwner, psItem);
}

// One value record as an item: 6 for hundredths that name no value (no item is handed).
uint32_t ST_PROTO_eValueItem(ST_PROTO_STRUCT* psProto, uint32_t eType, uint32_t un32Index, uint32_t un32Price,
                             uint8_t un8PriceFraction, uint32_t un32Change, uint8_t un8ChangeFraction,
                             bool bDown)
{
    // Zeroed first, so an item without a value goes out with price and change 0. The hundredths of
    // the price double as the state: 0-99 is a value, 0xFF and 0xFE are the two unavailable
    // states, and 100-253 is refused before the service is called.
    STOCKS_ITEM_STRUCT sItem = {};
    sItem.eType = eType;
    sItem.uBody.sValue.un16Index = static_cast<uint16_t>(un32Index);
    if (un8PriceFraction <= kHundredthsMax)
    {
        sItem.uBody.sValue.eValueState = STOCK_MSG_VALUE_STATE_VALID;
        sItem.uBody.sValue.un32Price = un32Price;
        sItem.uBody.sValue.un8PriceFraction = un8PriceFraction;
        sItem.uBody.sValue.un32Change = un32Change;
        sItem.uBody.sValue.un8ChangeFraction = un8ChangeFraction;
        // Tested before bDown, so a zero change counts as unchanged even when its direction bit is
        // set.
        if (un32Change == 0 && un8ChangeFraction == 0)
        {
            sItem.uBody.sValue.eDirection = STOCK_MSG_DIRECTION_UNCHANGED;
        }
        else
        {
            sItem.uBody.sValue.eDirection = bDown ? STOCK_MSG_DIRECTION_DOWN : STOCK_MSG_DIRECTION_UP;
        }
    }
    else if (un8PriceFraction == kHundredthsNotAvailable)
    {
        sItem.uBody.sValue.eValueState = STOCK_MSG_VALUE_STATE_NOT_AVAILABLE;
    }
    else if (un8PriceFraction == kHundredthsNotAvailable2)
    {
        sItem.uBody.sValue.eValueState = STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2;
    }
    else
    {
        return STOCK_TICKER_RETURN_CODE_BAD_STATE;
    }
    return eApply(psProto, &sItem);
}

// Sends the index with bTouch set and no price, for a message the service has reported as a
// repeat.
uint32_t ST_PROTO_eTouchItem(ST_PROTO_STRUCT* psProto, uint32_t eType, uint32_t un32Index)
{
    STOCKS_ITEM_STRUCT sItem = {};
    sItem.eType = eType;
    sItem.bTouch = 1;
    sItem.uBody.sValue.un16Index = static_cast<uint16_t>(un32Index);
    return eApply(psProto, &sItem);
}

// Consumes what it reads, and a short read counts as failure. After one the buffer's position is
// no longer reliable, so the parsers stop there.
bool bRead(OSAL_BUFFER_OBJECT hMessage, void* pvDestination, size_t tBytes)
{
    return OSAL_tBufferReadHead(hMessage, pvDestination, tBytes, 0) == tBytes;
}

// Sends N names of fixed length L for consecutive indexes. On a repeat the items still carry their
// names and differ only in bTouch, unlike the value parsers, which send bare indexes.
void vParseSymbols(ST_PROTO_STRUCT* psProto, ST_PROTO_OBJECT hProtocol, OSAL_BUFFER_OBJECT hMessage,
                   bool bTouch)
{
    uint8_t aun8Head[kSymbolHeaderBytes] = {};
    if (!bRead(hMessage, aun8Head, kSymbolHeaderBytes))
    {
        return;
    }
    const uint32_t un32Count = aun8Head[1];
    const size_t tLength = aun8Head[2];
    const uint32_t un32First = static_cast<uint32_t>((aun8Head[3] << 8) | aun8Head[4]);
    // The header is already consumed, so this compares the names alone: N = 3 and L = 4 need 12
    // bytes. Checking up front keeps a truncated message from being applied in part. The extra
    // byte holds the terminator.
    if (OSAL_tBufferGetSize(hMessage) < un32Count * tLength ||
        ST_PROTO_eEnsureTmpBuffer(psProto, hProtocol, tLength + 1) != STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        return;
    }
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        if (!bRead(hMessage, psProto->pacTmp, tLength))
        {
            return;
        }
        psProto->pacTmp[tLength] = '\0';
        // Computed in 32 bits so that it cannot wrap to index 0: a first index of 65534 with 4
        // names applies 65534 and 65535, then stops.
        const uint32_t un32Index = un32First + un32I;
        if (un32Index >= kIndexLimit)
        {
            // Past the last 16-bit index: these names have nowhere to go.
            return;
        }
        STOCKS_ITEM_STRUCT sItem = {};
        sItem.eType = STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL;
        sItem.bTouch = bTouch ? 1 : 0;
        sItem.uBody.sSymbol.un16Index = static_cast<uint16_t>(un32Index);
        sItem.uBody.sSymbol.pacName = psProto->pacTmp;
        // A name shorter than its field ends at its first zero byte: "AB" followed by three zeros
        // in a 5-byte field has length 2.
        sItem.uBody.sSymbol.un32Length = static_cast<uint32_t>(std::strlen(psProto->pacTmp));
        if (eApply(psProto, &sItem) != STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            return;
        }
    }
}

// Sends N values for consecutive indexes, starting at the header's first index. The record is
// price, price hundredths, change with the direction in its top bit, and change hundredths.
void vParseValues(ST_PROTO_STRUCT* psProto, OSAL_BUFFER_OBJECT hMessage, bool bTouch)
{
    uint8_t aun8Head[kValueHeaderBytes] = {};
    if (!bRead(hMessage, aun8Head, kValueHeaderBytes))
    {
        return;
    }
    const uint32_t un32Count = aun8Head[0];
    const uint32_t un32First = static_cast<uint32_t>((aun8Head[1] << 8) | aun8Head[2]);
    if (OSAL_tBufferGetSize(hMessage) < un32Count * kValueRecordBytes)
    {
        return;
    }
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        const uint32_t un32Index = un32First + un32I;
        if (un32Index >= kIndexLimit)
        {
            return;
        }
        uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
        if (bTouch)
        {
            // No record is read here, because the index follows from the position alone;
            // vParseValuesEx has to step over its records instead.
            eResult = ST_PROTO_eTouchItem(psProto, STOCK_TICKER_MSG_TYPE_STOCK_VALUE, un32Index);
        }
        else
        {
            uint8_t aun8Record[kValueRecordBytes] = {};
            if (!bRead(hMessage, aun8Record, kValueRecordBytes))
            {
                return;
            }
            // Bytes 25, 50, 0x81, 25 become a price of 25.50, down 1.25: the top bit of 0x81 gives
            // the direction and the remaining 7 bits the whole change, so that is at most 127.
            eResult =
                ST_PROTO_eValueItem(psProto, STOCK_TICKER_MSG_TYPE_STOCK_VALUE, un32Index, aun8Record[0],
                                    aun8Record[1], aun8Record[2] & ~kDirectionBit8 & 0xFFu, aun8Record[3],
                                    (aun8Record[2] & kDirectionBit8) != 0);
        }
        // Any result but success ends the message, the refused hundredths included; vParseValuesEx
        // goes on after those.
        if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
        {
            return;
        }
    }
}

// Big-endian bytes to a number: 0x00 0x01 0x2C gives 300. More than 4 bytes would push the first
// ones out; the callers pass 2 or 3.
uint32_t un32Big(const uint8_t* pun8Bytes, size_t tBytes)
{
    uint32_t un32Value = 0;
    for (size_t t = 0; t < tBytes; ++t)
    {
        un32Value = (un32Value << 8) | pun8Bytes[t];
    }
    return un32Value;
}

// Sends N values whose indexes need not be consecutive. A record is index (2 bytes), price (3),
// price hundredths (1), change with the direction in its top bit (3) and change hundredths (1).
void vParseValuesEx(ST_PROTO_STRUCT* psProto, OSAL_BUFFER_OBJECT hMessage, bool bTouch)
{
    uint8_t un8Count = 0;
    if (!bRead(hMessage, &un8Count, kValueExHeaderBytes) ||
        OSAL_tBufferGetSize(hMessage) < static_cast<size_t>(un8Count) * kValueExRecordBytes)
    {
        return;
    }
    for (uint32_t un32I = 0; un32I < un8Count; ++un32I)
    {
        uint8_t aun8Record[kValueExRecordBytes] = {};
        if (!bRead(hMessage, aun8Record, 2))
        {
            return;
        }
        // Two bytes cannot exceed 65535, so no index limit check is needed here.
        const uint32_t un32Index = un32Big(aun8Record, 2);
        uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
        if (bTouch)
        {
            // The unused rest of the record must still be consumed, or the next index would be
            // read from the middle of this one.
            if (OSAL_tBufferSeekHead(hMessage, kValueExSkipBytes) != kValueExSkipBytes)
            {
                return;
            }
            eResult = ST_PROTO_eTouchItem(psProto, STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX, un32Index);
        }
        else
        {
            if (!bRead(hMessage, aun8Record + 2, kValueExSkipBytes))
            {
                return;
            }
            // Bit 23 is the direction and the lower 23 bits the whole change: 0x80 0x00 0x02 means
            // down 2.
            const uint32_t un32Change = un32Big(aun8Record + 6, 3);
            eResult = ST_PROTO_eValueItem(psProto, STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX, un32Index,
                                          un32Big(aun8Record + 2, 3), aun8Record[5],
                                          un32Change & (kDirectionBit24 - 1), aun8Record[9],
                                          (un32Change & kDirectionBit24) != 0);
        }
        // A record without a value is skipped; anything else stops the message.
        if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS && eResult != STOCK_TICKER_RETURN_CODE_BAD_STATE)
        {
            return;
        }
    }
}

// Sends the provider text as one item. There is no touch variant: a message reported as a repeat
// is parsed and applied in full.
void vParseProvider(ST_PROTO_STRUCT* psProto, ST_PROTO_OBJECT hProtocol, OSAL_BUFFER_OBJECT hMessage)
{
    uint8_t aun8Head[kProviderHeaderBytes] = {};
    if (!bRead(hMessage, aun8Head, kProviderHeaderBytes) || aun8Head[1] != ST_PROTO_PROVIDER_FORMAT)
    {
        return;
    }
    STOCKS_ITEM_STRUCT sItem = {};
    sItem.eType = STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG;
    sItem.uBody.sProvider.un8Sequence = aun8Head[0];
    const size_t tLength = aun8Head[2];
    // An empty text is valid: the item then goes out with a null hText and its sequence number.
    if (tLength != 0)
    {
        if (ST_PROTO_eEnsureTmpBuffer(psProto, hProtocol, tLength + 1) != STOCK_TICKER_RETURN_CODE_SUCCESS ||
            !bRead(hMessage, psProto->pacTmp, tLength))
        {
            return;
        }
        psProto->pacTmp[tLength] = '\0';
        sItem.uBody.sProvider.hText = STRING_hCreate(psProto->pacTmp, 0);
        if (sItem.uBody.sProvider.hText == nullptr)
        {
            return;
        }
    }
    (void)eApply(psProto, &sItem);
    // The string is created here and released here, whatever the service returned.
    if (sItem.uBody.sProvider.hText != nullptr)
    {
        STRING_vDestroy(sItem.uBody.sProvider.hText);
    }
}

// A complete message: worth parsing, new or repeated, parsed, committed.
uint32_t eHandle(ST_PROTO_STRUCT* psProto, ST_PROTO_OBJECT hProtocol, ST_PROTO_MSG_PARSE_STRUCT* psParse)
{
    // For type-2 values the index is 0, and for provider text both fields are 0, because
    // bReadFields does not set them.
    const STOCKS_MSG_HEADER_STRUCT sHeader = {psParse->un8A, psParse->un16Header};
    uint32_t eResult = psProto->psService->eCheckMessage(psProto->hOwner, psParse->eType, &sHeader);
    // Both results mean that this message is skipped, not that processing failed; success lets the
    // caller's loop go on to its next message.
    if (eResult == STOCK_TICKER_RETURN_CODE_FALSE || eResult == STOCK_TICKER_RETURN_CODE_IO_ERROR)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    uint32_t un32Crc = 0;
    if (OSAL_bCrcInitialize(psProto->hCrc, &un32Crc) != TRUE)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    // Taken before any parser runs, as parsing consumes the buffer. The CRC covers the whole
    // message: its header, its records and any bytes beyond the computed length.
    const size_t tSize = OSAL_tBufferGetSize(psParse->hCurrent);
    size_t tCovered = 0;
    un32Crc = OSAL_un32CrcComputeBuffer(psProto->hCrc, un32Crc, psParse->hCurrent, 0, tSize, &tCovered);
    if (tCovered < tSize)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    // The inversion is the closing step of CRC-32; without it the value would not be the standard
    // checksum of these bytes.
    eResult = psProto->psService->eCheckHash(psProto->hOwner, psParse->eType, ~un32Crc);
    if (eResult == STOCK_TICKER_RETURN_CODE_FALSE || eResult == STOCK_TICKER_RETURN_CODE_IO_ERROR)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    // NEED_TO_TOUCH is a go-ahead too: the message is known, and its items are sent with the touch
    // mark.
    if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS && eResult != STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH)
    {
        return eResult;
    }
    const bool bTouch = eResult == STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH;
    // Asked last, just before the first item is applied, so skipped messages never get this far.
    eResult = psProto->psService->eCheckReady(psProto->hOwner);
    if (eResult != STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    switch (psParse->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        vParseSymbols(psProto, hProtocol, psParse->hCurrent, bTouch);
        break;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE:
        vParseValues(psProto, psParse->hCurrent, bTouch);
        break;
    case STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX:
        vParseValuesEx(psProto, psParse->hCurrent, bTouch);
        break;
    default:
        vParseProvider(psProto, hProtocol, psParse->hCurrent);
        break;
    }
    // The parsers return nothing, so this call also follows one that stopped early.
    return psProto->psService->eMessageDone(psProto->hOwner);
}

// Places the unit in the record: 0 placed or ignored, 6 not placed, 16 a failed marker skip.
uint32_t ePlace(ST_PROTO_MSG_PARSE_STRUCT* psParse, OSAL_BUFFER_OBJECT* phPayload, uint8_t un8Sequence)
{
    // Ownership rule: *phPayload becomes null only when the unit is kept as a message start. In
    // every other case the caller still holds the unit, even after its blocks were moved onto a
    // message.
    OSAL_BUFFER_OBJECT hUnit = *phPayload;
    char acMarker[ST_PROTO_START_MARKER_BYTES] = {};
    // Peeked, since a continuation must keep these bytes. A unit shorter than the marker is
    // treated as a continuation.
    const bool bStart = OSAL_tBufferGetSize(hUnit) >= ST_PROTO_START_MARKER_BYTES &&
                        OSAL_tBufferPeek(hUnit, acMarker, sizeof(acMarker), 0) == sizeof(acMarker) &&
                        std::memcmp(acMarker, ST_PROTO_START_MARKER, sizeof(acMarker)) == 0;
    if (bStart)
    {
        if (psParse->eState != kIdle && psParse->eState != kCollecting)
        {
            return STOCK_TICKER_RETURN_CODE_BAD_STATE;
        }
        // Removed so that the message begins with its own header, where bReadFields looks for it.
        if (OSAL_tBufferSeekHead(hUnit, ST_PROTO_START_MARKER_BYTES) != ST_PROTO_START_MARKER_BYTES)
        {
            return STOCK_TICKER_RETURN_CODE_IO_ERROR;
        }
        if (psParse->eState == kIdle)
        {
            psParse->hCurrent = hUnit;
            psParse->eState = kCollecting;
        }
        else
        {
            psParse->hQueued = hUnit;
            psParse->eState = kQueued;
        }
        // A start sets the expected sequence anew, whatever number came before it.
        psParse->n16LastSequence = un8Sequence;
        *phPayload = nullptr;
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    // A continuation without a start, such as one received after tuning in mid-message, is
    // ignored; collection begins with the next marker.
    if (psParse->eState == kIdle)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (psParse->eState != kCollecting)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_STATE;
    }
    // Sequence numbers wrap: after 255 comes 0, as (255 + 1) % 256 = 0.
    const uint32_t un32Expected = (static_cast<uint32_t>(psParse->n16LastSequence) + 1) % kSequenceModulo;
    // The unit's blocks are relinked onto the message: no byte is copied.
    if (un32Expected != un8Sequence || OSAL_eBufferMoveBlocks(psParse->hCurrent, hUnit) != OSAL_SUCCESS)
    {
        // A gap, a repeated unit or a failed move leaves the message unusable, so it is dropped at
        // once. This is reported as success, and units are ignored until the next start.
        ST_PROTO_vResetMessage(psParse);
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    psParse->n16LastSequence = un8Sequence;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

} // namespace

// Takes the service table as a parameter, so the protocol can serve an owner other than the
// standard stocks service. The table is kept by pointer and must outlive the object.
ST_PROTO_OBJECT ST_PROTO_hCreateFor(DATA_SERVICE_OBJECT hOwner, KRA_OBJECT hParent,
                                    const STOCKS_SERVICE_INTERFACE_STRUCT* psService)
{
    if (psService == nullptr)
    {
        return nullptr;
    }
    ST_PROTO_OBJECT hProtocol = KRAO_hCreate(ST_PROTO_OBJECT_NAME, sizeof(ST_PROTO_STRUCT), hParent, 0);
    if (hProtocol == nullptr)
    {
        return nullptr;
    }
    auto* psProto = static_cast<ST_PROTO_STRUCT*>(hProtocol);
    psProto->hOwner = hOwner;
    psProto->psService = psService;
    if (OSAL_eCrcCreate(&psProto->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) != OSAL_SUCCESS ||
        ST_PROTO_eEnsureTmpBuffer(psProto, hProtocol, ST_PROTO_TMP_BUFFER_SIZE) !=
            STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        // Copes with a half-built object, since each member is tested for null before it is
        // released.
        ST_PROTO_vDestroy(hProtocol);
        return nullptr;
    }
    return hProtocol;
}

ST_PROTO_OBJECT ST_PROTO_hCreate(DATA_SERVICE_OBJECT hOwner, KRA_OBJECT hParent)
{
    return ST_PROTO_hCreateFor(hOwner, hParent, &STOCKS);
}

void ST_PROTO_vDestroy(ST_PROTO_OBJECT hProtocol)
{
    ST_PROTO_STRUCT* psProto = psProtocol(hProtocol);
    if (psProto == nullptr)
    {
        return;
    }
    // Members are released before the object that holds their handles; an invalid or null handle
    // has already returned above.
    if (psProto->hCrc != nullptr)
    {
        (void)OSAL_eCrcDelete(psProto->hCrc);
        psProto->hCrc = nullptr;
    }
    // Iterates by reference, so that the null written below lands in the array itself.
    for (ST_PROTO_MSG_PARSE_STRUCT*& rpsParse : psProto->apsParse)
    {
        if (rpsParse != nullptr)
        {
            // The payload buffers must go first, while the record still holds their handles.
            ST_PROTO_vResetMessage(rpsParse);
            KRAO_vDestroy(rpsParse);
            rpsParse = nullptr;
        }
    }
    if (psProto->pacTmp != nullptr)
    {
        KRAO_vDestroy(psProto->pacTmp);
        psProto->pacTmp = nullptr;
    }
    KRAO_vDestroy(hProtocol);
}

// Takes one unit and handles every message it completes before returning. On return a null
// *phPayload means the unit was kept; otherwise the caller still has it to free.
uint32_t ST_PROTO_eProcessPayload(ST_PROTO_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload)
{
    if (hProtocol == nullptr || phPayload == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    ST_PROTO_STRUCT* psProto = psProtocol(hProtocol);
    if (psProto == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    if (*phPayload == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    char cType = 0;
    uint8_t un8Sequence = 0;
    // A malformed unit is dropped quietly with success; only a well-formed header with an unknown
    // type character is reported.
    if (!ST_PROTO_bReadHeader(*phPayload, &cType, &un8Sequence))
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if (cType < kFirstTypeChar || cType > kLastTypeChar)
    {
        return STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE;
    }
    // The range check above makes the subtraction yield 0-3: '2' gives 0 and '5' gives 3.
    ST_PROTO_MSG_PARSE_STRUCT* psParse =
        psParseRecord(psProto, hProtocol, static_cast<uint32_t>(cType - kFirstTypeChar));
    if (psParse == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    const uint32_t ePlaced = ePlace(psParse, phPayload, un8Sequence);
    if (ePlaced != STOCK_TICKER_RETURN_CODE_SUCCESS)
    {
        return ePlaced;
    }
    uint32_t eResult = STOCK_TICKER_RETURN_CODE_SUCCESS;
    // Loops because a queued start may itself be complete once it is promoted. An error ends the
    // loop, and what was promoted waits for the next unit of this type.
    while (eResult == STOCK_TICKER_RETURN_CODE_SUCCESS && bMessageReady(psParse))
    {
        if (psParse->eState == kComplete)
        {
            eResult = eHandle(psProto, hProtocol, psParse);
        }
        // Runs after failures as well, so a message the service refused is freed and not tried
        // again.
        vPromote(psParse);
    }
    return eResult;
}

// Reports 0 whatever the handle, even while a message is half collected.
int32_t ST_PROTO_n32Pending(ST_PROTO_OBJECT)
{
    return 0;
}

// Filled by position: the entries must keep the field order of ST_PROTO_INTERFACE_STRUCT.
const ST_PROTO_INTERFACE_STRUCT ST_PROTO = {
    STOCKS_DSI,        STOCKS_AU_BUFFER_SIZE,    STOCKS_NAME_INITIAL_CAPACITY, ST_PROTO_hCreate,
    ST_PROTO_vDestroy, ST_PROTO_eProcessPayload, ST_PROTO_n32Pending};
