// Reference databases built from the fixture texts.
#include "dataservices/support/fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ds_kit
{

namespace
{

// Turns a fixture's SQL text into a new database file and puts a small image beside it for each
// file the text names. BuildFixture reads the text, runs it over one connection, closes that, and
// then writes the images; a single success flag runs through these steps and decides the result.
// The text is read afresh from disk on each use, so nothing is shared between builds except the
// constant image.
constexpr char kFileMark[] = "-- file: ";

std::string FixturePath(const std::string& sName)
{
    return std::string(KRA_DS_FIXTURE_DIR) + "/" + sName + ".sql";
}

} // namespace

std::vector<std::string> FixtureNames()
{
    return {"fuel_ref",    "evcharging_ref", "stock_ticker_ref", "movies_ref",
            "weather_ref", "channelart",     "albumart_ref"};
}

std::string FixtureText(const std::string& sName)
{
    // A file that cannot be opened is not reported here: nothing is copied and the text stays
    // empty, which BuildFixture takes as "no such fixture".
    std::ifstream sIn(FixturePath(sName), std::ios::binary);
    std::stringstream sText;
    sText << sIn.rdbuf();
    return sText.str();
}

std::vector<std::string> FixtureFiles(const std::string& sName)
{
    std::vector<std::string> aFiles;
    std::istringstream sIn(FixtureText(sName));
    for (std::string sLine; std::getline(sIn, sLine);)
    {
        // Searching back from position 0 can match only at the start of the line, so an indented
        // mark does not count.
        if (sLine.rfind(kFileMark, 0) == 0)
        {
            // sizeof includes the closing null, hence the minus 1: the mark is 9 characters, and
            // "-- file: a/b.png" gives "a/b.png".
            aFiles.push_back(sLine.substr(sizeof(kFileMark) - 1));
        }
    }
    return aFiles;
}

const std::vector<uint8_t>& FixtureImage()
{
    // A 1 x 1 grey PNG: signature, IHDR, IDAT, IEND.
    static const std::vector<uint8_t> aPng = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00,
        0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81,
        0x4C, 0x17, 0xD7, 0xDF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return aPng;
}

bool BuildFixture(const std::string& sName, const std::string& sPath)
{
    const std::string sText = FixtureText(sName);
    std::error_code sError;
    // Refusing an existing file also protects it from the removal at the end, which would
    // otherwise delete a database this call did not make.
    if (sText.empty() || std::filesystem::exists(sPath, sError))
    {
        return false;
    }
    SQL_RESULT_ENUM eResult = SQL_RESULT_OK;
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK, &eResult);
    bool bBuilt = hSql != nullptr && SQL_bExecuteCommand(hSql, sText.c_str()) == TRUE;
    SQL_vClose(hSql);
    const std::filesystem::path sDirectory = std::filesystem::path(sPath).parent_path();
    for (const std::string& sFile : FixtureFiles(sName))
    {
        if (!bBuilt)
        {
            break;
        }
        const std::filesystem::path sTarget = sDirectory / sFile;
        // The error code is not looked at: a directory that could not be made shows up as a failed
        // stream below.
        std::filesystem::create_directories(sTarget.parent_path(), sError);
        std::ofstream sOut(sTarget, std::ios::binary);
        sOut.write(reinterpret_cast<const char*>(FixtureImage().data()),
                   static_cast<std::streamsize>(FixtureImage().size()));
        bBuilt = static_cast<bool>(sOut);
    }
    if (!bBuilt)
    {
        // Only the database is removed; images already written stay in the directory.
        std::filesystem::remove(sPath, sError);
    }
    return bBuilt;
}

} // namespace ds_kit
