// Engineering data: the diagnostic view of one decoder's reception. It holds the audio decoder's
// bitrate, the link's packet counters (LINK_STATUS_INFORMATION) and the detailed signal-quality
// texts, with the overlay texts only for a module whose engineering data are enabled. The radio
// glue feeds it from the status monitor on the decoder's task; applications read it through its
// interface and learn of changes through its notification list.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "link/module.h"
#include "link/signal_quality.h"
#include "osal/osal.h"

// An engineering-data object (library object "ENGINEERING_DATA", child of the decoder).
typedef KRA_OBJECT ENGINEERING_DATA_OBJECT;
// A link-status object (library object "LINK_STATUS_INFORMATION", child of the engineering data).
typedef KRA_OBJECT LINK_STATUS_INFORMATION_OBJECT;

// Change bits of the engineering data.
inline constexpr uint32_t ENGINEERING_DATA_CHANGE_SIGNAL_QUALITY = 0x1;
inline constexpr uint32_t ENGINEERING_DATA_CHANGE_OVERLAY = 0x2;
inline constexpr uint32_t ENGINEERING_DATA_CHANGE_BITRATE = 0x4;
inline constexpr uint32_t ENGINEERING_DATA_CHANGE_LINK_STATUS = 0x8;

// The five counters of status-monitor selector 17, in their wire order.
inline constexpr uint32_t LINK_STATUS_COUNTERS = 5;

// ---------------------------------------------------------------------------------------------
// Interface tables
// ---------------------------------------------------------------------------------------------

typedef struct
{
    // 0: the pending change bits, then cleared; 0 for an invalid object.
    uint32_t (*tEventMask)(ENGINEERING_DATA_OBJECT hObject);
    // 1: the signal-quality object; null for an invalid object.
    DETAILED_SIGNAL_QUALITY_OBJECT (*hDetailedSignalQuality)(ENGINEERING_DATA_OBJECT hObject);
    // 2: the overlay signal-quality object; null without the overlay or for an invalid object.
    DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT (*hDetailedOverlaySignalQuality)(ENGINEERING_DATA_OBJECT hObject);
    // 3: the audio decoder bitrate. 0 (SUCCESS) with it; 6 (INVALID_OBJECT) for an invalid object;
    // 7 (NOT_AVAILABLE) when none was set since the creation or the last reset; 41 (ERROR) for a null
    // output. The output is 0 unless 0 is answered.
    KRA_RETURN_CODE_ENUM (*eAudioDecoderBitrate)(ENGINEERING_DATA_OBJECT hObject, uint8_t* pun8Bitrate);
    // 4: the link-status object; null for an invalid object.
    LINK_STATUS_INFORMATION_OBJECT (*hLinkStatusInformation)(ENGINEERING_DATA_OBJECT hObject);
    // 5: "ENGINEERING_DATA_OBJECT\n" and "Audio Decoder Bitrate = %u\n"; the characters written,
    // -1 for an invalid object or a null file.
    int32_t (*n32Print)(ENGINEERING_DATA_OBJECT hObject, OSAL_FILE_OBJECT hFile);
} ENGINEERING_DATA_INTERFACE_STRUCT;

// A counter getter: 0 (SUCCESS) with the counter; 6 (INVALID_OBJECT) for an invalid object;
// 41 (ERROR) for a null output.
typedef KRA_RETURN_CODE_ENUM (*LINK_STATUS_INFORMATION_GETTER)(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                               uint32_t* pun32Value);

typedef struct
{
    LINK_STATUS_INFORMATION_GETTER eNumberConfirmationTimeouts;    // 0
    LINK_STATUS_INFORMATION_GETTER eNumberDataPacketsDropped;      // 1
    LINK_STATUS_INFORMATION_GETTER eNumberDataPacketsTransmitted;  // 2
    LINK_STATUS_INFORMATION_GETTER eNumberAudioPacketsDropped;     // 3
    LINK_STATUS_INFORMATION_GETTER eNumberAudioPacketsTransmitted; // 4
    // 5: "Link Status Information Object\n" and one line per counter; the characters written, -1
    // for an invalid object or a null file.
    int32_t (*n32Print)(LINK_STATUS_INFORMATION_OBJECT hObject, OSAL_FILE_OBJECT hFile);
} LINK_STATUS_INFORMATION_INTERFACE_STRUCT;

extern const ENGINEERING_DATA_INTERFACE_STRUCT ENGINEERING_DATA;
extern const LINK_STATUS_INFORMATION_INTERFACE_STRUCT LINK_STATUS_INFORMATION;

uint32_t ENGINEERING_DATA_tEventMask(ENGINEERING_DATA_OBJECT hObject);
DETAILED_SIGNAL_QUALITY_OBJECT ENGINEERING_DATA_hDetailedSignalQuality(ENGINEERING_DATA_OBJECT hObject);
DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT
ENGINEERING_DATA_hDetailedOverlaySignalQuality(ENGINEERING_DATA_OBJECT hObject);
KRA_RETURN_CODE_ENUM ENGINEERING_DATA_eAudioDecoderBitrate(ENGINEERING_DATA_OBJECT hObject,
                                                           uint8_t* pun8Bitrate);
LINK_STATUS_INFORMATION_OBJECT ENGINEERING_DATA_hLinkStatusInformation(ENGINEERING_DATA_OBJECT hObject);
int32_t ENGINEERING_DATA_n32Print(ENGINEERING_DATA_OBJECT hObject, OSAL_FILE_OBJECT hFile);

KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberConfirmationTimeouts(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                    uint32_t* pun32Value);
KRA_RETURN_CODE_ENUM LINK_STATUS_INFORMATION_eNumberDataPacketsDropped(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                                       uint32_t* pun32Value);
KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberDataPacketsTransmitted(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                      uint32_t* pun32Value);
KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberAudioPacketsDropped(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                   uint32_t* pun32Value);
KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberAudioPacketsTransmitted(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                       uint32_t* pun32Value);
int32_t LINK_STATUS_INFORMATION_n32Print(LINK_STATUS_INFORMATION_OBJECT hObject, OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Library-internal operations (on the decoder's task)
// ---------------------------------------------------------------------------------------------

// The object under the decoder with its link status, its signal quality and, when the module's
// engineering data are enabled (MODULE_bEngineeringDataEnabled), the overlay. Null when any part
// cannot be made; what was made is destroyed.
ENGINEERING_DATA_OBJECT ENGINEERING_DATA_hCreate(KRA_OBJECT hDecoder, MODULE_OBJECT hModule);
// Destroys the children, the notification list and the object; an invalid handle is ignored.
void ENGINEERING_DATA_vDestroy(ENGINEERING_DATA_OBJECT hObject);
// Bitrate 0 and unset; both quality objects back to their placeholders.
void ENGINEERING_DATA_vReset(ENGINEERING_DATA_OBJECT hObject);
// Stores a bitrate that differs (or the first one) and sets the bitrate bit. TRUE when stored.
BOOLEAN ENGINEERING_DATA_bSetBitrate(ENGINEERING_DATA_OBJECT hObject, uint8_t un8Bitrate);
// Stores the five counters (selector 17's wire order) and sets the link-status bit on every
// update, also when nothing changed. FALSE for an invalid object or null counters.
BOOLEAN ENGINEERING_DATA_bUpdateLinkStatus(ENGINEERING_DATA_OBJECT hObject,
                                           const uint32_t aun32Counters[LINK_STATUS_COUNTERS]);
// Hands selector 12 / 13 figures to the quality object and sets bit 1 / 2 when a text changed.
// TRUE when a bit was set; FALSE otherwise, without the overlay, or for null figures.
BOOLEAN ENGINEERING_DATA_bUpdateSignalQuality(ENGINEERING_DATA_OBJECT hObject,
                                              const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT* psValues);
BOOLEAN ENGINEERING_DATA_bUpdateOverlay(ENGINEERING_DATA_OBJECT hObject,
                                        const DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT* psValues);
// Registers / unregisters a change callback on the object's notification list, and delivers the
// pending bits (the decoder's task does after each event).
BOOLEAN ENGINEERING_DATA_bRegister(ENGINEERING_DATA_OBJECT hObject, uint32_t un32Mask,
                                   KRAU_CALLBACK tnCallback, void* pvUserData);
BOOLEAN ENGINEERING_DATA_bUnregister(ENGINEERING_DATA_OBJECT hObject, KRAU_CALLBACK tnCallback,
                                     void* pvUserData);
BOOLEAN ENGINEERING_DATA_bNotify(ENGINEERING_DATA_OBJECT hObject);
