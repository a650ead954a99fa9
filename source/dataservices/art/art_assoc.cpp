// The channel-art database's association ranges: their availability flags in db_info and the
// copying of default_assoc into a range whose associations are not in place. Only numbers are
// formatted into the statements.
#include <cstdio>
#include <cstring>

#include "osal/osal_mem.h"

#include "dataservices/art/art_service.h"

namespace
{

constexpr size_t kSqlTextSize = 257; // the service's statement buffer

// One association range and how its availability flag is written.
typedef struct
{
    uint8_t un8SourceType;       // source type of its associations
    uint16_t un16First;          // first source
    uint16_t un16Last;           // last source
    const char* pacAvailability; // the flag's update (one number: 0 or 1)
} RANGE_STRUCT;

constexpr RANGE_STRUCT kRanges[ART_RANGE_COUNT] = {
    {ART_SOURCE_CHANNEL, 1, 255, "update db_info set chanAssocsAvailable=%1u;"},
    {ART_SOURCE_CHANNEL, 256, 383, "update db_info set overlayChanAssocsAvailable=%1u;"},
    {ART_SOURCE_CATEGORY, 1, 63, "update db_info set catAssocsAvailable=%1u;"},
};

constexpr char kDeleteRange[] =
    "delete from image_assoc where srcType=%1u and source >= %4u and source <= %4u;";
constexpr char kCopyRange[] = "insert into image_assoc select * from default_assoc where srcType=%1u and "
                              "source >= %4u and source <= %4u;";

BOOLEAN bRunRange(SQL_OBJECT hSql, const char* pacFormat, const RANGE_STRUCT& rRange)
{
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), pacFormat, static_cast<unsigned>(rRange.un8SourceType),
                        static_cast<unsigned>(rRange.un16First), static_cast<unsigned>(rRange.un16Last));
    return SQL_bExecuteCommand(hSql, acSql);
}

} // namespace

BOOLEAN ART_SERVICE_bSetAvailability(SQL_OBJECT hSql, uint32_t eRange, uint8_t bAvailable)
{
    if (hSql == nullptr || eRange >= ART_RANGE_COUNT)
    {
        return FALSE;
    }
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), kRanges[eRange].pacAvailability, bAvailable != 0 ? 1u : 0u);
    return SQL_bExecuteCommand(hSql, acSql);
}

BOOLEAN ART_SERVICE_bFillDefaults(SQL_OBJECT hSql, uint32_t eRange)
{
    if (hSql == nullptr || eRange >= ART_RANGE_COUNT || SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    const RANGE_STRUCT& rRange = kRanges[eRange];
    BOOLEAN bOk = bRunRange(hSql, kDeleteRange, rRange);
    bOk = bOk == TRUE ? bRunRange(hSql, kCopyRange, rRange) : FALSE;
    bOk = bOk == TRUE ? ART_SERVICE_bSetAvailability(hSql, eRange, 1) : FALSE;
    // The transaction ends whatever failed, so the connection never stays inside it.
    if (SQL_bEndTransaction(hSql) != TRUE)
    {
        bOk = FALSE;
    }
    return bOk;
}

BOOLEAN ART_SERVICE_bFillUnavailableDefaults(SQL_OBJECT hSql)
{
    uint8_t aun8Available[ART_RANGE_COUNT] = {};
    if (ART_SERVICE_bReadAvailability(hSql, aun8Available) != TRUE)
    {
        return FALSE;
    }
    for (uint32_t eRange = 0; eRange < ART_RANGE_COUNT; ++eRange)
    {
        if (aun8Available[eRange] == 0 && ART_SERVICE_bFillDefaults(hSql, eRange) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

namespace
{

constexpr char kSelectAttributes[] = "select * from image_attrib where imageId=? and imageType=?;";
constexpr char kUpdateAssociation[] = "update image_assoc set imageId=?, imageVersion=?, assocVer=?, "
                                      "highPrio=? where srcType=? and source=? and "
                                      "imageType=? and isdefault=?;";
constexpr char kInsertAssociation[] = "insert or replace into image_assoc (srcType, source, imageType, "
                                      "imageId, imageVersion, isdefault, assocVer, "
                                      "highPrio) values ( ?, ?, ?, ?, ?, ?, ?, ? );";
constexpr char kSelectLineBitmap[] = "select * from line_bitmap where bitmapId=%2u;";
constexpr char kLineBitmapName[] = "%s line bitmap %u"; // with the service name and the id
constexpr char kServiceName[] = "Art Service";          // the name the allocation carries
constexpr uint32_t kLineBitmapColumns = 3;              // bitmapId, size, bitmap

// What the line-bitmap row hands back.
typedef struct
{
    uint32_t un32BitmapId; // the id asked for (names the allocation)
    uint8_t* pun8Bytes;    // the copy, or null
    uint32_t un32Size;     // its length
} LINE_BITMAP_READ_STRUCT;

BOOLEAN bLineBitmapRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    LINE_BITMAP_READ_STRUCT* psRead = static_cast<LINE_BITMAP_READ_STRUCT*>(pvUserData);
    if (un32Columns != kLineBitmapColumns || psColumns[1].eType != SQL_COLUMN_INTEGER ||
        psColumns[2].eType != SQL_COLUMN_BLOB || psColumns[1].n64Value <= 0 ||
        static_cast<uint64_t>(psColumns[1].n64Value) != psColumns[2].tLength)
    {
        return FALSE; // a row whose blob is not its size is refused, never cut or overrun
    }
    const uint32_t un32Size = static_cast<uint32_t>(psColumns[1].n64Value);
    char acName[64];
    (void)std::snprintf(acName, sizeof(acName), kLineBitmapName, kServiceName,
                        static_cast<unsigned>(psRead->un32BitmapId));
    psRead->pun8Bytes = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(acName, un32Size, FALSE));
    if (psRead->pun8Bytes != nullptr)
    {
        std::memcpy(psRead->pun8Bytes, psColumns[2].uValue.pvBlob, un32Size);
        psRead->un32Size = un32Size;
    }
    return FALSE; // one row
}

} // namespace

BOOLEAN ART_SERVICE_bPrepareStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements)
{
    if (hSql == nullptr || psStatements == nullptr)
    {
        return FALSE;
    }
    psStatements->psSelectAttributes = SQL_hPrepareStatement(hSql, kSelectAttributes);
    psStatements->psUpdateAssociation = SQL_hPrepareStatement(hSql, kUpdateAssociation);
    psStatements->psInsertAssociation = SQL_hPrepareStatement(hSql, kInsertAssociation);
    if (psStatements->psSelectAttributes == nullptr || psStatements->psUpdateAssociation == nullptr ||
        psStatements->psInsertAssociation == nullptr)
    {
        ART_SERVICE_vFinalizeStatements(hSql, psStatements);
        return FALSE;
    }
    return TRUE;
}

void ART_SERVICE_vFinalizeStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements)
{
    if (psStatements == nullptr)
    {
        return;
    }
    for (sqlite3_stmt** ppsStatement : {&psStatements->psSelectAttributes, &psStatements->psUpdateAssociation,
                                        &psStatements->psInsertAssociation})
    {
        if (*ppsStatement != nullptr)
        {
            SQL_vFinalizeStatement(hSql, *ppsStatement);
            *ppsStatement = nullptr;
        }
    }
}

BOOLEAN ART_SERVICE_bReadLineBitmap(SQL_OBJECT hSql, uint32_t un32BitmapId, uint8_t** ppun8Bytes,
                                    uint32_t* pun32Size)
{
    if (hSql == nullptr || ppun8Bytes == nullptr || pun32Size == nullptr)
    {
        return FALSE;
    }
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), kSelectLineBitmap, static_cast<unsigned>(un32BitmapId));
    LINE_BITMAP_READ_STRUCT sRead{un32BitmapId, nullptr, 0};
    if (SQL_bQuery(hSql, acSql, bLineBitmapRow, &sRead) != TRUE || sRead.pun8Bytes == nullptr)
    {
        if (sRead.pun8Bytes != nullptr)
        {
            OSAL_vMemoryFree(sRead.pun8Bytes);
        }
        return FALSE;
    }
    *ppun8Bytes = sRead.pun8Bytes;
    *pun32Size = sRead.un32Size;
    return TRUE;
}
