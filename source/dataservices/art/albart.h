// The album-art protocol handler: checks the access units of the album-art stream, reassembles
// album images that span several units and reads the album association lists, handing both to
// the art service through its handler slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "dataservices/include/art_service.h"
#include "osal/osal_buffer.h"

// An album-art handler (the body of its library object "AlbArt:WQ").
typedef KRA_OBJECT ALBART_OBJECT;

// The most bytes and segments one album image may collect; a larger one is dropped, since its
// blocks come from the payload pool every service shares.
inline constexpr size_t ALBART_MAX_IMAGE_BYTES = 262144;
inline constexpr uint32_t ALBART_MAX_SEGMENTS = 256;

// Last index of an empty slot.
inline constexpr uint16_t ALBART_NO_SEGMENT = 0xFFFF;

// One image being reassembled.
typedef struct
{
    ART_ALBUM_ITEM_STRUCT sHeader; // the image's header
    OSAL_BUFFER_OBJECT hBuffer;    // the segments collected so far, or null
    uint16_t un16LastIndex;        // index of the last segment taken; ALBART_NO_SEGMENT for none
    uint16_t un16Taken;            // segments taken
} ALBART_SLOT_STRUCT;

// Makes the handler under hOwner; null as for CHANART_hCreate.
ALBART_OBJECT ALBART_hCreate(ART_SERVICE_OBJECT hService, KRA_OBJECT hOwner);
// Releases the CRC calculator, the slots' buffers and the object. Invalid handles are ignored.
void ALBART_vDestroy(ALBART_OBJECT hHandler);
// Processes the access unit *phPayload (the DSI already removed). A unit that fails the checks
// is freed and *phPayload cleared (TRUE); a first segment is taken over (*phPayload cleared).
// FALSE: invalid arguments, a bad field, or the service's refusal.
BOOLEAN ALBART_bProcessAccessUnit(ALBART_OBJECT hHandler, OSAL_BUFFER_OBJECT* phPayload);
// Album images dropped for their size; 0 for an invalid handle.
uint32_t ALBART_un32DroppedImages(ALBART_OBJECT hHandler);

// The handler's descriptor and operations.
typedef struct
{
    uint16_t un16Dsi;                                        // 315
    uint32_t un32BufferSize;                                 // access-unit buffer bytes
    uint16_t un16FirstServiceId;                             // 1
    uint16_t un16LastServiceId;                              // 999
    decltype(&ALBART_hCreate) hCreate;                       // create
    decltype(&ALBART_vDestroy) vDestroy;                     // destroy
    decltype(&ALBART_bProcessAccessUnit) bProcessAccessUnit; // one access unit
} ALBART_INTERFACE_STRUCT;

extern const ALBART_INTERFACE_STRUCT ALBART;
