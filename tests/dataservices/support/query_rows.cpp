// The rows of a query as texts (see query_rows.h).
#include "dataservices/support/query_rows.h"

#include <cstdint>

namespace
{

// Turns query results into rows of strings that a test can compare directly. QueryRows hands bRow
// to the SQL wrapper as the row callback, with its own result table as the context pointer, and
// bRow appends one row per call, converting the cells one by one. Failures come back as a one-cell
// row, so they show up in the comparison itself.
std::string sCell(const SQL_COLUMN_STRUCT& rCell)
{
    static constexpr char kHex[] = "0123456789abcdef";
    if (rCell.eType == SQL_COLUMN_INTEGER)
    {
        return std::to_string(rCell.n64Value);
    }
    if (rCell.eType == SQL_COLUMN_TEXT)
    {
        return rCell.uValue.pacText;
    }
    if (rCell.eType == SQL_COLUMN_BLOB)
    {
        std::string sHex = "x'";
        const auto* pun8 = static_cast<const uint8_t*>(rCell.uValue.pvBlob);
        for (size_t i = 0; pun8 != nullptr && i < rCell.tLength; ++i)
        {
            // High half first, so that 0x5A reads "5a"; an empty or null blob gives x''.
            sHex += kHex[pun8[i] >> 4];
            sHex += kHex[pun8[i] & 0xF];
        }
        return sHex + "'";
    }
    return "null";
}

BOOLEAN bRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRows)
{
    std::vector<std::string> aRow;
    for (uint32_t i = 0; i < un32Columns; ++i)
    {
        aRow.push_back(sCell(psColumns[i]));
    }
    static_cast<ds_kit::TextRows*>(pvRows)->push_back(aRow);
    return TRUE;
}

} // namespace

namespace ds_kit
{

TextRows QueryRows(SQL_OBJECT hSql, const std::string& sSql)
{
    TextRows aRows;
    if (SQL_bQuery(hSql, sSql.c_str(), bRow, &aRows) != TRUE)
    {
        // Rows collected before the failure are dropped, so a partial result cannot pass for a
        // complete one.
        return {{"failed"}};
    }
    return aRows;
}

TextRows QueryFile(const std::string& sPath, const std::string& sSql)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    TextRows aRows = hSql != nullptr ? QueryRows(hSql, sSql) : TextRows{{"no file"}};
    SQL_vClose(hSql);
    return aRows;
}

} // namespace ds_kit
