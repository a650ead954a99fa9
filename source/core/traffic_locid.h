// Traffic location ids: a LOCID of type 1 whose id is the position code and whose type data holds
// the market number and the BSA number. Every traffic LOCID carries the traffic type interface;
// the other operations take any LOCID and treat it as a traffic id only when its type is 1.
#pragma once

#include <cstdint>

#include "core/locid.h"

// The type data of a traffic id, kept in the LOCID's 12-byte area.
typedef struct
{
    uint8_t un8Market; // market number; 255 means none (such a traffic id is never made)
    uint32_t un32Bsa;  // BSA number; 0 means none
    int8_t n8Flag;     // the caller's flag (not stored in the file form)
} TRAFFIC_LOCID_DATA_STRUCT;
static_assert(sizeof(TRAFFIC_LOCID_DATA_STRUCT) <= LOCID_TYPE_DATA_BYTES, "fits the LOCID's data area");

// The market number that means none.
inline constexpr uint8_t TRAFFIC_LOCID_NO_MARKET = 255;

// Bytes of the file form: the LOCID head, u8 market, u32 BSA.
inline constexpr int32_t TRAFFIC_LOCID_FILE_FORM_BYTES = LOCID_FILE_FORM_BYTES + 5;

// How much of a place a traffic id names (TRAFFIC_LOCID_eDetail).
typedef enum
{
    TRAFFIC_LOCID_DETAIL_NONE = 0,    // not a traffic id
    TRAFFIC_LOCID_DETAIL_MARKET = 1,  // a market only (no BSA)
    TRAFFIC_LOCID_DETAIL_BSA = 2,     // a BSA without position code
    TRAFFIC_LOCID_DETAIL_POSITION = 3 // a BSA and a position code
} TRAFFIC_LOCID_DETAIL_ENUM;

typedef struct
{
    LOCID_OBJECT (*hDuplicate)(LOCID_OBJECT hLocId);                                                     // 0
    int16_t (*n16Compare)(LOCID_OBJECT hA, LOCID_OBJECT hB);                                             // 1
    int32_t (*n32WriteToFile)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);                              // 2
    int32_t (*n32Print)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag);                     // 3
    LOCID_OBJECT (*hCreate)(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa);                       // 4
    LOCID_OBJECT (*hCreateFlagged)(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa, int8_t n8Flag); // 5
    LOC_ID (*tPosCode)(LOCID_OBJECT hLocId);                                                             // 6
    uint8_t (*un8Market)(LOCID_OBJECT hLocId);                                                           // 7
    uint32_t (*tBSA)(LOCID_OBJECT hLocId);                                                               // 8
    int8_t (*bFlag)(LOCID_OBJECT hLocId);                                                                // 9
    TRAFFIC_LOCID_DETAIL_ENUM (*eDetail)(LOCID_OBJECT hLocId);                                           // 10
    int16_t (*n16CompareMarket)(LOCID_OBJECT hA, LOCID_OBJECT hB);                                       // 11
    int16_t (*n16CompareMarketBSA)(LOCID_OBJECT hA, LOCID_OBJECT hB);                                    // 12
    LOCID_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                                               // 13
    void (*vDestroy)(LOCID_OBJECT hLocId);                                                               // 14
} TRAFFIC_LOCID_INTERFACE_STRUCT;

extern const TRAFFIC_LOCID_INTERFACE_STRUCT TRAFFIC_LOCID;

// 0: a new traffic id with the same position code, market and BSA; flag 0. Null when not a
// traffic id.
LOCID_OBJECT TRAFFIC_LOCID_hDuplicate(LOCID_OBJECT hLocId);
// 1: market, then BSA, then position code, as unsigned numbers (1 or -1 at the first difference);
// 0 when equal; -32768 when either is not a traffic id.
int16_t TRAFFIC_LOCID_n16Compare(LOCID_OBJECT hA, LOCID_OBJECT hB);
// 2: the LOCID head, then market and BSA; 13 bytes, -1 for invalid arguments or a failed write.
int32_t TRAFFIC_LOCID_n32WriteToFile(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);
// 3: the traffic print; the plain LOCID print for another type; -1 for invalid arguments.
int32_t TRAFFIC_LOCID_n32Print(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag);
// 4: a traffic id with flag 0; null for market 255 or no memory.
LOCID_OBJECT TRAFFIC_LOCID_hCreate(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa);
// 5: the same with the given flag.
LOCID_OBJECT TRAFFIC_LOCID_hCreateFlagged(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa,
                                          int8_t n8Flag);
// 6-9: position code (0), market (255), BSA (0), flag (0); the neutral value for another type.
LOC_ID TRAFFIC_LOCID_tPosCode(LOCID_OBJECT hLocId);
uint8_t TRAFFIC_LOCID_un8Market(LOCID_OBJECT hLocId);
uint32_t TRAFFIC_LOCID_tBSA(LOCID_OBJECT hLocId);
int8_t TRAFFIC_LOCID_bFlag(LOCID_OBJECT hLocId);
// 10: see TRAFFIC_LOCID_DETAIL_ENUM; 0 for another type or market 255.
TRAFFIC_LOCID_DETAIL_ENUM TRAFFIC_LOCID_eDetail(LOCID_OBJECT hLocId);
// 11, 12: the markets only; market then BSA. -32768 when either is not a traffic id.
int16_t TRAFFIC_LOCID_n16CompareMarket(LOCID_OBJECT hA, LOCID_OBJECT hB);
int16_t TRAFFIC_LOCID_n16CompareMarketBSA(LOCID_OBJECT hA, LOCID_OBJECT hB);
// 13: reads the head; type 1 goes on with market and BSA; null otherwise or at a short read.
LOCID_OBJECT TRAFFIC_LOCID_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 14: destroys the LOCID.
void TRAFFIC_LOCID_vDestroy(LOCID_OBJECT hLocId);

// Reads market and BSA after a head of type 1 and makes the id (flag 0). Null at a short read or
// for market 255.
LOCID_OBJECT TRAFFIC_LOCID_hReadBody(OSAL_FILE_OBJECT hFile, LOC_ID tPosCode);
