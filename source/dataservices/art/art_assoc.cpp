// The channel-art database's association ranges: their availability flags in db_info and the
// copying of default_assoc into a range whose associations are not in place. Only numbers are
// formatted into the statements.
#include <cstdio>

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
