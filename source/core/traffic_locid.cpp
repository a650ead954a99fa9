// Traffic location ids.
#include "core/traffic_locid.h"

#include <cstring>

namespace
{

// The type data of a traffic id; null for anything else.
TRAFFIC_LOCID_DATA_STRUCT* psData(LOCID_OBJECT hLocId)
{
    // The order matters: the validity test guards the read of un32Type. The functions below reach
    // the type data through here, so a null answer is their single sign for "not a traffic id".
    if (LOCID_bValid(hLocId) != TRUE || hLocId->un32Type != LOCID_TYPE_TRAFFIC)
    {
        return nullptr;
    }
    // A view into the LOCID's own bytes, not a copy, so it is usable only while the LOCID lives.
    // The area's 4-byte alignment suits the u32 BSA.
    return reinterpret_cast<TRAFFIC_LOCID_DATA_STRUCT*>(hLocId->aun8TypeData);
}

// Compares instead of subtracting, because an unsigned difference could wrap: 1 against 0xFFFFFFFF
// gives -1.
template <typename T> int16_t n16Order(T tA, T tB)
{
    return tA == tB ? 0 : (tA > tB ? 1 : -1);
}

// Compares up to un32Keys keys: market, BSA, position code.
int16_t n16CompareKeys(LOCID_OBJECT hA, LOCID_OBJECT hB, uint32_t un32Keys)
{
    const TRAFFIC_LOCID_DATA_STRUCT* psA = psData(hA);
    const TRAFFIC_LOCID_DATA_STRUCT* psB = psData(hB);
    if (psA == nullptr || psB == nullptr)
    {
        return LOCID_COMPARE_INVALID;
    }
    // A later key counts only while all earlier ones are equal. With (market 5, BSA 9, position 1)
    // against (5, 7, 200), one key gives 0, while two or three give 1 because 9 > 7, and the
    // positions are never looked at.
    int16_t n16Result = n16Order(psA->un8Market, psB->un8Market);
    if (n16Result == 0 && un32Keys > 1)
    {
        n16Result = n16Order(psA->un32Bsa, psB->un32Bsa);
    }
    if (n16Result == 0 && un32Keys > 2)
    {
        n16Result = n16Order(hA->tId, hB->tId);
    }
    return n16Result;
}

// Filled by position, in the field order of LOCID_TYPE_INTERFACE_STRUCT. The general LOCID
// operations dispatch through this table, so an entry must not call its general counterpart on the
// same LOCID: that would lead straight back here.
const LOCID_TYPE_INTERFACE_STRUCT TRAFFIC_TYPE_INTERFACE = {
    TRAFFIC_LOCID_hDuplicate, TRAFFIC_LOCID_n16Compare, TRAFFIC_LOCID_n32WriteToFile, TRAFFIC_LOCID_n32Print};

} // namespace

LOCID_OBJECT TRAFFIC_LOCID_hCreateFlagged(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa, int8_t n8Flag)
{
    // Refused before anything is created, so there is nothing to release.
    if (un8Market == TRAFFIC_LOCID_NO_MARKET)
    {
        return nullptr;
    }
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(tPosCode, LOCID_TYPE_TRAFFIC, &TRAFFIC_TYPE_INTERFACE);
    // Doubles as the check for a failed creation, since a null handle has no type data.
    TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->un8Market = un8Market;
    ps->un32Bsa = un32Bsa;
    ps->n8Flag = n8Flag;
    return hLocId;
}

LOCID_OBJECT TRAFFIC_LOCID_hCreate(LOC_ID tPosCode, uint8_t un8Market, uint32_t un32Bsa)
{
    return TRAFFIC_LOCID_hCreateFlagged(tPosCode, un8Market, un32Bsa, 0);
}

LOCID_OBJECT TRAFFIC_LOCID_hDuplicate(LOCID_OBJECT hLocId)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    // The flag is not handed on; the copy goes through the plain create, which sets it to 0.
    return ps != nullptr ? TRAFFIC_LOCID_hCreate(hLocId->tId, ps->un8Market, ps->un32Bsa) : nullptr;
}

int16_t TRAFFIC_LOCID_n16Compare(LOCID_OBJECT hA, LOCID_OBJECT hB)
{
    return n16CompareKeys(hA, hB, 3);
}

int16_t TRAFFIC_LOCID_n16CompareMarket(LOCID_OBJECT hA, LOCID_OBJECT hB)
{
    return n16CompareKeys(hA, hB, 1);
}

int16_t TRAFFIC_LOCID_n16CompareMarketBSA(LOCID_OBJECT hA, LOCID_OBJECT hB)
{
    return n16CompareKeys(hA, hB, 2);
}

int32_t TRAFFIC_LOCID_n32WriteToFile(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    // The chain runs left to right: null checks first, then head (8 bytes), market (1) and BSA
    // (4), 13 in all. It stops at the first failure, and what was already written stays in the
    // file. LOCID_n32WriteDefault is used because LOCID_n32WriteToFile would dispatch back to this
    // function.
    if (ps == nullptr || hFile == nullptr || LOCID_n32WriteDefault(hLocId, hFile) != LOCID_FILE_FORM_BYTES ||
        LOCFILE_bWriteU8(hFile, ps->un8Market) != TRUE || LOCFILE_bWriteU32(hFile, ps->un32Bsa) != TRUE)
    {
        return -1;
    }
    return TRAFFIC_LOCID_FILE_FORM_BYTES;
}

int32_t TRAFFIC_LOCID_n32Print(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    if (ps == nullptr)
    {
        return LOCID_n32PrintPlain(hLocId, hFile);
    }
    if (hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Total = 0;
    // A braced list is evaluated left to right, which fixes the order of the printed lines. A
    // failed print adds 0 to the total.
    for (int iPrinted :
         {OSAL_iPrintf(hFile, "TRAFFIC_LOCID: hTrafficLocID = 0x%p\n", static_cast<void*>(hLocId)),
          OSAL_iPrintf(hFile, "\tPosCode = %d\n", static_cast<int>(hLocId->tId)),
          OSAL_iPrintf(hFile, "\tMarket = %d\n", static_cast<int>(ps->un8Market)),
          OSAL_iPrintf(hFile, "\tBSA = %d\n", static_cast<int>(ps->un32Bsa))})
    {
        n32Total += iPrinted > 0 ? iPrinted : 0;
    }
    return n32Total;
}

LOC_ID TRAFFIC_LOCID_tPosCode(LOCID_OBJECT hLocId)
{
    return psData(hLocId) != nullptr ? hLocId->tId : 0;
}

uint8_t TRAFFIC_LOCID_un8Market(LOCID_OBJECT hLocId)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    return ps != nullptr ? ps->un8Market : TRAFFIC_LOCID_NO_MARKET;
}

uint32_t TRAFFIC_LOCID_tBSA(LOCID_OBJECT hLocId)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    return ps != nullptr ? ps->un32Bsa : 0;
}

int8_t TRAFFIC_LOCID_bFlag(LOCID_OBJECT hLocId)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    return ps != nullptr ? ps->n8Flag : 0;
}

TRAFFIC_LOCID_DETAIL_ENUM TRAFFIC_LOCID_eDetail(LOCID_OBJECT hLocId)
{
    const TRAFFIC_LOCID_DATA_STRUCT* ps = psData(hLocId);
    // Creation refuses market 255, so the second test matters only for a data area filled some
    // other way.
    if (ps == nullptr || ps->un8Market == TRAFFIC_LOCID_NO_MARKET)
    {
        return TRAFFIC_LOCID_DETAIL_NONE;
    }
    // BSA is tested before the position code, so a position without a BSA still counts as market
    // only: BSA 0 with position 77 gives MARKET, 12 with 0 gives BSA, and 12 with 77 gives
    // POSITION.
    if (ps->un32Bsa == 0)
    {
        return TRAFFIC_LOCID_DETAIL_MARKET;
    }
    return hLocId->tId == 0 ? TRAFFIC_LOCID_DETAIL_BSA : TRAFFIC_LOCID_DETAIL_POSITION;
}

LOCID_OBJECT TRAFFIC_LOCID_hReadBody(OSAL_FILE_OBJECT hFile, LOC_ID tPosCode)
{
    uint8_t un8Market = 0;
    uint32_t un32Bsa = 0;
    // Same order as the writer: market byte, then BSA. The position code is the id in the head,
    // which the caller has already read.
    if (LOCFILE_bReadU8(hFile, &un8Market) != TRUE || LOCFILE_bReadU32(hFile, &un32Bsa) != TRUE)
    {
        return nullptr;
    }
    return TRAFFIC_LOCID_hCreate(tPosCode, un8Market, un32Bsa);
}

LOCID_OBJECT TRAFFIC_LOCID_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    LOC_ID tId = 0;
    uint32_t un32Type = 0;
    // The head is consumed even when the type does not match, so the file then stands 8 bytes
    // further on.
    if (LOCID_bReadHead(hFile, &tId, &un32Type) != TRUE || un32Type != LOCID_TYPE_TRAFFIC)
    {
        return nullptr;
    }
    return TRAFFIC_LOCID_hReadBody(hFile, tId);
}

void TRAFFIC_LOCID_vDestroy(LOCID_OBJECT hLocId)
{
    // The type data lies inside the LOCID body, so there is nothing more to release.
    LOCID_vDestroy(hLocId);
}

// Filled by position, so the order must follow the struct. The three compares share one signature,
// and swapping them would compile without complaint.
const TRAFFIC_LOCID_INTERFACE_STRUCT TRAFFIC_LOCID = {TRAFFIC_LOCID_hDuplicate,
                                                      TRAFFIC_LOCID_n16Compare,
                                                      TRAFFIC_LOCID_n32WriteToFile,
                                                      TRAFFIC_LOCID_n32Print,
                                                      TRAFFIC_LOCID_hCreate,
                                                      TRAFFIC_LOCID_hCreateFlagged,
                                                      TRAFFIC_LOCID_tPosCode,
                                                      TRAFFIC_LOCID_un8Market,
                                                      TRAFFIC_LOCID_tBSA,
                                                      TRAFFIC_LOCID_bFlag,
                                                      TRAFFIC_LOCID_eDetail,
                                                      TRAFFIC_LOCID_n16CompareMarket,
                                                      TRAFFIC_LOCID_n16CompareMarketBSA,
                                                      TRAFFIC_LOCID_hReadFromFile,
                                                      TRAFFIC_LOCID_vDestroy};
