// The stock-ticker data service: turns the broadcast of data-service id 500 into stock quotes.
// It keeps the symbol table, the hashes of recent symbol messages and the data provider's text
// in the reference database "stock_ticker_ref.db", keeps quotes only for the symbols that the
// application follows through result lists of STOCK_SYMBOL targets, and reports every change of
// such a quote through those lists. All its work runs on the data-service manager's task; the
// application reaches it through STOCKS and the generic result-list table.
#pragma once

#include <cstdint>

#include "dataservices/include/stocks_if.h"

inline constexpr char STOCKS_SERVICE_NAME[] = "StocksService";  // the registration name
inline constexpr uint32_t STOCKS_EVENT_MASK = 0x2007;           // state, payload, timer, lists
inline constexpr uint32_t STOCKS_LIST_TYPE = 10;                // the type of its result lists
inline constexpr char STOCKS_DB_FILE[] = "stock_ticker_ref.db"; // the reference database
inline constexpr char STOCKS_DB_DIRECTORY[] = "stock_ticker";   // its folder in the data directory
inline constexpr uint32_t STOCKS_TIMER_SECONDS = 60;            // the ageing timer's period
inline constexpr uint32_t STOCKS_STALE_SECONDS = 900;           // a quote without news this long is stale
inline constexpr uint32_t STOCKS_HASHES_PER_TYPE = 50;          // hashes remembered per message type
inline constexpr uint32_t STOCKS_APP_EVENT_STATE = 0x1;         // the application's "state changed" bit
inline constexpr uint32_t STOCKS_APP_EVENTS_INITIAL = 0x7;      // pending for a new callback

// 0 (ready handler): start-up work when the service becomes available or ready.
BOOLEAN STOCKS_bOnReady(DATA_SERVICE_OBJECT hService);
// 2 (error handler): stops the timed event; TRUE.
BOOLEAN STOCKS_bOnError(DATA_SERVICE_OBJECT hService);
// 3: 0 when the handle and the service object are valid, else 10.
KRA_RETURN_CODE_ENUM STOCKS_eCheckReady(DATA_SERVICE_OBJECT hService);
// 4: commits after one parsed message and starts or stops the ageing timer.
uint32_t STOCKS_eMessageDone(DATA_SERVICE_OBJECT hService);
// 5: applies one item: 0 applied or ignored, 5 a provider item without text, 15 types 4 and 5,
// 17 / 19 no memory, 18 the symbol table could not be read, 10 an invalid handle.
uint32_t STOCKS_eApplyItem(DATA_SERVICE_OBJECT hService, STOCKS_ITEM_STRUCT* psItem);
// 6: 0 a new hash (remembered), 3 a repeated value message, 4 a repeated symbol or provider
// message, 10 an invalid handle, 17 no memory.
uint32_t STOCKS_eCheckHash(DATA_SERVICE_OBJECT hService, uint32_t eType, uint32_t un32Hash);
// 7: 0 worth parsing; 4 a value message while no result list is open or that names no quote of
// interest; 10 an invalid handle.
uint32_t STOCKS_eCheckMessage(DATA_SERVICE_OBJECT hService, uint32_t eType,
                              const STOCKS_MSG_HEADER_STRUCT* psHeader);
// 8 / 9: the names of return codes ("UNKNOWN" from 20 on) and message types ("" from 6 on).
const char* STOCKS_pacReturnCodeText(uint32_t eCode);
const char* STOCKS_pacMsgTypeText(uint32_t eType);
// 10: creates and starts the service on the radio-hardware device; the application's callback
// gets the mask's events with the user value. Options: only bit 0 (reference-database directory).
// Null when any step fails (nothing is left behind).
DATA_SERVICE_OBJECT STOCKS_hStart(const char* pacDeviceName, uint32_t un32EventMask, KRAU_CALLBACK tnCallback,
                                  void* pvUser, const DATA_SERVICE_OPTIONS_STRUCT* psOptions);
// 14: the symbols-changed flag, and the data version through the output (may be null); 0 when
// the service object cannot be reached.
uint8_t STOCKS_bSymbolsChanged(DATA_SERVICE_OBJECT hService, uint32_t* pun32DataVersion);
// 15: calls the function with every symbol name in name order until it answers FALSE, and
// clears the symbols-changed flag. 0; 10 no function; 6 the service is not reachable or its
// database not open; 41 the query failed.
KRA_RETURN_CODE_ENUM STOCKS_eIterateSymbols(DATA_SERVICE_OBJECT hService, STOCKS_SYMBOL_ITERATOR tnFunction,
                                            void* pvUser);
// 16: the provider text (owned by the service), or null.
STRING_OBJECT STOCKS_hProviderText(DATA_SERVICE_OBJECT hService);

extern const STOCKS_SERVICE_INTERFACE_STRUCT STOCKS;

// ---- library-internal ----

// The service's event callback on "DSM".
void STOCKS_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void* pvUser);
// The uptime source of the ageing (null: the OSAL's uptime). Tests move time with it.
typedef uint32_t (*STOCKS_UPTIME_SOURCE)(void);
void STOCKS_vSetUptimeSource(STOCKS_UPTIME_SOURCE tnSource);
// The service's ageing timer (null before the service was first ready).
DATA_TIMED_EVENT_STRUCT* STOCKS_psTimedEvent(DATA_SERVICE_OBJECT hService);
