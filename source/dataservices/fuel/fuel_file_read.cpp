// Readers the fuel-price and EV-charging protocols share.
#include "dataservices/fuel/fuel_file_read.h"

#include <cstdio>

#include "data/au.h"
#include "data/baudot.h"
#include "data/dbutil.h"
#include "dataservices/fuel/fuel_grid.h"
#include "osal/osal_file.h"

namespace
{

constexpr uint32_t kFlagBits = 1;         // presence bits
constexpr uint32_t kPositionCodeBits = 2; // which of fields A, B, C follow (3: all, 2: B and C, 1: C)
constexpr uint32_t kFieldABits = 8;       // field A
constexpr uint32_t kFieldBBits = 8;       // field B
constexpr uint32_t kFieldCBits = 12;      // field C
constexpr size_t kJournalPathBytes = 512; // a copy's path with the journal suffix

} // namespace

bool FUEL_READ_bField(OSAL_BUFFER_OBJECT hBuf, uint32_t un32Bits, uint32_t* pun32Value)
{
    return DSUTIL_bReadField(pun32Value, hBuf, un32Bits) == TRUE;
}

// A skip of zero bits succeeds without touching the buffer; otherwise the head must move the full
// distance, so a seek that falls short is a failure.
bool FUEL_READ_bSkip(OSAL_BUFFER_OBJECT hBuf, size_t tBits)
{
    return tBits == 0 || OSAL_tBufferSeekHeadBits(hBuf, tBits) == tBits;
}

// Reads one presence bit, then the text if the bit is set. An absent text returns true and leaves
// *phText as the caller set it.
bool FUEL_READ_bOptionalText(OSAL_BUFFER_OBJECT hBuf, STRING_OBJECT* phText, uint8_t un8Letters)
{
    uint32_t un32Present = 0;
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    int32_t n32Codes = 0;
    *phText = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, un8Letters, 1, 0, &n32Codes);
    // A null string still counts as success when the code count is positive; only null with no
    // codes fails.
    return *phText != nullptr || n32Codes > 0;
}

// When the flag is 0 this returns true without writing *pun32Value, so callers must test
// *pbPresent. If the flag itself can't be read, neither output is set.
bool FUEL_READ_bOptionalField(OSAL_BUFFER_OBJECT hBuf, uint32_t un32Bits, bool* pbPresent,
                              uint32_t* pun32Value)
{
    uint32_t un32Present = 0;
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    *pbPresent = un32Present == 1;
    return !*pbPresent || FUEL_READ_bField(hBuf, un32Bits, pun32Value);
}

// psPos carries A, B and C from one call to the next, so a short code replaces only the finer
// fields and code 0 repeats the last position. A failed read leaves psRecord untouched but may
// already have changed psPos.
bool FUEL_READ_bPosition(OSAL_BUFFER_OBJECT hBuf, uint16_t un16Region, FUEL_READ_POSITION_STRUCT* psPos,
                         FUEL_STATION_RECORD_STRUCT* psRecord)
{
    uint32_t un32Code = 0;
    if (!FUEL_READ_bField(hBuf, kPositionCodeBits, &un32Code) ||
        (un32Code == 3 && !FUEL_READ_bField(hBuf, kFieldABits, &psPos->un32A)) ||
        (un32Code >= 2 && !FUEL_READ_bField(hBuf, kFieldBBits, &psPos->un32B)) ||
        (un32Code >= 1 && !FUEL_READ_bField(hBuf, kFieldCBits, &psPos->un32C)))
    {
        return false;
    }
    if (un32Code != 0)
    {
        // Each offset is 14 bits: 4 from A, 4 from B, 6 from C. With A 0x21, B 0x43 and C 0x085,
        // latitude gets 1024 + 192 + 5 = 1221 and longitude 2048 + 256 + 2 = 2306.
        const uint32_t un32LatOffset =
            (psPos->un32A & 0xF) * 1024 + (psPos->un32B & 0xF) * 64 + (psPos->un32C & 0x3F);
        const uint32_t un32LonOffset =
            (psPos->un32A >> 4 & 0xF) * 1024 + (psPos->un32B >> 4 & 0xF) * 64 + (psPos->un32C >> 6 & 0x3F);
        FUEL_GRID_vPosition(un16Region, un32LatOffset, un32LonOffset, &psPos->n32Lat, &psPos->n32Lon);
    }
    // The old position must be saved before the new one overwrites it.
    psRecord->n32PrevLat = psRecord->n32Lat;
    psRecord->n32PrevLon = psRecord->n32Lon;
    psRecord->n32Lat = psPos->n32Lat;
    psRecord->n32Lon = psPos->n32Lon;
    return true;
}

void FUEL_READ_vRemoveCopy(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return;
    }
    (void)OSAL_iRemove(pacPath);
    char acJournal[kJournalPathBytes];
    const int iLength =
        snprintf(acJournal, sizeof(acJournal), "%s%s", pacPath, DATABASEUTILITY_JOURNAL_SUFFIX);
    // snprintf returns the untruncated length, so a path that doesn't fit is skipped rather than
    // removing a file under a cut-off name.
    if (iLength > 0 && static_cast<size_t>(iLength) < sizeof(acJournal))
    {
        (void)OSAL_iRemove(acJournal);
    }
}
