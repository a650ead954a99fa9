// The rows of a query as texts, for comparing database contents in a test: integers in decimal,
// texts as they are, blobs as lower-case hexadecimal in x'...', NULL as "null".
#pragma once

#include <string>
#include <vector>

#include "data/sql.h"

namespace ds_kit
{

using TextRows = std::vector<std::vector<std::string>>;

// Every row of the query; a query that fails gives the single row {"failed"}.
TextRows QueryRows(SQL_OBJECT hSql, const std::string& sSql);
// The same over a read-only connection of its own to the database file; a file that cannot be
// opened gives the single row {"no file"}.
TextRows QueryFile(const std::string& sPath, const std::string& sSql);

} // namespace ds_kit
