// The payload demultiplexer between the module's data link and the data services: it tells the
// module which data-service ids (DSIs) to monitor (command 0x0500) and which data-multiplex ids
// (DMIs) to pass (command 0x0501), turns the module's DSI status indications (0x0500) into the
// services' DSI-reference states, learns the DMIs each DSI announces and hands new ones to the
// data connection, and routes every data payload to the one service that monitors its DSI,
// through the access-unit framing when the payload is a frame.
//
// Everything runs on the "DSM" task with the manager's root locked; the module link only posts
// events 55 (payload) and 56 (DSI status). The commands block "DSM" for up to three response
// time-outs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "data/sdtp.h"
#include "link/vqr_conn.h"
#include "link/vqr_framework.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_ll.h"

// =============================================================================================
// Commands, statuses and limits
// =============================================================================================

inline constexpr uint16_t RDS_CMD_MONITOR_DSI = 0x0500; // monitor a data service
inline constexpr uint16_t RDS_CMD_DMI_FILTER = 0x0501;  // DMI filter of a data service
inline constexpr uint16_t RDS_IND_DSI_STATUS = 0x0500;  // DSI status indication
inline constexpr uint8_t RDS_MONITOR_START = 0;         // operation of 0x0500: start
inline constexpr uint8_t RDS_MONITOR_STOP = 1;          // operation of 0x0500: stop
inline constexpr uint8_t RDS_DMI_FILTER_OPERATION = 0;  // operation of 0x0501 (always 0)
inline constexpr uint8_t RDS_COMMAND_RETRIES = 3;       // attempts of both commands
inline constexpr int32_t RDS_COMMAND_TIMEOUT_MS = 1000; // response time-out of both commands
inline constexpr uint8_t RDS_STATUS_NOT_SENT = 255;     // the command was not built or sent
inline constexpr size_t RDS_MAX_DMIS = 96;              // DMIs of one filter, indication or drop
inline constexpr uint16_t RDS_ALL_DSIS = 0xFFFF;        // every DSI of RDS_eResendDmiFilters
inline constexpr uint16_t RDS_NO_DMI = 0xFFFF;          // padding of RDS_eListDmis
inline constexpr uint8_t RDS_RESEND_WANTED = 1;         // mode: announced and wanted DMIs
inline constexpr uint32_t RDS_DSI_STATUS_INITIAL = 5;   // status of a DSI before any indication

// DSI statuses of the module and what they mean for the DSI reference.
inline constexpr uint32_t RDS_DSI_STATUS_READY = 0;       // -> READY
inline constexpr uint32_t RDS_DSI_STATUS_AVAILABLE = 1;   // -> AVAILABLE
inline constexpr uint32_t RDS_DSI_STATUS_PENDING = 2;     // -> PENDING
inline constexpr uint32_t RDS_DSI_STATUS_UNCHANGED = 3;   // the entry only
inline constexpr uint32_t RDS_DSI_STATUS_UNAVAILABLE = 4; // -> UNAVAILABLE

// Flags of a DMI entry.
inline constexpr uint8_t RDS_DMI_ANNOUNCED = 0x01; // announced by its DSI's latest status
inline constexpr uint8_t RDS_DMI_WANTED = 0x02;    // wanted by the service
inline constexpr uint8_t RDS_DMI_PASSED = RDS_DMI_ANNOUNCED | RDS_DMI_WANTED; // passed by the module

// Request code of the payload-destination hand-over to the data connection.
inline constexpr uint32_t RDS_CONNECTION_REQUEST_NEW_DMIS = VQR_NOTICE_PAYLOAD_DEST;

// =============================================================================================
// Records
// =============================================================================================

struct RDS_DEMUX_STRUCT;

// A monitored DSI ("RDS DataService ID", child of its demultiplexer).
typedef struct RDS_DSI_ENTRY_STRUCT
{
    uint16_t tDsi;                // the monitored DSI (the list's sort key)
    uint32_t un32Status;          // last DSI status from the module; 5 until the first indication
    uint8_t bAllDmis;             // 1: newly announced DMIs are wanted at once
    uint32_t un32BufferSize;      // access-unit buffer size, passed on with new DMIs
    SDTP_CONNECTION_OBJECT hSdtp; // made with the first frame; null before
    uint8_t bFramed;              // 1 while frames may be reassembled; 0 once monitoring stopped
    OSAL_LL_ENTRY_OBJECT hEntry;  // element in hDsiList
    RDS_DEMUX_STRUCT* hDemux;     // owner
} RDS_DSI_ENTRY_STRUCT;

// A DMI a DSI announced or the service asked for ("RDS:DMI", child of the demultiplexer).
typedef struct
{
    OSAL_LL_ENTRY_OBJECT hEntry; // element in hDmiList
    uint16_t un16Dmi;            // the DMI (the list's sort key)
    uint8_t un8Flags;            // RDS_DMI_ANNOUNCED | RDS_DMI_WANTED
    RDS_DSI_ENTRY_STRUCT* psDsi; // the DSI entry that announced it; null until announced
} RDS_DMI_ENTRY_STRUCT;

// A service's demultiplexer ("RDS:DataService:%u", child of the service's manager object).
typedef struct RDS_DEMUX_STRUCT
{
    OSAL_LL_OBJECT hDsiList;        // "RDS:DSIList": DSI entries sorted by DSI
    DATA_MANAGER_STRUCT* psManager; // the service's manager object
    OSAL_LL_OBJECT hDmiList;        // "RDS:PayloadDemux": DMI entries by DMI (red-black tree)
} RDS_DEMUX_STRUCT;

// The data context of an attached module link ("RDS:Data", child of the DSM root).
typedef struct
{
    DATA_ROOT_STRUCT* psRoot;          // the DSM root
    RDS_DSI_ENTRY_STRUCT* psDsiEntry;  // scratch: the DSI entry being updated
    uint16_t aun16Dmis[RDS_MAX_DMIS];  // scratch: the DMIs of a status indication
    uint8_t un8NumDmis;                // scratch: DMIs in the array
    uint8_t bNewDmiSeen;               // scratch: an existing DMI was newly announced
    STI_CONNECTION_OBJECT hConnection; // the module connection for commands and new DMIs
} RDS_DATA_CONTEXT_STRUCT;

// =============================================================================================
// Context and demultiplexers
// =============================================================================================

// The "RDS:Data" context for a module connection (the one that takes the module's commands and
// the payload-destination notices). Null for an invalid root or when it cannot be made.
RDS_DATA_CONTEXT_STRUCT* RDS_hCreateDataContext(DATA_ROOT_STRUCT* psRoot, STI_CONNECTION_OBJECT hConnection);
// Clears and destroys a context; an invalid one is ignored.
void RDS_vDestroyDataContext(RDS_DATA_CONTEXT_STRUCT* psContext);

// Creates the service's demultiplexer with both lists and stores it in the manager.
// 0: made. 6: invalid context or manager. 41: it could not be made (everything made is freed).
KRA_RETURN_CODE_ENUM RDS_hCreate(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                 uint32_t un32Dsi);

// Detaches the demultiplexer from the manager, frees every DSI entry with its DMIs and its
// framing, every DMI entry and both lists, and destroys it. 0, or 6 for an invalid manager (or
// one without demultiplexer).
KRA_RETURN_CODE_ENUM RDS_vDestroy(DATA_MANAGER_STRUCT* psManager);

// =============================================================================================
// DSIs and DMIs
// =============================================================================================

// Adds a DSI entry (status 5, framing allowed) and sends 0x0500 start.
// 0: added (whatever the module answered). 6: invalid context or manager. 7: no demultiplexer.
// 41: any service already monitors the DSI (nothing sent), or the entry could not be added.
KRA_RETURN_CODE_ENUM RDS_eAddDsi(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                 uint16_t un16Dsi, uint32_t un32BufferSize, uint8_t bAllDmis);

// Sends 0x0500 stop, drops the DSI's DMIs, destroys its framing, removes and frees the entry.
// 0: removed. 6: invalid context or manager. 7: no demultiplexer, or the DSI is not monitored.
KRA_RETURN_CODE_ENUM RDS_eRemoveDsi(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                    uint16_t un16Dsi);

// For every DSI entry: sends 0x0500 stop, drops its DMIs, destroys its framing and stops
// framing; the entries stay until RDS_vDestroy.
// 0: done. 6: invalid context or manager. 41: no demultiplexer.
KRA_RETURN_CODE_ENUM RDS_eRemoveAllDsis(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager);

// Sets the wanted bits of the service's DMIs from the items (bWanted 1 sets, other values clear;
// a missing DMI with bWanted 1 gets an entry that is not announced), then re-sends the filters
// of all its DSIs. 0: done. 10: no items or count 0. 6: invalid context or manager. 41: no
// demultiplexer, an entry that could not be made, or a re-send that failed.
KRA_RETURN_CODE_ENUM RDS_eSetDmis(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                  const DATA_DMI_ITEM_STRUCT* pasItems, uint32_t un32Count);

// For every matching DSI (or all with 0xFFFF) sends 0x0501: in mode 1 with the DSI's announced
// and wanted DMIs (at most 96), in any other mode with none (filter cleared).
// 0: sent (also when no DSI matches). 6: invalid context or manager. 7: no demultiplexer.
// 14: the module refused the last command sent.
KRA_RETURN_CODE_ENUM RDS_eResendDmiFilters(RDS_DATA_CONTEXT_STRUCT* psContext, DATA_MANAGER_STRUCT* psManager,
                                           uint16_t un16Dsi, uint8_t un8Mode);

// The number of DMIs the DSI has announced (whatever their wanted bit).
// 0: counted. 10: null output. 6: invalid manager. 7: no demultiplexer, or DSI not monitored.
KRA_RETURN_CODE_ENUM RDS_eCountDmis(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint8_t* pun8Count);

// Fills paun16Dmis with up to un8Count DMIs the DSI has announced, in DMI order, padded with
// 0xFFFF. 0: filled. 10: null array or count 0. 6: invalid manager. 7: no demultiplexer, or DSI
// not monitored.
KRA_RETURN_CODE_ENUM RDS_eListDmis(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint16_t* paun16Dmis,
                                   uint8_t un8Count);

// =============================================================================================
// Events, payloads, commands
// =============================================================================================

// The DSM task's handler for events 55 (DATA_PAYLOAD_EVENT_STRUCT) and 56
// (DATA_STATUS_EVENT_STRUCT); other ids are ignored. It owns what the events carry: every buffer
// is delivered or freed, every indication record released.
void RDS_eHandleEvent(RDS_DATA_CONTEXT_STRUCT* psContext, uint32_t un32EventId, void* pvPayload);

// Returns a module payload buffer to its pool.
void RDS_vFreePayload(OSAL_BUFFER_OBJECT hBuffer);

// Sends 0x0500 {transaction id, operation, DSI}. The module's status byte; 255 when the command
// was not built or sent, or no response came.
uint8_t RDS_bSendMonitorDsi(STI_CONNECTION_OBJECT hConnection, uint16_t un16Dsi, uint8_t un8Operation);

// Sends 0x0501 {transaction id, 0, DSI, count, DMIs}. The module's status byte; 255 when the
// count is above 96 (nothing sent), the command was not built or sent, or no response came.
uint8_t RDS_bSendDmiFilter(STI_CONNECTION_OBJECT hConnection, uint16_t un16Dsi, uint8_t un8Count,
                           const uint16_t* paun16Dmis);

// Fills the demultiplexer's slots of the manager's table of neighbouring modules.
void RDS_vFillPeers(DATA_PEERS_STRUCT* psPeers);
