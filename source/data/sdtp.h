// Access-unit framing of the broadcast data services: most services receive their data from the
// module as frames, each carrying a piece of an access unit of one stream. A connection (one per
// monitored data-service id) keeps one partial access unit per stream id, checks the frames'
// countdown, joins their bodies and hands out every completed access unit. The access unit's own
// CRC is the receiving service's business.
//
// A frame as received: sync byte 0x7E, a 24-bit header (most significant bit first: bit 23 start
// of access unit, bit 22 end of access unit, bits 21-20 unused, bits 19-10 stream id, bits 9-0 the
// number of frames still to come in this access unit), the body, and one trailing byte that is
// removed without being looked at.
//
// Used only on the "DSM" task; there is no locking beyond the object check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_ll.h"

// =============================================================================================
// Frame layout
// =============================================================================================

inline constexpr uint8_t SDTP_SYNC_BYTE = 0x7E;        // first byte of every frame
inline constexpr size_t SDTP_HEADER_BYTES = 3;         // header after the sync byte
inline constexpr size_t SDTP_TRAILER_BYTES = 1;        // trailing byte, dropped
inline constexpr uint8_t SDTP_SOA_MASK = 0x80;         // header byte 1: start of access unit
inline constexpr uint8_t SDTP_EOA_MASK = 0x40;         // header byte 1: end of access unit
inline constexpr uint8_t SDTP_STREAM_HIGH_MASK = 0x0F; // header byte 1: stream id bits 9-6
inline constexpr uint32_t SDTP_STREAM_HIGH_SHIFT = 6;  // their place in the stream id
inline constexpr uint32_t SDTP_STREAM_LOW_SHIFT = 2;   // header byte 2 >> this: stream id bits 5-0
inline constexpr uint8_t SDTP_PLPC_HIGH_MASK = 0x03;   // header byte 2: countdown bits 9-8
inline constexpr uint32_t SDTP_PLPC_HIGH_SHIFT = 8;    // their place in the countdown

// =============================================================================================
// Records
// =============================================================================================

// The partial access unit of one stream ("SDTP:AU Node %i", child of the connection).
typedef struct
{
    int16_t n16StreamId;         // stream id (the list's sort key: keep it first)
    uint16_t un16Expected;       // frames still expected; 0 between access units
    OSAL_BUFFER_OBJECT hAu;      // the partial access unit, or null
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the connection's node list
} SDTP_AU_NODE_STRUCT;

// A connection ("SDTP", child of the owning demultiplexer).
typedef struct
{
    OSAL_LL_OBJECT hAuList;      // "SDTP:AUs": nodes sorted by stream id (unsigned 16-bit)
    uint32_t un32Frames;         // frames taken into an access unit
    uint32_t un32Aus;            // access units handed out
    uint32_t un32NoMoreBuffers;  // kept for the statistics; never counted
    uint32_t un32BufOverflow;    // a body could not be appended (no free block)
    uint32_t un32OutOfSync;      // first byte was not the sync byte
    uint32_t un32SyncEmulation;  // kept for the statistics; never counted
    uint32_t un32UnknownStream;  // no node could be made for the stream id
    uint32_t un32UnexpectedSoa;  // a start of access unit while one was running
    uint32_t un32UnexpectedPlpc; // a countdown that does not continue the running access unit
    uint32_t un32DroppedFrames;  // kept for the statistics; never counted
    uint32_t un32Errors;         // no frame, or a frame too short to hold sync, header and trailer
} SDTP_CONNECTION_STRUCT;

typedef SDTP_CONNECTION_STRUCT* SDTP_CONNECTION_OBJECT;

// The counters' number, in the order of the record and of the statistics texts.
inline constexpr size_t SDTP_COUNTER_COUNT = 11;

// A print function of the statistics (printf-like).
typedef int (*SDTP_PRINT_HANDLER)(const char* pacFormat, ...);

// =============================================================================================
// Operations
// =============================================================================================

// Creates a connection with its empty node list and zeroed counters, as a child of hOwner (a
// root without lock when hOwner is null). Null when the object or the list cannot be made
// (nothing is left behind).
SDTP_CONNECTION_OBJECT SDTP_hCreate(KRA_OBJECT hOwner);

// Frees every node with its partial access unit, deletes the list and the connection. An invalid
// connection is ignored.
void SDTP_vDestroy(SDTP_CONNECTION_OBJECT hConnection);

// Frees every node with its partial access unit; the counters stay. An invalid connection is
// ignored.
void SDTP_vReset(SDTP_CONNECTION_OBJECT hConnection);

// Consumes one frame and returns a completed access unit (the caller's from then on), or null.
// Afterwards *phFrame is null, except for an invalid connection (or a null phFrame), when the
// frame is left alone and still the caller's to free. Every dropped frame is counted in one of
// the counters; nothing is reported to the caller.
OSAL_BUFFER_OBJECT SDTP_hProcessFrame(SDTP_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT* phFrame);

// Prints the statistics: twice, once the table and once the comma-separated form, each with the
// eleven counters in record order. Nothing for a null function or an invalid connection.
void SDTP_vPrintStatistics(SDTP_CONNECTION_OBJECT hConnection, SDTP_PRINT_HANDLER tnPrint);
