// MOVIES1, the protocol layer of the movie service. It checks every access unit of the movie
// service, parses description units into MOVIEs and show-time units into per-theatre
// THEATER_TIMES, tracks which units of the current carousel versions have arrived, hands the
// file-delivery units to the file-delivery client "Movies" and applies the theatre-database
// update files it delivers to the spare copy of the reference database, part by part, so that an
// interrupted update resumes where it stopped.
#pragma once

#include <cstdint>

#include "dataservices/include/movie_internal.h"
#include "dataservices/include/rfd_client_if.h"

inline constexpr char MOVIES1_OBJECT_NAME[] = "MOVIES1";                      // the protocol object
inline constexpr char MOVIES1_DESC_BITMAP_NAME[] = "MOVIES1:DescAUVec";       // description units seen
inline constexpr char MOVIES1_STATE_LIST_NAME[] = "MOVIES1:StateCarList";     // per-state carousels
inline constexpr char MOVIES1_STATE_ENTRY_NAME[] = "MOVIES1:StCarEntry";      // one state's carousel
inline constexpr char MOVIES1_STATE_BITMAP_NAME[] = "MOVIES1:StCarEntry:Vec"; // its units seen
inline constexpr char MOVIES1_RFD_CTRL_NAME[] = "MOVIES1:RFDCtrl";            // the update file's state

inline constexpr uint8_t MOVIES1_RFD_CLIENT_INDEX = 1;           // file-delivery client "Movies"
inline constexpr uint32_t MOVIES1_BUFFER_WITH_DELIVERY = 0xA800; // access-unit buffer with file delivery
inline constexpr uint32_t MOVIES1_BUFFER_PLAIN = 0x8000;         // and without
inline constexpr uint16_t MOVIES1_FILE_BLOCK_BYTES = 2048;       // blocks of the update file's buffer
inline constexpr uint32_t MOVIES1_MAX_OVERRIDES = 256;           // rating overrides of a show-time unit
inline constexpr uint32_t MOVIES1_MAX_RATING_SYSTEMS = 16;       // rating systems of a description unit

// The protocol's descriptor and table.
extern const MOVIES_PROTOCOL_INTERFACE_STRUCT MOVIES1;

uint32_t MOVIES1_tBufferSize(uint8_t bFileDelivery);
MOVIES1_OBJECT MOVIES1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent, uint8_t bFileDelivery,
                               uint8_t un8BaselineVersion);
uint32_t MOVIES1_eParseHeader(MOVIES1_OBJECT hProtocol, OSAL_BUFFER_OBJECT hAu, uint8_t* pun8Version);
MOVIE_OBJECT MOVIES1_hParseMovie(MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu,
                                 uint8_t* pbMore);
BOOLEAN MOVIES1_bDescComplete(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete);
BOOLEAN MOVIES1_bResetDesc(MOVIES1_OBJECT hProtocol);
BOOLEAN MOVIES1_bParseTheaterTimes(MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu,
                                   THEATER_TIMES_OBJECT* phTimes, uint32_t* pun32TheaterId, uint8_t* pbMore);
BOOLEAN MOVIES1_bTimesComplete(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete);
BOOLEAN MOVIES1_bResetTimes(MOVIES1_OBJECT hProtocol);
void MOVIES1_vDestroy(MOVIES1_OBJECT hProtocol);

// The update callback of the file-delivery client (RFDINT_UPDATE_CALLBACK); pvArg is the
// protocol's "MOVIES1:RFDCtrl" record.
uint32_t MOVIES1_eTheaterDbUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                  uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg);

// The bytes of the description bitmap (0 without one), for checks.
uint32_t MOVIES1_un32DescBitmapBytes(MOVIES1_OBJECT hProtocol);
// The update callback's argument of a protocol made with file delivery, or null.
void* MOVIES1_pvUpdateArgument(MOVIES1_OBJECT hProtocol);
