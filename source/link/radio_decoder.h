// The radio glue's decoder side, the parts that only the glue and its tests use: the value tables
// that turn the module's figures into the decoder's, the category bitmap walk, and the decoder's
// radio context as far as the tests read it. The wrappers the decoder's services call, and the
// context's life cycle and event handler, are declared with the audio services (audio_api.h).
#pragma once

#include <cstdint>

#include "audio/audio_api.h"

// Values the tables answer for anything they do not know.
inline constexpr uint8_t RADIO_SIGNAL_UNKNOWN = 255;       // signal status and quality levels
inline constexpr uint8_t RADIO_ANTENNA_UNKNOWN = 4;        // antenna state
inline constexpr uint32_t RADIO_SPORT_UNKNOWN = 0x8000000; // sport code of an unknown name
inline constexpr int16_t RADIO_CATEGORY_NONE = 0x7fff;     // no category (also "none present")

// Signal status of a module value: 0..3 as they are, anything else 255.
uint8_t RADIO_un8SignalStatus(uint8_t un8ModuleValue);
// Antenna state of a module value: 0..2 give 1..3, anything else 4.
uint8_t RADIO_un8AntennaState(uint8_t un8ModuleValue);
// Quality level of a module percentage: 0 → 0, 1..33 → 1, 34..66 → 2, 67..100 → 3, else 255.
uint8_t RADIO_un8QualityLevel(uint8_t un8Percent);
// The sport code of a sport's name ("Football" ... "Other Sports"); RADIO_SPORT_UNKNOWN for any
// other name or none.
uint32_t RADIO_un32SportCode(const char* pacName);

// The decoder's category bitmap: the id |step| (modulo 64) present categories upward from the
// id, wrapping from 63 to 0; the id itself for step 0; RADIO_CATEGORY_NONE for that id, an empty
// bitmap or no context.
int16_t RADIO_n16NextPresentCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId, int16_t n16Step);
// The position of a present category among the present ones (0 for the lowest id); -1 when it is
// not present or without a context.
int16_t RADIO_n16PresentCategoryOffset(DECODER_OBJECT hDecoder, int16_t n16CategoryId);
// The bitmap's eight bytes as the module's order keeps them (byte 7 holds ids 0..7) and its count
// of set bits. FALSE without a context or a null output.
BOOLEAN RADIO_bCategoryBitmap(DECODER_OBJECT hDecoder, uint8_t aun8Bitmap[8], uint8_t* pun8Count);
// The category entry of the id: its short and long names copied into the caller's fields of 9 and
// 17 bytes. FALSE when the id is not listed, without a context or for null outputs.
BOOLEAN RADIO_bCategoryNames(DECODER_OBJECT hDecoder, uint8_t un8CategoryId, char acShort[9],
                             char acLong[17]);
// The category of the id from the decoder's channel cache, made from the entry's names when the
// cache does not have it yet (a broadcast category, 1..63). Null when the id is not listed,
// cannot be made, or without a context.
CATEGORY_OBJECT RADIO_hCategory(DECODER_OBJECT hDecoder, uint8_t un8CategoryId);

// The last reception state (the status of the module's 0x00C0), the selected and the tuned
// service id (0x7fff until known) and the select flags of the decoder's context. FALSE without a
// context or for a null output.
BOOLEAN RADIO_bDecoderState(DECODER_OBJECT hDecoder, uint8_t* pun8Reception, int16_t* pn16Selected,
                            int16_t* pn16Tuned, uint8_t* pun8SelectFlags);
// The decoder's signal record: status, satellite and terrestrial quality levels (each 0..3 or
// 255), the raw percentages and the antenna state. FALSE without a context or for null outputs.
typedef struct
{
    uint8_t un8Status;         // 0..3, 255 unknown
    uint8_t un8Satellite;      // quality level 0..3, 255 unknown
    uint8_t un8Terrestrial;    // quality level 0..3, 255 unknown
    uint8_t un8RawSatellite;   // the module's satellite percentage
    uint8_t un8RawTerrestrial; // the module's terrestrial percentage
    uint8_t un8Antenna;        // 1..3, 4 unknown
} RADIO_SIGNAL_STRUCT;
BOOLEAN RADIO_bSignal(DECODER_OBJECT hDecoder, RADIO_SIGNAL_STRUCT* psSignal);
