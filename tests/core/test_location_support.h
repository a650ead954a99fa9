// Shared helpers of the location value object tests: file forms written to and read from real
// OSAL files in a private directory, and fixed-point numbers from doubles.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "osal/osal_file.h"
#include "osal/osal_fixed.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace location_test
{

class FileForms : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_oDir.sPath().empty());
    }

    // The bytes that the writer puts in a fresh file, and its answer.
    std::string sWritten(const std::function<int32_t(OSAL_FILE_OBJECT)>& fnWrite,
                         int32_t* pn32Answer = nullptr)
    {
        const std::string sPath = m_oDir.sFile("form");
        {
            cfg_test::OsalFile oFile(sPath, "wb");
            EXPECT_NE(oFile.h(), nullptr);
            const int32_t n32 = fnWrite(oFile.h());
            if (pn32Answer != nullptr)
            {
                *pn32Answer = n32;
            }
        }
        return cfg_test::sReadFile(sPath);
    }

    // Runs the reader over a file holding exactly the bytes.
    template <typename T> T tRead(const std::string& sBytes, const std::function<T(OSAL_FILE_OBJECT)>& fnRead)
    {
        const std::string sPath = m_oDir.sFile("form");
        EXPECT_TRUE(cfg_test::bWriteFile(sPath, sBytes));
        cfg_test::OsalFile oFile(sPath, "rb");
        EXPECT_NE(oFile.h(), nullptr);
        return fnRead(oFile.h());
    }

    // The text that the printer puts in a fresh file.
    std::string sPrinted(const std::function<int32_t(OSAL_FILE_OBJECT)>& fnPrint,
                         int32_t* pn32Answer = nullptr)
    {
        return sWritten(fnPrint, pn32Answer);
    }

    cfg_test::TempDir m_oDir;
};

// A fixed-point number with 16 fractional bits.
inline OSAL_FIXED_OBJECT_STRUCT sFixed(double dValue)
{
    return {static_cast<int32_t>(std::lround(dValue * 65536.0)), 16};
}

inline double dValue(const OSAL_FIXED_OBJECT_STRUCT* ps)
{
    return ps == nullptr ? NAN : std::ldexp(static_cast<double>(ps->FixedValue), -ps->FractionalBits);
}

inline std::string sBytes(std::initializer_list<int> aiBytes)
{
    std::string s;
    for (int i : aiBytes)
    {
        s.push_back(static_cast<char>(i));
    }
    return s;
}

} // namespace location_test
