// Test helper: a fixture that gives each test a private directory under /tmp, removed afterwards,
// with small helpers to write, read and probe files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "osal/osal_interface.h"

namespace osal_test
{

class TempDirTest : public ::testing::Test
{
  protected:
    explicit TempDirTest(const char* pacPrefix) : m_sPattern(std::string("/tmp/") + pacPrefix + "-XXXXXX") {}

    void SetUp() override
    {
        std::string sTemplate = m_sPattern;
        ASSERT_NE(mkdtemp(sTemplate.data()), nullptr);
        m_sDir = sTemplate;
    }
    void TearDown() override
    {
        // The library directory may point into the folder: forget it before the folder goes.
        OSAL.bFileSystemSetTempPath(nullptr);
        std::error_code sError;
        std::filesystem::remove_all(m_sDir, sError);
        EXPECT_FALSE(sError) << sError.message();
    }
    std::string sPath(const std::string& sName) const { return m_sDir + "/" + sName; }
    static void vWrite(const std::string& sPath, const std::string& sText)
    {
        std::ofstream(sPath, std::ios::binary) << sText;
    }
    static std::string sRead(const std::string& sPath)
    {
        std::ifstream sIn(sPath, std::ios::binary);
        std::stringstream sOut;
        sOut << sIn.rdbuf();
        return sOut.str();
    }
    static bool bExists(const std::string& sPath) { return access(sPath.c_str(), F_OK) == 0; }

    std::string m_sDir; // removed after each test

  private:
    std::string m_sPattern; // mkdtemp template
};

} // namespace osal_test
