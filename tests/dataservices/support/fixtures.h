// The reference databases that come with the system, built for a test from the SQL texts in
// tests/dataservices/fixtures/ through the SQL wrapper, with the image and logo files they name.
// A fixture text may carry lines "-- file: <relative path>": each names a file that the built
// database refers to, which is written (a small PNG) beside the database.
#pragma once

#include <string>
#include <vector>

#include "data/sql.h"

namespace ds_kit
{

// The fixture texts: "fuel_ref", "evcharging_ref", "stock_ticker_ref", "movies_ref", "weather_ref",
// "channelart" and "albumart_ref".
std::vector<std::string> FixtureNames();

// The SQL text of a fixture (empty when there is none).
std::string FixtureText(const std::string& sName);

// The files a fixture names (its "-- file:" lines), relative to the database's directory.
std::vector<std::string> FixtureFiles(const std::string& sName);

// The bytes written for each named file: a 1 x 1 PNG image.
const std::vector<uint8_t>& FixtureImage();

// Builds the fixture into a new database file at sPath (its directory must exist) and writes
// its files beside it. FALSE when the text is missing, the file exists, or a statement fails
// (the partial file is removed).
bool BuildFixture(const std::string& sName, const std::string& sPath);

} // namespace ds_kit
