// The fixed-point expression evaluator: postfix order, the save area, argument kinds, and the
// codes of bad expressions and too small work areas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "osal/osal_fixed.h"

namespace
{

using Fixed = OSAL_FIXED_OBJECT_STRUCT;

// Turns the raw integer into the number it stands for: FixedValue times two to the power of minus
// FractionalBits, so {9, 2} gives 9 / 4 = 2.25. The cast to int comes before the minus, so the
// exponent is negative even if the field has an unsigned type.
double dValue(const Fixed& sValue)
{
    return std::ldexp(static_cast<double>(sValue.FixedValue), -static_cast<int>(sValue.FractionalBits));
}

// A work area of a given number of bytes, with a guard behind it that must stay untouched.
class EvaluatorTest : public ::testing::Test
{
  protected:
    static constexpr size_t kGuardBytes = 16;
    static constexpr uint8_t kGuard = 0xA5;

    // Refills the whole buffer, guard included, and remembers the size, so an evaluation starts on
    // 0xA5 bytes and not on what the last one left. TearDown uses the size stored here by the
    // latest call. tBytes may be at most 256, or the area would reach into the guard.
    uint8_t* pun8Area(size_t tBytes)
    {
        m_tBytes = tBytes;
        std::memset(m_aun8Memory, kGuard, sizeof(m_aun8Memory));
        return m_aun8Memory + 1; // deliberately misaligned
    }

    // Checks from the first byte behind the area to the end of the buffer: 16 bytes for an area of
    // 256, 208 for one of 64. A test must have called pun8Area, since the buffer starts as zeros,
    // which do not match the guard.
    void TearDown() override
    {
        for (size_t tByte = 1 + m_tBytes; tByte < sizeof(m_aun8Memory); tByte++)
        {
            ASSERT_EQ(m_aun8Memory[tByte], kGuard) << "work area overrun at " << tByte;
        }
    }

    uint8_t m_aun8Memory[1 + 256 + kGuardBytes] = {};
    size_t m_tBytes = 0;
};

TEST_F(EvaluatorTest, ExamplesAndPostfixOrder)
{
    // Raw value and fraction bits: 3 / 2 = 1.5 and 9 / 4 = 2.25. The fraction bits differ, so the
    // sum has to align the two operands first.
    Fixed s1p5{3, 1};
    Fixed s2p25{9, 2};
    Fixed sThree{3, 0};
    Fixed sTwo{2, 0};
    Fixed sResult{};

    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%%+", &s1p5, &s2p25), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 3.75);

    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%<00*", &sThree), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 9.0);

    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%d^", &sTwo, int32_t{10}), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 1024.0);

    // Postfix: the order of the tokens is the order of evaluation.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "dd+d*", int32_t{2}, int32_t{3}, int32_t{4}),
              OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 20.0);
    // Same arguments, other token order: 3 * 4 is done first and then added to 2, giving 14 where
    // the expression above gives (2 + 3) * 4 = 20.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "ddd*+", int32_t{2}, int32_t{3}, int32_t{4}),
              OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 14.0);
    // Second-from-top op top.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "dd-", int32_t{10}, int32_t{4}), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 6.0);
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "dd/", int32_t{1}, int32_t{4}), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 0.25);
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "ddu", int32_t{1}, int32_t{0}), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, OSAL_FIXED_PI_OVER_2.FixedValue); // atan2(y = 1, x = 0)
}

TEST_F(EvaluatorTest, SaveSlotsAreNumberedFromTheEnd)
{
    Fixed sResult{};
    // Save 7 into slot 0 and 2 into slot 1, then compute slot0 - slot1.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "d<d<01-", int32_t{7}, int32_t{2}),
              OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 5.0);
    // Ten saves fit; the slots keep their values while the stack works below them.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(256), 256, "d<d<d<d<d<d<d<d<d<d<90-", int32_t{0},
                                  int32_t{1}, int32_t{2}, int32_t{3}, int32_t{4}, int32_t{5}, int32_t{6},
                                  int32_t{7}, int32_t{8}, int32_t{9}),
              OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 9.0);
}

TEST_F(EvaluatorTest, UnaryTokens)
{
    struct Case
    {
        char acExpression[3];
        double dArgument;
        double dExpected;
        double dTolerance;
    };
    const Case acCases[] = {
        {"%a", -2.5, 2.5, 0},
        {"%c", 0.5, std::cos(0.5), 1e-7},
        {"%s", 0.5, std::sin(0.5), 1e-7},
        {"%q", 2.25, 1.5, 0},
        {"%e", 0.5, std::asin(0.5), 1e-3},
        {"%f", 0.5, std::acos(0.5), 1e-3},
        {"%t", 0.25, std::atan(0.25), 1e-7},
        {"%r", 90.0, M_PI / 2, 1e-6},
        {"%R", M_PI, 180.0, 1e-4},
    };
    for (const Case& rCase : acCases)
    {
        // Scales by 2^20, so 2.25 becomes 2359296. An int32_t holds arguments of magnitude below
        // 2048 this way; the largest in the table is 90.
        Fixed sArgument{static_cast<int32_t>(std::llround(std::ldexp(rCase.dArgument, 20))), 20};
        Fixed sResult{};
        ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(32), 32, rCase.acExpression, &sArgument),
                  OSAL_SUCCESS)
            << rCase.acExpression;
        EXPECT_NEAR(dValue(sResult), rCase.dExpected, rCase.dTolerance + 1e-6) << rCase.acExpression;
    }
}

TEST_F(EvaluatorTest, BadExpressionsAndAreas)
{
    Fixed sOne{1, 0};
    Fixed sZero{0, 0};
    Fixed sResult{};
    struct Case
    {
        const char* pacName;
        const char* pacExpression;
        size_t tAreaBytes;
        OSAL_RETURN_CODE_ENUM eCode;
    };
    // Every expression here reads at most three number arguments, which are always supplied.
    const Case acCases[] = {
        {"missing operand", "%+", 64, OSAL_ERROR},
        {"unary on empty", "a", 64, OSAL_ERROR},
        {"power on one entry", "%^", 64, OSAL_ERROR},
        {"empty", "", 64, OSAL_ERROR_INVALID_INPUT},
        {"unknown token", "%x", 64, OSAL_ERROR_INVALID_INPUT},
        {"space is no token", "% ", 64, OSAL_ERROR_INVALID_INPUT},
        {"two entries left", "%%", 64, OSAL_ERROR_INVALID_INPUT},
        {"nothing left", "%<", 64, OSAL_ERROR_INVALID_INPUT},
        {"slot not saved", "0", 64, OSAL_ERROR_INVALID_INPUT},
        {"slot 1 not saved", "%<1", 64, OSAL_ERROR_INVALID_INPUT},
        {"area of 7 bytes", "%", 7, OSAL_ERROR_INVALID_INPUT},
        {"push meets the end", "%%", 8, OSAL_ERROR_OUT_OF_MEMORY},
        {"push meets a save", "%<%%", 16, OSAL_ERROR_OUT_OF_MEMORY},
        {"save with empty stack", "<", 64, OSAL_ERROR_OUT_OF_MEMORY},
        {"save into the stack", "%%<", 16, OSAL_ERROR_OUT_OF_MEMORY},
        {"operator error ends it", "%%/", 64, OSAL_ERROR_MATH_DIVIDE_BY_ZERO},
        {"sqrt of a negative", "%<%0-q", 64, OSAL_ERROR_INVALID_INPUT},
    };
    for (const Case& rCase : acCases)
    {
        // The three operands are 1, 0 and 1 in this order, and an expression reads as many as it
        // has % tokens. So %%/ divides 1 by 0, and %<%0-q saves 1, pushes 0, loads the 1 and takes
        // the root of 0 - 1. An entry needs 8 bytes: two pushes fail in 8, and 16 hold one save
        // plus one entry.
        EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(rCase.tAreaBytes), rCase.tAreaBytes,
                                      rCase.pacExpression, &sOne, &sZero, &sOne),
                  rCase.eCode)
            << rCase.pacName;
    }
    // 256 bytes have room for eleven saves of 8 bytes, so the error comes from the number of
    // slots, 0 to 9.
    EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(256), 256, "d<d<d<d<d<d<d<d<d<d<d<", 0, 1, 2, 3, 4, 5, 6,
                                  7, 8, 9, 10),
              OSAL_ERROR_OUT_OF_MEMORY); // an eleventh save
    EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, nullptr), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eFixedEvaluate(nullptr, pun8Area(64), 64, "%", &sOne), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, nullptr, 64, "%", &sOne), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%", static_cast<OSAL_FIXED_OBJECT>(nullptr)),
              OSAL_ERROR_INVALID_INPUT);
    // Powers of 1 cannot overflow, so the exponent itself is what gets refused.
    for (int32_t n32Exponent : {-1, 256})
    {
        EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%d^", &sOne, n32Exponent),
                  OSAL_ERROR_INVALID_INPUT)
            << n32Exponent;
    }
    // The result is left alone on failure.
    sResult = Fixed{42, 3};
    // The error shows up after both tokens have run, when two entries are left. Even that late,
    // nothing may have been written to the result.
    EXPECT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(64), 64, "%%", &sOne, &sOne), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(sResult.FixedValue, 42);
}

TEST_F(EvaluatorTest, GreatCircleStyleFormula)
{
    // d = acos(sin a sin b + cos a cos b cos(l)) with degrees converted on the way in.
    Fixed sLat1{static_cast<int32_t>(std::llround(std::ldexp(48.1, 22))), 22};
    Fixed sLat2{static_cast<int32_t>(std::llround(std::ldexp(52.5, 22))), 22};
    Fixed sDeltaLon{static_cast<int32_t>(std::llround(std::ldexp(13.4 - 11.6, 22))), 22};
    Fixed sResult{};
    // The two latitudes go to slots 0 and 1 in radians; 0s1s* gives the product of the sines,
    // 0c1c* that of the cosines, %rc* multiplies the latter by the cosine of the longitude
    // difference, + joins both and f takes the arc cosine.
    ASSERT_EQ(OSAL_eFixedEvaluate(&sResult, pun8Area(128), 128, "%r<%r<0s1s*0c1c*%rc*+f", &sLat1, &sLat2,
                                  &sDeltaLon),
              OSAL_SUCCESS);
    const double dA = 48.1 * M_PI / 180, dB = 52.5 * M_PI / 180, dL = 1.8 * M_PI / 180;
    const double dExpected =
        std::acos(std::sin(dA) * std::sin(dB) + std::cos(dA) * std::cos(dB) * std::cos(dL));
    // The expected angle is about 0.08 rad, where the arc cosine is steep: a small error in its
    // argument comes out about twelve times larger. Hence the wide tolerance.
    EXPECT_NEAR(dValue(sResult), dExpected, 2e-3);
}

} // namespace
