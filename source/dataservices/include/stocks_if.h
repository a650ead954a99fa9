// The contracts of the stock-ticker service: its return codes and message types, the item that
// the protocol handler hands the service for each symbol, value or provider text, and the tables
// of the service and of its protocol handler.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

typedef KRA_OBJECT STOCK_SYMBOL_OBJECT; // a symbol the application follows (a result-list target)
typedef KRA_OBJECT STOCK_MSG_OBJECT;    // a quote (a result-list entry)
typedef KRA_OBJECT ST_PROTO_OBJECT;     // the protocol handler's object

inline constexpr uint16_t STOCKS_DSI = 500;                 // the service's DSI
inline constexpr uint32_t STOCKS_AU_BUFFER_SIZE = 20480;    // its access-unit buffer
inline constexpr uint32_t STOCKS_NAME_INITIAL_CAPACITY = 8; // first room of a quote's name

// Results of the service's and the protocol's steps (texts from STOCKS_pacReturnCodeText).
typedef enum : uint32_t
{
    STOCK_TICKER_RETURN_CODE_SUCCESS = 0,
    STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE = 1,
    STOCK_TICKER_RETURN_CODE_NEED_TO_UPDATE = 2,
    STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH = 3,
    STOCK_TICKER_RETURN_CODE_FALSE = 4,
    STOCK_TICKER_RETURN_CODE_BAD_INPUT = 5,
    STOCK_TICKER_RETURN_CODE_BAD_STATE = 6,
    STOCK_TICKER_RETURN_CODE_BAD_SYNC_SEQ = 7,
    STOCK_TICKER_RETURN_CODE_BAD_DATA = 8,
    STOCK_TICKER_RETURN_CODE_BAD_ZQAPP_HDR = 9,
    STOCK_TICKER_RETURN_CODE_NOT_OWNER = 10,
    STOCK_TICKER_RETURN_CODE_NOT_UNIQUE = 11,
    STOCK_TICKER_RETURN_CODE_NOT_ENOUGH_BUFFER = 12,
    STOCK_TICKER_RETURN_CODE_NOT_SUPPORTED = 13,
    STOCK_TICKER_RETURN_CODE_NOT_KNOWN_HANDLE = 14,
    STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE = 15,
    STOCK_TICKER_RETURN_CODE_IO_ERROR = 16,
    STOCK_TICKER_RETURN_CODE_MEMORY_ERROR = 17,
    STOCK_TICKER_RETURN_CODE_DB_ERROR = 18,
    STOCK_TICKER_RETURN_CODE_ERROR = 19
} STOCK_TICKER_RETURN_CODE_ENUM;

// Message types (the access unit's type character minus 0x32).
typedef enum : uint32_t
{
    STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL = 0,
    STOCK_TICKER_MSG_TYPE_STOCK_VALUE = 1,
    STOCK_TICKER_MSG_TYPE_STOCK_VALUE_EX = 2,
    STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG = 3,
    STOCK_TICKER_MSG_TYPE_MAX = 4,
    STOCK_TICKER_MSG_TYPE_INVALID = 5
} STOCK_TICKER_MSG_TYPE_ENUM;

// The header of a value message that decides whether it is worth parsing.
typedef struct
{
    uint16_t un16Count; // number of records N
    uint16_t un16First; // index of the first symbol F
} STOCKS_MSG_HEADER_STRUCT;

// A symbol name.
typedef struct
{
    uint16_t un16Index;  // symbol index
    const char* pacName; // NUL-terminated name (the protocol's scratch buffer)
    uint32_t un32Length; // name length
} STOCKS_SYMBOL_ITEM_STRUCT;

// A value (a touch item carries the index alone).
typedef struct
{
    uint16_t un16Index;        // symbol index
    uint32_t eValueState;      // value state of the quote
    uint32_t un32Price;        // price, integer part
    uint8_t un8PriceFraction;  // price hundredths
    uint32_t un32Change;       // change, integer part
    uint8_t un8ChangeFraction; // change hundredths
    uint32_t eDirection;       // direction of the change
} STOCKS_VALUE_ITEM_STRUCT;

// A provider text.
typedef struct
{
    STRING_OBJECT hText; // the text; the service takes it over and clears the handle
    uint8_t un8Sequence; // provider sequence number
} STOCKS_PROVIDER_ITEM_STRUCT;

// The item the protocol hands the service (cleared before filling).
typedef struct
{
    uint32_t eType; // STOCK_TICKER_MSG_TYPE_ENUM, 0 to 3
    uint8_t bTouch; // 1: a touch item
    union
    {
        STOCKS_SYMBOL_ITEM_STRUCT sSymbol;     // type 0
        STOCKS_VALUE_ITEM_STRUCT sValue;       // types 1 and 2
        STOCKS_PROVIDER_ITEM_STRUCT sProvider; // type 3
    } uBody;                                   // the body of the type
} STOCKS_ITEM_STRUCT;

// Walks symbols: (user value, symbol name, user value); FALSE stops.
typedef BOOLEAN (*STOCKS_SYMBOL_ITERATOR)(void* pvUser, const char* pacName, void* pvUserAgain);

// The service's table.
typedef struct
{
    BOOLEAN (*bOnReady)(DATA_SERVICE_OBJECT hService);                 // 0: ready handler
    decltype(&DATA_bTrue) bStopped;                                    // 1: stopped handler
    BOOLEAN (*bOnError)(DATA_SERVICE_OBJECT hService);                 // 2: error handler
    KRA_RETURN_CODE_ENUM (*eCheckReady)(DATA_SERVICE_OBJECT hService); // 3: 0 or 10
    uint32_t (*eMessageDone)(DATA_SERVICE_OBJECT hService);            // 4: commit after a message
    uint32_t (*eApplyItem)(DATA_SERVICE_OBJECT hService, STOCKS_ITEM_STRUCT* psItem); // 5: applies an item
    uint32_t (*eCheckHash)(DATA_SERVICE_OBJECT hService, uint32_t eType, uint32_t un32Hash); // 6: duplicates
    uint32_t (*eCheckMessage)(DATA_SERVICE_OBJECT hService, uint32_t eType,
                              const STOCKS_MSG_HEADER_STRUCT* psHeader); // 7: worth parsing?
    const char* (*pacReturnCodeText)(uint32_t eCode);                    // 8: name of a return code
    const char* (*pacMsgTypeText)(uint32_t eType);                       // 9: name of a message type
    DATA_SERVICE_OBJECT(*hStart)
    (const char* pacDeviceName, uint32_t un32EventMask, KRAU_CALLBACK tnCallback, void* pvUser,
     const DATA_SERVICE_OPTIONS_STRUCT* psOptions);                                       // 10: start
    decltype(&DATA_bRemoveService) bRemoveService;                                        // 11: removal
    decltype(&DATA_eServiceState) eServiceState;                                          // 12: state
    decltype(&DATA_eServiceErrorCode) eServiceErrorCode;                                  // 13: error code
    uint8_t (*bSymbolsChanged)(DATA_SERVICE_OBJECT hService, uint32_t* pun32DataVersion); // 14
    KRA_RETURN_CODE_ENUM(*eIterateSymbols)
    (DATA_SERVICE_OBJECT hService, STOCKS_SYMBOL_ITERATOR tnFunction,
     void* pvUser);                                               // 15: walks symbols by name
    STRING_OBJECT (*hProviderText)(DATA_SERVICE_OBJECT hService); // 16: provider text
} STOCKS_SERVICE_INTERFACE_STRUCT;

// The protocol handler's descriptor and table.
typedef struct
{
    uint16_t un16Dsi;                                                             // 500
    uint32_t un32PayloadBufferSize;                                               // 20480
    uint32_t un32NameInitialCapacity;                                             // 8
    ST_PROTO_OBJECT (*hCreate)(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent); // the object or null
    void (*vDestroy)(ST_PROTO_OBJECT hProtocol);                                  // frees it
    uint32_t (*eProcessPayload)(ST_PROTO_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload); // one access unit
    int32_t (*n32Pending)(ST_PROTO_OBJECT hProtocol); // messages still being collected
} ST_PROTO_INTERFACE_STRUCT;
