// Shared by the STRING, tag, configuration-manager and content-identifier tests: a private
// temporary directory, whole-file reads and writes, and OSAL files opened on real paths.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <ftw.h>
#include <unistd.h>

#include "osal/osal.h"

namespace cfg_test
{

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
class TempDir
{
  public:
    TempDir()
    {
        char acTemplate[] = "/tmp/kra_cfg_test_XXXXXX";
        const char* pacDir = mkdtemp(acTemplate);
        m_sPath = pacDir != nullptr ? pacDir : "";
    }
    ~TempDir()
    {
        if (!m_sPath.empty())
        {
            nftw(
                m_sPath.c_str(),
                [](const char* pacPath, const struct stat*, int, struct FTW*) { return ::remove(pacPath); },
                16, FTW_DEPTH | FTW_PHYS);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& sPath() const { return m_sPath; }
    std::string sFile(const std::string& sName) const { return m_sPath + "/" + sName; }

  private:
    std::string m_sPath; // the directory
};

// The whole content of a file ("" when it cannot be read).
inline std::string sReadFile(const std::string& sPath)
{
    std::ifstream tIn(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(tIn), std::istreambuf_iterator<char>());
}

// Replaces a file's content.
inline bool bWriteFile(const std::string& sPath, const std::string& sContent)
{
    std::ofstream tOut(sPath, std::ios::binary | std::ios::trunc);
    tOut.write(sContent.data(), static_cast<std::streamsize>(sContent.size()));
    return static_cast<bool>(tOut);
}

inline bool bExists(const std::string& sPath)
{
    return access(sPath.c_str(), F_OK) == 0;
}

// An OSAL file over a path, closed at the end of the scope.
class OsalFile
{
  public:
    OsalFile(const std::string& sPath, const char* pacMode) : m_hFile(OSAL_hFopen(sPath.c_str(), pacMode)) {}
    ~OsalFile()
    {
        if (m_hFile != nullptr)
        {
            OSAL_iFclose(m_hFile);
        }
    }
    OsalFile(const OsalFile&) = delete;
    OsalFile& operator=(const OsalFile&) = delete;
    OSAL_FILE_OBJECT h() const { return m_hFile; }
    // Closes now (to read the file back); TRUE when closed.
    bool bClose()
    {
        const bool bClosed = m_hFile != nullptr && OSAL_iFclose(m_hFile) == 0;
        m_hFile = nullptr;
        return bClosed;
    }

  private:
    OSAL_FILE_OBJECT m_hFile; // the open file, null once closed
};

// The 16-bit checksum of "kra.cfg": 0xFFFF XOR the sum of every byte other than blanks.
inline unsigned uChecksum(const std::string& sTree)
{
    unsigned uSum = 0;
    for (unsigned char ucByte : sTree)
    {
        if (ucByte != ' ' && ucByte != '\r' && ucByte != '\n' && ucByte != '\t' && ucByte != 0)
        {
            uSum = (uSum + ucByte) & 0xFFFF;
        }
    }
    return 0xFFFF ^ uSum;
}

// A tree text with its trailer, as a save writes it.
inline std::string sWithTrailer(const std::string& sTree)
{
    return sTree + "\n<CMChecksum> " + std::to_string(uChecksum(sTree)) + " </CMChecksum>\n";
}

} // namespace cfg_test
