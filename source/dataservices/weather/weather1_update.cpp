// The location-database update of the tabular-weather protocol (see weather1.h): a delivered
// file is applied to the other copy of the reference database in parts of 50 records, one
// transaction and one saved progress index per part, so that an interrupted file resumes with
// the part after the last one stored. Runs on the file-delivery client's task.
#include <cstring>

#include "core/kra_object.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "dataservices/weather/tab_weather.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather1_private.h"
#include "osal/osal_file.h"
#include "osal/osal_fixed.h"

namespace
{

constexpr uint32_t kTypeDelete = 0;     // delete the location
constexpr uint32_t kTypeReplace = 2;    // a changed location
constexpr uint32_t kTypeEnd = 3;        // the end of the file
constexpr uint8_t kCoordinateBits = 13; // a coordinate code counts 1/8192 degree
constexpr int32_t kLongitudeBase = -50; // longitudes count westward from 50 degrees west
constexpr uint32_t kCodeBits = 20;      // width of a coordinate code
constexpr int32_t kMaxTextCodes = 1024; // codes of one Baudot text at most

// The update's record ("Weather1:RFDCtrl", no owner): the client's argument.
typedef struct
{
    DATA_SERVICE_OBJECT hService;           // the service whose copies are updated
    RFDINT_CLIENT_OBJECT hClient;           // the client of the running update
    SQL_OBJECT hSql;                        // connection to the other copy
    STRING_OBJECT hOtherPath;               // path of the other copy
    OSAL_BLOCK_POOL_OBJECT hFilePool;       // pool of the file buffer
    OSAL_BUFFER_OBJECT hFileBuffer;         // the file's bytes being read
    uint32_t un32Parts;                     // parts read so far
    uint32_t un32Progress;                  // progress index at the start
    uint8_t un8FileVersion;                 // version written into every row of the file
    WEATHER_LOCATION_RECORD_STRUCT sRecord; // the record being read
    char acSql[TAB_WEATHER_SQL_BYTES];      // statement texts
} WEATHER1_UPDATE_CONTROL_STRUCT;

void vCloseConnection(WEATHER1_UPDATE_CONTROL_STRUCT* psControl)
{
    if (psControl->hSql != nullptr)
    {
        SQL_vClose(psControl->hSql);
        psControl->hSql = nullptr;
    }
}

void vDropRecordTexts(WEATHER_LOCATION_RECORD_STRUCT* psRecord)
{
    STRING_vDestroy(psRecord->hAreaName);
    STRING_vDestroy(psRecord->hIcao);
    OSAL_vFixedDestroy(psRecord->hLat);
    OSAL_vFixedDestroy(psRecord->hLon);
    *psRecord = WEATHER_LOCATION_RECORD_STRUCT{};
}

// Removes the other copy after a failure: the copy in use stays as it was.
uint32_t eFail(WEATHER1_UPDATE_CONTROL_STRUCT* psControl)
{
    vCloseConnection(psControl);
    if (psControl->hOtherPath != nullptr)
    {
        (void)OSAL_iRemove(STRING_pacCStr(psControl->hOtherPath));
    }
    return RFDINT_UPDATE_RESULT_FAILED;
}

// Keeps at least a block of the file ahead of the reader, or all that is left of it.
void vRefill(WEATHER1_UPDATE_CONTROL_STRUCT* psControl, OSAL_FILE_OBJECT hFile)
{
    while (OSAL_tBufferGetSize(psControl->hFileBuffer) < WEATHER1_FILE_BLOCK_BYTES &&
           DATA_bReadFileIntoBuffer(hFile, psControl->hFileBuffer) == TRUE)
    {
    }
}

// A text of the record: a Baudot string that may be empty (only its end code).
bool bReadText(OSAL_BUFFER_OBJECT hBuffer, STRING_OBJECT* phText)
{
    int32_t n32Codes = 0;
    *phText = BAUDOT_hReadString(nullptr, hBuffer, BAUDOT_MODE_TERMINATED, 1, 1, kMaxTextCodes, &n32Codes);
    if (*phText == nullptr && n32Codes > 0)
    {
        *phText = STRING_hCreate("", 0);
    }
    return *phText != nullptr;
}

// The data version of a copy still being written: the update that wrote it can go on.
bool bUnfinishedCopy(WEATHER1_UPDATE_CONTROL_STRUCT* psControl)
{
    psControl->hSql = SQL_hOpen(STRING_pacCStr(psControl->hOtherPath), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    if (psControl->hSql != nullptr && TAB_WEATHER_n32ReadDataVersion(psControl->hSql) == -1)
    {
        return true;
    }
    vCloseConnection(psControl);
    return false;
}

// Update state 0: the connection to the other copy, ready for the parts.
bool bStart(WEATHER1_UPDATE_CONTROL_STRUCT* psControl, RFDINT_CLIENT_OBJECT hClient, OSAL_FILE_OBJECT hFile,
            uint32_t un32Progress)
{
    const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable = WEATHER1_psService();
    psControl->hClient = hClient;
    psControl->un32Progress = un32Progress;
    psControl->un32Parts = 0;
    if (psControl->hFileBuffer == nullptr &&
        DATA_bCreateFileBuffer(&psControl->hFilePool, &psControl->hFileBuffer, WEATHER1_FILE_BLOCK_BYTES) !=
            TRUE)
    {
        return false;
    }
    STRING_OBJECT hInUse = nullptr;
    STRING_vDestroy(psControl->hOtherPath);
    psControl->hOtherPath = nullptr;
    if (hFile == nullptr ||
        psTable->bGetReferenceDbPaths(psControl->hService, &hInUse, &psControl->hOtherPath) != TRUE)
    {
        STRING_vDestroy(hInUse);
        return false;
    }
    vCloseConnection(psControl);
    // A resumed file needs the copy an earlier attempt left unfinished; without it the file is
    // applied again from its first part.
    if (psControl->un32Progress > 0 && !bUnfinishedCopy(psControl))
    {
        psControl->un32Progress = 0;
        (void)DATASERVICES_psRfd()->bSetProgressIndex(hClient, 0);
    }
    bool bReady = true;
    if (psControl->un32Progress == 0)
    {
        bReady = DATABASEUTILITY_bCopyDatabase(STRING_pacCStr(psControl->hOtherPath),
                                               STRING_pacCStr(hInUse)) == TRUE;
        if (bReady)
        {
            psControl->hSql =
                SQL_hOpen(STRING_pacCStr(psControl->hOtherPath), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
            bReady = psControl->hSql != nullptr &&
                     psTable->bInvalidateDataVersion(psControl->hSql, psControl->acSql,
                                                     sizeof(psControl->acSql)) == TRUE;
        }
    }
    STRING_vDestroy(hInUse);
    vRefill(psControl, hFile);
    uint32_t un32Version = 0;
    return bReady && DSUTIL_bReadField(&un32Version, psControl->hFileBuffer, WEATHER_VERSION_WIDTH) == TRUE &&
           (psControl->un8FileVersion = static_cast<uint8_t>(un32Version), true);
}

// One record of a part; *pbEnd for the end record. FALSE on a read or write failure.
bool bApplyRecord(WEATHER1_UPDATE_CONTROL_STRUCT* psControl, bool bApply, bool* pbEnd)
{
    const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable = WEATHER1_psService();
    uint32_t un32Type = 0;
    if (DSUTIL_bReadField(&un32Type, psControl->hFileBuffer, 2) != TRUE)
    {
        return false;
    }
    if (un32Type == kTypeEnd)
    {
        *pbEnd = true;
        return true;
    }
    uint32_t un32State = 0;
    uint32_t un32Index = 0;
    if (DSUTIL_bReadField(&un32State, psControl->hFileBuffer, 7) != TRUE ||
        DSUTIL_bReadField(&un32Index, psControl->hFileBuffer, 6) != TRUE)
    {
        return false;
    }
    const uint32_t un32Id = un32State * 256 + un32Index;
    if (un32Type == kTypeDelete)
    {
        return !bApply || psTable->bDeleteLocation(psControl->hSql, psControl->acSql,
                                                   sizeof(psControl->acSql), un32Id) == TRUE;
    }
    WEATHER_LOCATION_RECORD_STRUCT& rsRecord = psControl->sRecord;
    bool bOk = WEATHER1_bReadLocationRecord(psControl->hFileBuffer, &rsRecord) == TRUE;
    if (bOk && bApply)
    {
        rsRecord.un32Id = un32Id;
        rsRecord.un8Version = psControl->un8FileVersion;
        // kTypeAdd and kTypeReplace write alike, through their own slots.
        const auto bWrite = un32Type == kTypeReplace ? psTable->bReplaceLocation : psTable->bAddLocation;
        bOk = bWrite(psControl->hSql, psControl->acSql, sizeof(psControl->acSql), &rsRecord) == TRUE;
    }
    vDropRecordTexts(&rsRecord);
    return bOk;
}

uint32_t eApplyPart(WEATHER1_UPDATE_CONTROL_STRUCT* psControl, OSAL_FILE_OBJECT hFile)
{
    const bool bApply = psControl->un32Parts >= psControl->un32Progress;
    if (psControl->hSql == nullptr || SQL_bStartTransaction(psControl->hSql) != TRUE)
    {
        return eFail(psControl);
    }
    bool bEnd = false;
    bool bOk = true;
    for (uint32_t un32Record = 0; un32Record < WEATHER1_RECORDS_PER_PART && bOk && !bEnd; ++un32Record)
    {
        vRefill(psControl, hFile);
        bOk = bApplyRecord(psControl, bApply, &bEnd);
    }
    if (SQL_bEndTransaction(psControl->hSql) != TRUE || !bOk)
    {
        return eFail(psControl);
    }
    ++psControl->un32Parts;
    if (psControl->un32Parts > psControl->un32Progress &&
        DATASERVICES_psRfd()->bSetProgressIndex(psControl->hClient, psControl->un32Parts) != TRUE)
    {
        return eFail(psControl);
    }
    if (!bEnd)
    {
        return RFDINT_UPDATE_RESULT_MORE;
    }
    // The whole file is in: the copy gets the file's version and must pass the integrity check.
    const bool bVersion =
        WEATHER1_psService()->bSetDataVersion(psControl->hSql, psControl->acSql, sizeof(psControl->acSql),
                                              psControl->un8FileVersion) == TRUE;
    vCloseConnection(psControl);
    SQL_OBJECT hCheck = bVersion ? SQL_hOpen(STRING_pacCStr(psControl->hOtherPath), 0, nullptr) : nullptr;
    if (hCheck == nullptr)
    {
        return eFail(psControl);
    }
    SQL_vClose(hCheck);
    return RFDINT_UPDATE_RESULT_DONE;
}

void vFreeControl(WEATHER1_UPDATE_CONTROL_STRUCT* psControl)
{
    vCloseConnection(psControl);
    STRING_vDestroy(psControl->hOtherPath);
    psControl->hOtherPath = nullptr;
    vDropRecordTexts(&psControl->sRecord);
    if (psControl->hFileBuffer != nullptr)
    {
        DATA_vDestroyFileBuffer(psControl->hFilePool, psControl->hFileBuffer);
        psControl->hFileBuffer = nullptr;
        psControl->hFilePool = nullptr;
    }
    KRAO_vDestroy(psControl);
}

WEATHER1_UPDATE_CONTROL_STRUCT* psControlOf(void* pvControl)
{
    return pvControl != nullptr && KRAO_bValid(pvControl) == TRUE
               ? static_cast<WEATHER1_UPDATE_CONTROL_STRUCT*>(pvControl)
               : nullptr;
}

} // namespace

void* WEATHER1_pvCreateUpdateControl(DATA_SERVICE_OBJECT hService)
{
    auto* psControl = static_cast<WEATHER1_UPDATE_CONTROL_STRUCT*>(
        KRAO_hCreate(WEATHER1_CONTROL_NAME, sizeof(WEATHER1_UPDATE_CONTROL_STRUCT), nullptr, 0));
    if (psControl != nullptr)
    {
        psControl->hService = hService;
    }
    return psControl;
}

void WEATHER1_vFreeUpdateControl(void* pvControl)
{
    WEATHER1_UPDATE_CONTROL_STRUCT* psControl = psControlOf(pvControl);
    if (psControl != nullptr)
    {
        vFreeControl(psControl);
    }
}

uint32_t WEATHER1_eUpdateLocations(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                   uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvControl)
{
    (void)un16FileVersion;
    WEATHER1_UPDATE_CONTROL_STRUCT* psControl = psControlOf(pvControl);
    if (psControl == nullptr)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    switch (eState)
    {
    case RFDINT_UPDATE_STATE_END:
        vFreeControl(psControl);
        return RFDINT_UPDATE_RESULT_MORE;
    case RFDINT_UPDATE_STATE_START:
        if (!bStart(psControl, hClient, hFile, un32ProgressIndex))
        {
            return eFail(psControl);
        }
        return eApplyPart(psControl, hFile);
    case RFDINT_UPDATE_STATE_CONTINUE:
        return eApplyPart(psControl, hFile);
    default:
        return RFDINT_UPDATE_RESULT_FAILED;
    }
}

BOOLEAN WEATHER1_bReadLocationRecord(OSAL_BUFFER_OBJECT hFileBuffer, WEATHER_LOCATION_RECORD_STRUCT* psRecord)
{
    if (hFileBuffer == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    *psRecord = WEATHER_LOCATION_RECORD_STRUCT{};
    uint32_t un32Ski = 0;
    uint32_t un32Lat = 0;
    uint32_t un32Lon = 0;
    if (DSUTIL_bReadField(&un32Ski, hFileBuffer, 1) != TRUE ||
        DSUTIL_bReadField(&un32Lat, hFileBuffer, kCodeBits) != TRUE ||
        DSUTIL_bReadField(&un32Lon, hFileBuffer, kCodeBits) != TRUE)
    {
        return FALSE;
    }
    psRecord->bSki = static_cast<uint8_t>(un32Ski);
    // Exact in 13 fractional bits: latitude = code / 8192, longitude = -50 - code / 8192.
    psRecord->hLat = OSAL_hFixedCreateFromValue(static_cast<int32_t>(un32Lat), kCoordinateBits);
    psRecord->hLon = OSAL_hFixedCreateFromValue(
        kLongitudeBase * (1 << kCoordinateBits) - static_cast<int32_t>(un32Lon), kCoordinateBits);
    if (psRecord->hLat == nullptr || psRecord->hLon == nullptr ||
        !bReadText(hFileBuffer, &psRecord->hAreaName) || !bReadText(hFileBuffer, &psRecord->hIcao))
    {
        vDropRecordTexts(psRecord);
        return FALSE;
    }
    return TRUE;
}
