// The channel-art protocol handler: checks the access units of the channel-art stream, parses
// the association tables (which image each channel or category shows) and the image attribute
// messages, and hands what it finds to the art service through the service's handler slots. It
// keeps only parsing state: which tables arrived in which version, and the entry being parsed.
#pragma once

#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "dataservices/include/art_service.h"
#include "osal/osal_buffer.h"

// A channel-art handler (the body of its library object "ChanArt:WQ").
typedef KRA_OBJECT CHANART_OBJECT;

// What the handler knows of one association-table type.
typedef struct
{
    uint8_t bReceived;     // 1: the service applied the table in this version
    uint8_t bVersionKnown; // 1: a version change means a changed table
    int16_t n16Version;    // the last version seen; -1 before any
} CHANART_TABLE_STATE_STRUCT;

// Makes the handler under hOwner. Null when the owner is invalid, no hardware-description value
// was read yet, or the object or its CRC calculator cannot be made.
CHANART_OBJECT CHANART_hCreate(ART_SERVICE_OBJECT hService, KRA_OBJECT hOwner);
// Releases the CRC calculator and the object. Invalid handles are ignored.
void CHANART_vDestroy(CHANART_OBJECT hHandler);
// Processes the access unit *phPayload (the DSI already removed). A unit that fails the CRC or
// the header checks is freed and *phPayload cleared (TRUE). Otherwise the payload stays the
// caller's. FALSE: invalid arguments, or the service refused a table or an image.
BOOLEAN CHANART_bProcessAccessUnit(CHANART_OBJECT hHandler, OSAL_BUFFER_OBJECT* phPayload);
// Marks the table of the current message type received.
void CHANART_vSetTableReceived(CHANART_OBJECT hHandler);
// Clears the received flags of all tables.
void CHANART_vClearTablesReceived(CHANART_OBJECT hHandler);
// TRUE when the association versions are equal and the stored record is high priority or the
// received one is not; *pbUnconfirmed (may be null) is 1 when the stored one is unconfirmed.
// FALSE for a null record.
BOOLEAN CHANART_bCompareAssociations(const ART_ASSOCIATION_STRUCT* psStored,
                                     const ART_ASSOCIATION_STRUCT* psReceived, uint8_t* pbUnconfirmed);
// Compares the major parts (bits 14 to 8): different is FALSE with *pbSameMajor 0; equal sets
// *pbSameMajor (may be null) and is TRUE when either version lacks its minor part (bit 15) or the
// minor parts are equal.
BOOLEAN CHANART_bCompareImageVersions(uint16_t un16Stored, uint16_t un16Received, uint8_t* pbSameMajor);

// The product mask a hardware-description value gives: 1 << (v - 1) for v 1 to 32, else 0.
uint32_t CHANART_un32ProductMask(uint8_t un8Discovery);

// The handler's descriptor and operations.
typedef struct
{
    uint16_t un16Dsi;                                               // 311
    uint32_t un32BufferSize;                                        // access-unit buffer bytes
    uint16_t un16FirstServiceId;                                    // 1
    uint16_t un16LastServiceId;                                     // 255
    uint16_t un16FirstHighServiceId;                                // 256
    uint16_t un16LastHighServiceId;                                 // 383
    decltype(&CHANART_hCreate) hCreate;                             // create
    decltype(&CHANART_vDestroy) vDestroy;                           // destroy
    decltype(&CHANART_bProcessAccessUnit) bProcessAccessUnit;       // one access unit
    decltype(&CHANART_vSetTableReceived) vSetTableReceived;         // table applied
    decltype(&CHANART_vClearTablesReceived) vClearTablesReceived;   // take the tables again
    decltype(&CHANART_bCompareAssociations) bCompareAssociations;   // association compare
    decltype(&CHANART_bCompareImageVersions) bCompareImageVersions; // version compare
} CHANART_INTERFACE_STRUCT;

extern const CHANART_INTERFACE_STRUCT CHANART;
