// The stock ticker's over-the-air protocol: strips the access-unit framing of data-service id
// 500, joins messages that span several access units, asks the service whether a complete
// message is new, repeated or of no interest (by a hash over its bytes), parses symbol, value and
// provider-text messages into items and hands each item to the service. It keeps no stock data
// itself and runs only on the data-service manager's task with the service object locked.
#pragma once

#include <cstdint>

#include "dataservices/include/stocks_if.h"
#include "osal/osal_buffer.h"

inline constexpr char ST_PROTO_OBJECT_NAME[] = "ST_PROTO: Obj";       // the protocol object
inline constexpr char ST_PROTO_TMP_BUFFER_NAME[] = "ST_PROTO:TmpBuf"; // the scratch buffer
inline constexpr char ST_PROTO_PARSE_NAME[] = "ST_PROTO:MsgPrsData";  // one message type's record
inline constexpr size_t ST_PROTO_TMP_BUFFER_SIZE = 256;               // scratch bytes at creation
inline constexpr uint8_t ST_PROTO_AU_MARK = 0xF0;                     // first byte of every unit
inline constexpr char ST_PROTO_START_MARKER[] = "$ZQMX$";             // a message start
inline constexpr size_t ST_PROTO_START_MARKER_BYTES = 6;              // its length
inline constexpr uint8_t ST_PROTO_PROVIDER_FORMAT = 0x32;             // the one provider format

// The protocol object under the parent (the service's manager object), calling back into the
// stock-ticker service's table with the owner handle. Null when anything cannot be made.
ST_PROTO_OBJECT ST_PROTO_hCreate(DATA_SERVICE_OBJECT hOwner, KRA_OBJECT hParent);
// The same, calling back into the given table (a service stand-in for tests and fuzzing).
ST_PROTO_OBJECT ST_PROTO_hCreateFor(DATA_SERVICE_OBJECT hOwner, KRA_OBJECT hParent,
                                    const STOCKS_SERVICE_INTERFACE_STRUCT* psService);
// Releases the CRC, the buffers of every message being collected and the object.
void ST_PROTO_vDestroy(ST_PROTO_OBJECT hProtocol);
// Consumes one access unit. When the protocol keeps the buffer it sets *phPayload to null; else
// the caller still owns (and frees) it. Results (STOCK_TICKER_RETURN_CODE_ENUM): 0 handled,
// ignored or discarded; 5 null arguments; 6 a unit that could not be placed; 15 a type character
// outside "2"-"5"; 16 a failed marker skip; 19 an invalid object or a CRC failure; any error the
// service gave back.
uint32_t ST_PROTO_eProcessPayload(ST_PROTO_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload);
// Always 0: nothing is held back between units that a caller could wait for.
int32_t ST_PROTO_n32Pending(ST_PROTO_OBJECT hProtocol);

extern const ST_PROTO_INTERFACE_STRUCT ST_PROTO;
