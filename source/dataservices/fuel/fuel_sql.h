// Statement parameters and result cells as the fuel-price and EV-charging databases read and
// write them, and the copy of their reference paths: one set of builders and readers for both
// layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "data/sql.h"

// Parameters of a bound statement.
SQL_PARAM_STRUCT FUEL_SQL_sIntParam(int32_t n32Value);
SQL_PARAM_STRUCT FUEL_SQL_sStringParam(STRING_OBJECT hText);
SQL_PARAM_STRUCT FUEL_SQL_sInt64Param(const int64_t* pn64Value);
// A blob of the bytes; an empty one is bound zero-length, not NULL.
SQL_PARAM_STRUCT FUEL_SQL_sBlobParam(const uint8_t* pun8Bytes, size_t tLength);

// An integer cell's value; 0 for any other cell.
int64_t FUEL_SQL_n64Cell(const SQL_COLUMN_STRUCT& rCell);
// A text cell as an application STRING; numbers are written in decimal; NULL gives none. False
// when a STRING cannot be made.
bool FUEL_SQL_bTextCell(const SQL_COLUMN_STRUCT& rCell, STRING_OBJECT* phText);
// The first cell of a "select count(...)" query; -1 when the query gave no row. False when the
// query failed.
bool FUEL_SQL_bCount(SQL_OBJECT hSql, const char* pacSql, int64_t* pn64Count);
// Copies of a database object's two reference paths (the fields behind phInUse and phOther), read
// under the object's lock, for *phInUseCopy and *phOtherCopy. FALSE, with nothing handed out, when
// the object cannot be locked or a copy cannot be made.
BOOLEAN FUEL_SQL_bCopyPaths(KRA_OBJECT hLocked, const STRING_OBJECT* phInUse, const STRING_OBJECT* phOther,
                            STRING_OBJECT* phInUseCopy, STRING_OBJECT* phOtherCopy);
