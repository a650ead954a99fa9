// Fixed-point numbers: renormalisation, construction, arithmetic and its overflows, square root,
// trigonometry against the C library, comparison and the interface table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "osal/osal_file.h"
#include "osal/osal_fixed.h"

namespace
{

using Fixed = OSAL_FIXED_OBJECT_STRUCT;

// These two ends of the raw range serve twice: as operands that push arithmetic into overflow, and
// as the answers that ceil and floor give for a null handle.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// A record stands for FixedValue * 2^-FractionalBits, so {3, 1} gives 1.5. A double has 53 bits of
// mantissa and holds any 32-bit raw value exactly, so the conversion adds no error to the
// comparisons.
double dValue(const Fixed& sValue)
{
    return std::ldexp(static_cast<double>(sValue.FixedValue), -static_cast<int>(sValue.FractionalBits));
}

// Scales by 2^un8Bits and rounds to the nearest step, halves away from zero. The scaled value must
// fit int32_t: 1000 at 20 bits gives 1048576000 and fits, at 22 bits it would not. The rounding
// moves the number, so callers compare results against dValue() of the record and not against the
// double they started with.
Fixed sFromDouble(double dValue, uint8_t un8Bits)
{
    return Fixed{static_cast<int32_t>(std::llround(std::ldexp(dValue, un8Bits))), un8Bits};
}

// An allocated number as a record, freed at once.
Fixed sTake(OSAL_FIXED_OBJECT hFixed)
{
    // EXPECT and not ASSERT, because the fatal form can't be used in a function that returns a
    // value. A null handle therefore marks the test as failed and yields {0, 0} instead of being
    // dereferenced.
    EXPECT_NE(hFixed, nullptr);
    Fixed sValue{};
    if (hFixed != nullptr)
    {
        // The copy has to come before the destroy, as the handle must not be read after it.
        sValue = *hFixed;
        OSAL_vFixedDestroy(hFixed);
    }
    return sValue;
}

// ---------------------------------------------------------------------------------------------
// Construction and renormalisation
// ---------------------------------------------------------------------------------------------

struct CreateCase
{
    int32_t n32Whole;
    int32_t n32Fraction;
    // Number of decimal places in n32Fraction: the fraction is n32Fraction / 10^un8Digits, so 125
    // with 3 digits is 0.125 and 5 with 0 digits is a full 5.
    uint8_t un8Digits;
    int32_t n32Value; // expected raw value
    uint8_t un8Bits;  // expected fractional bits
};

TEST(FixedCreate, WholePartChoosesTheBitsAndTheFractionIsAdded)
{
    // Raw value and bits are both pinned, since neither says anything alone: 1 << 29 is 1.0 at 29
    // bits but 0.5 at 30. In the last row 100 << 24 is the whole part and 0.125 * 2^24 = 1 << 21
    // the fraction. In the row {1, 5, 0} the sum is 6, stored as 6 << 28 with 28 bits.
    const CreateCase acCases[] = {
        {3, 0, 0, 3 << 28, 28},                     // 3.0 keeps 28 bits
        {2, 0, 0, 2 << 29, 29},                     // 2.0 keeps 29
        {1, 0, 0, 1 << 29, 29},                     // 1.0 keeps 29
        {0, 5, 1, 1 << 29, 30},                     // 0.5 keeps 30
        {2, 5, 1, 5 << 28, 29},                     // 2.5
        {-2, 5, 1, -(5 << 28), 29},                 // -2.5: the digits count away from zero
        {0, -25, 2, -(1 << 28), 30},                // -0.25: negative digits for a whole part 0
        {0, 0, 0, 0, 30},                           // zero
        {kMin, 0, 0, kMin, 0},                      // the most negative integer still fits
        {kMax, 0, 0, kMax, 0},                      // as does the largest
        {1, 5, 0, 6 << 28, 28},                     // a fraction of 1 or more is renormalised with the sum
        {0, 1, 200, 0, 30},                         // more digits than 64 bits can scale: nothing left
        {100, 125, 3, (100 << 24) + (1 << 21), 24}, // 100.125
    };
    for (const CreateCase& rCase : acCases)
    {
        const Fixed sValue = sTake(OSAL_hFixedCreate(rCase.n32Whole, rCase.n32Fraction, rCase.un8Digits));
        EXPECT_EQ(sValue.FixedValue, rCase.n32Value) << rCase.n32Whole << " " << rCase.n32Fraction;
        EXPECT_EQ(sValue.FractionalBits, rCase.un8Bits) << rCase.n32Whole << " " << rCase.n32Fraction;
    }
}

TEST(FixedCreate, SumsBeyondThirtyTwoBitsAreRefused)
{
    // With 0 digits the fraction 2 is a whole 2. It counts away from zero, so the sums are
    // 2147483649 and -2147483650, each just outside int32_t even with no fractional bits left to
    // give up.
    EXPECT_EQ(OSAL_hFixedCreate(kMax, 2, 0), nullptr);
    EXPECT_EQ(OSAL_hFixedCreate(kMin, 2, 0), nullptr);
}

TEST(FixedCreate, ValueConstructorsClampOrRefuseBitsAboveThirty)
{
    // Clamping keeps the number and not the raw value: 0x40000000 at 32 bits is 2^30 / 2^32 =
    // 0.25, and after a shift right by 2 it is 2^28 / 2^30 = 0.25.
    Fixed sValue = sTake(OSAL_hFixedCreateFromValue(0x40000000, 32));
    EXPECT_EQ(sValue.FixedValue, 0x10000000);
    EXPECT_EQ(sValue.FractionalBits, 30);
    // Dropping 225 bits leaves -1 and not 0, so a negative value is rounded down, however large
    // the excess.
    sValue = sTake(OSAL_hFixedCreateFromValue(-1, 255));
    EXPECT_EQ(sValue.FixedValue, -1);
    EXPECT_EQ(sValue.FractionalBits, 30);

    Fixed sRecord{};
    // The in-memory constructor refuses 31 bits where the allocating one would clamp them. On
    // success it hands back the caller's own pointer, so there is nothing to free.
    EXPECT_EQ(OSAL_hFixedCreateInMemory(7, 31, &sRecord), nullptr);
    EXPECT_EQ(OSAL_hFixedCreateInMemory(7, 3, nullptr), nullptr);
    ASSERT_EQ(OSAL_hFixedCreateInMemory(7, 3, &sRecord), &sRecord);
    EXPECT_EQ(sRecord.FixedValue, 7);
    EXPECT_EQ(sRecord.FractionalBits, 3);

    Fixed sCopy{};
    EXPECT_EQ(OSAL_hFixedDuplicateInMemory(&sRecord, &sCopy), &sCopy);
    EXPECT_EQ(sCopy.FixedValue, 7);
    // The same wide record goes through both ways of copying: duplicating clamps it to 30 bits as
    // the constructor does, while OSAL_bFixedCopy below takes it over unchanged with its 32 bits.
    Fixed sWide{0x40000000, 32};
    sValue = sTake(OSAL_hFixedDuplicate(&sWide));
    EXPECT_EQ(sValue.FixedValue, 0x10000000);
    EXPECT_EQ(sValue.FractionalBits, 30);
    EXPECT_EQ(OSAL_hFixedDuplicate(nullptr), nullptr);
    EXPECT_EQ(OSAL_hFixedDuplicateInMemory(nullptr, &sCopy), nullptr);
    EXPECT_FALSE(OSAL_bFixedCopy(nullptr, &sCopy));
    EXPECT_TRUE(OSAL_bFixedCopy(&sWide, &sCopy));
    EXPECT_EQ(sCopy.FractionalBits, 32);
}

TEST(FixedCreate, DestroyLeavesRecordsItDidNotAllocate)
{
    Fixed sRecord{5, 1};
    OSAL_vFixedDestroy(&sRecord); // a caller's record: nothing happens (ASan would see a bad free)
    OSAL_vFixedDestroy(nullptr);
    // Destroy gets the handle by value, so hFixed still holds the old address for the second call.
    OSAL_FIXED_OBJECT hFixed = OSAL_hFixedCreateFromValue(1, 0);
    ASSERT_NE(hFixed, nullptr);
    OSAL_vFixedDestroy(hFixed);
    OSAL_vFixedDestroy(hFixed); // a second destroy of the same number is ignored
    // The caller's record must still hold its value after the destroy call made on it above.
    EXPECT_EQ(sRecord.FixedValue, 5);
}

// ---------------------------------------------------------------------------------------------
// Access
// ---------------------------------------------------------------------------------------------

TEST(FixedAccess, GettersCeilFloorAndScaling)
{
    // 5 << 28 at 29 bits is 5 / 2 = 2.5. The pair with opposite signs tells rounding towards an
    // infinity from rounding towards zero, which would give -2 for both ceil and floor of -2.5.
    Fixed sMinus2p5{-(5 << 28), 29};
    Fixed sPlus2p5{5 << 28, 29};
    Fixed sThree{3, 0};
    EXPECT_EQ(OSAL_n32FixedCeil(&sMinus2p5), -2);
    EXPECT_EQ(OSAL_n32FixedFloor(&sMinus2p5), -3);
    EXPECT_EQ(OSAL_n32FixedCeil(&sPlus2p5), 3);
    EXPECT_EQ(OSAL_n32FixedFloor(&sPlus2p5), 2);
    EXPECT_EQ(OSAL_n32FixedCeil(&sThree), 3);
    // Without a number, ceil answers with the lowest integer and floor with the highest. The two
    // getters answer 0, which a real record can also hold, so a caller can't recognise a null
    // handle from that result.
    EXPECT_EQ(OSAL_n32FixedCeil(nullptr), kMin);
    EXPECT_EQ(OSAL_n32FixedFloor(nullptr), kMax);
    EXPECT_EQ(OSAL_n32FixedGetValue(nullptr), 0);
    EXPECT_EQ(OSAL_un8FixedGetNumFractionalBits(nullptr), 0);
    EXPECT_EQ(OSAL_n32FixedGetValue(&sPlus2p5), 5 << 28);
    EXPECT_EQ(OSAL_un8FixedGetNumFractionalBits(&sPlus2p5), 29);

    // Scaling returns the raw value the number would have with the requested bits: 3.0 at 22 bits
    // is 3 << 22, and -2.5 at 1 bit is -5. With 0 bits the half is lost and -2.5 becomes -3,
    // rounded down like floor. A request above 30 bits gives 0.
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sThree, 22), 3 << 22);
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sMinus2p5, 1), -5);
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sMinus2p5, 0), -3);
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sThree, 31), 0);
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(nullptr, 3), 0);
    Fixed sLarge{kMax, 0};
    Fixed sSmall{kMin, 0};
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sLarge, 30), kMax); // saturates instead of wrapping
    EXPECT_EQ(OSAL_n32FixedGetScaledValue(&sSmall, 30), kMin);
}

TEST(FixedAccess, CompareAlignsTheBits)
{
    // Comparing raw values would go wrong in both of the first checks: 1 << 29 at 30 bits and 1 at
    // 1 bit are both 0.5, while 1 at 1 bit and 1 at 0 bits share a raw value but are 0.5 and 1.0.
    Fixed sHalf30{1 << 29, 30};
    Fixed sHalf1{1, 1};
    Fixed sOne{1, 0};
    Fixed sMinusOne{-1, 0};
    EXPECT_EQ(OSAL_n16FixedCompare(&sHalf30, &sHalf1), 0);
    EXPECT_EQ(OSAL_n16FixedCompare(&sHalf1, &sOne), -1);
    EXPECT_EQ(OSAL_n16FixedCompare(&sOne, &sMinusOne), 1);
    // A null handle gives the lowest 16-bit value, distinct from -1, 0 and 1. It is still
    // negative, so a caller that tests only for "less than 0" would take it for a smaller first
    // operand.
    EXPECT_EQ(OSAL_n16FixedCompare(nullptr, &sOne), -32768);
    EXPECT_EQ(OSAL_n16FixedCompare(&sOne, nullptr), -32768);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------------

typedef OSAL_RETURN_CODE_ENUM (*BinaryOperation)(OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT);

// One row of the table below: sA is the left operand and sB the right, which matters for
// subtraction and division.
struct BinaryCase
{
    const char* pacName;
    BinaryOperation pfOperation;
    Fixed sA;
    Fixed sB;
    OSAL_RETURN_CODE_ENUM eCode;
    Fixed sResult; // compared when eCode is OSAL_SUCCESS
};

TEST(FixedArithmetic, ResultsAreRenormalisedAndOverflowsReported)
{
    // Results are pinned as raw value and bits: 3.75 is 15 << 26 at 28 bits, and 1 / 3 is 2^30 / 3
    // = 357913941.33 cut to 0x15555555. The raw 1 << 20 at 20 bits is 1.0, so its square is 1.0
    // too. "min * -1" would be 2^31, one more than the largest integer. In "wide operands" 2^30 /
    // 2^200 is far too small to show in the sum, which stays 1.0.
    const BinaryCase acCases[] = {
        {"1.5 + 2.25", OSAL_eFixedAdd, {3, 1}, {9, 2}, OSAL_SUCCESS, {15 << 26, 28}},
        {"1 - 3", OSAL_eFixedSubtract, {1, 0}, {3, 0}, OSAL_SUCCESS, {-(1 << 30), 29}},
        {"2^20 squared", OSAL_eFixedMultiply, {1 << 20, 20}, {1 << 20, 20}, OSAL_SUCCESS, {1 << 29, 29}},
        {"1 / 3", OSAL_eFixedDivide, {1, 0}, {3, 0}, OSAL_SUCCESS, {0x15555555, 30}},
        {"-7 / 2", OSAL_eFixedDivide, {-7, 0}, {2, 0}, OSAL_SUCCESS, {-(7 << 27), 28}},
        {"x / 0", OSAL_eFixedDivide, {1, 0}, {0, 12}, OSAL_ERROR_MATH_DIVIDE_BY_ZERO, {}},
        {"most negative / -1", OSAL_eFixedDivide, {kMin, 0}, {-1, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"most negative / -1 (bits)",
         OSAL_eFixedDivide,
         {kMin, 0},
         {-1 << 30, 30},
         OSAL_ERROR_MATH_OVERFLOW,
         {}},
        {"large / tiny", OSAL_eFixedDivide, {kMax, 0}, {1, 30}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"max + 1", OSAL_eFixedAdd, {kMax, 0}, {1, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"min - 1", OSAL_eFixedSubtract, {kMin, 0}, {1, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"min + min", OSAL_eFixedAdd, {kMin, 0}, {kMin, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"max * 2", OSAL_eFixedMultiply, {kMax, 0}, {2, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"min * -1", OSAL_eFixedMultiply, {kMin, 0}, {-1, 0}, OSAL_ERROR_MATH_OVERFLOW, {}},
        {"min * 1", OSAL_eFixedMultiply, {kMin, 0}, {1, 0}, OSAL_SUCCESS, {kMin, 0}},
        {"wide operands", OSAL_eFixedAdd, {1 << 30, 200}, {1, 0}, OSAL_SUCCESS, {1 << 29, 29}},
    };
    for (const BinaryCase& rCase : acCases)
    {
        // The operations take non-const handles, so they work on copies and the table stays
        // constant.
        Fixed sA = rCase.sA;
        Fixed sB = rCase.sB;
        // The result starts as a value that no row expects, so an operation that reports success
        // without writing anything fails the checks.
        Fixed sResult{123, 4};
        EXPECT_EQ(rCase.pfOperation(&sA, &sB, &sResult), rCase.eCode) << rCase.pacName;
        if (rCase.eCode == OSAL_SUCCESS)
        {
            EXPECT_EQ(sResult.FixedValue, rCase.sResult.FixedValue) << rCase.pacName;
            EXPECT_EQ(sResult.FractionalBits, rCase.sResult.FractionalBits) << rCase.pacName;
        }
        // These run for the failing rows as well, which fixes the order of the checks: a null
        // handle is reported before a zero divisor or an overflow.
        EXPECT_EQ(rCase.pfOperation(nullptr, &sB, &sResult), OSAL_ERROR_INVALID_HANDLE) << rCase.pacName;
        EXPECT_EQ(rCase.pfOperation(&sA, nullptr, &sResult), OSAL_ERROR_INVALID_HANDLE) << rCase.pacName;
        EXPECT_EQ(rCase.pfOperation(&sA, &sB, nullptr), OSAL_ERROR_INVALID_HANDLE) << rCase.pacName;
    }
}

TEST(FixedArithmetic, TheResultMayBeAnOperand)
{
    // Each operation must have read its operands in full before it stores the result. Writing the
    // new raw value first and then reading the bits of the same record would mix old and new. The
    // square and the division go further and use one record for all three arguments.
    Fixed sA{3, 1};
    Fixed sB{9, 2};
    ASSERT_EQ(OSAL_eFixedAdd(&sA, &sB, &sA), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sA), 3.75);
    ASSERT_EQ(OSAL_eFixedMultiply(&sB, &sB, &sB), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sB), 2.25 * 2.25);
    ASSERT_EQ(OSAL_eFixedDivide(&sA, &sA, &sA), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sA), 1.0);
}

TEST(FixedArithmetic, AbsPowSqrtAndAngleConversions)
{
    Fixed sResult{};
    Fixed sNegative{-(5 << 28), 29};
    ASSERT_EQ(OSAL_eFixedAbs(&sNegative, &sResult), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, 5 << 28);
    EXPECT_EQ(sResult.FractionalBits, 29);
    // The lowest raw value has no positive counterpart in 32 bits, so its absolute value overflows
    // whatever the number of fractional bits.
    Fixed sMin{kMin, 3};
    EXPECT_EQ(OSAL_eFixedAbs(&sMin, &sResult), OSAL_ERROR_MATH_OVERFLOW);

    Fixed sTwo{2, 0};
    // 1024 is compared as a number, leaving the chosen bits open. Exponent 0 is pinned exactly: it
    // gives a plain {1, 0}, not the 1 << 29 at 29 bits that construction would give.
    ASSERT_EQ(OSAL_eFixedPow(&sTwo, 10, &sResult), OSAL_SUCCESS);
    EXPECT_DOUBLE_EQ(dValue(sResult), 1024.0);
    ASSERT_EQ(OSAL_eFixedPow(&sTwo, 0, &sResult), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, 1);
    EXPECT_EQ(sResult.FractionalBits, 0);
    // 2^31 is one above the largest 32-bit integer, so this is the smallest power of 2 that
    // overflows.
    EXPECT_EQ(OSAL_eFixedPow(&sTwo, 31, &sResult), OSAL_ERROR_MATH_OVERFLOW);
    // 0.5^256 is far below the smallest step of 2^-30, so it ends as 0 and still counts as
    // success. Exponent 0x100 is thus not treated like exponent 0, though their low 8 bits agree.
    // For 0x102 the low 8 bits are 2, which gives 0.25; 258 multiplications would have given 0.
    Fixed sHalf{1, 1};
    ASSERT_EQ(OSAL_eFixedPow(&sHalf, 0x100, &sResult), OSAL_SUCCESS); // 256 multiplications
    EXPECT_EQ(sResult.FixedValue, 0);
    ASSERT_EQ(OSAL_eFixedPow(&sHalf, 0x102, &sResult), OSAL_SUCCESS); // only the low 8 bits count
    EXPECT_DOUBLE_EQ(dValue(sResult), 0.25);
    EXPECT_EQ(OSAL_eFixedPow(nullptr, 2, &sResult), OSAL_ERROR_INVALID_HANDLE);

    Fixed sFour{4, 0};
    ASSERT_EQ(OSAL_eFixedSqrt(&sFour, &sResult), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, 2);
    EXPECT_EQ(sResult.FractionalBits, 0);
    Fixed sTwoAt29{2 << 29, 29};
    ASSERT_EQ(OSAL_eFixedSqrt(&sTwoAt29, &sResult), OSAL_SUCCESS);
    EXPECT_NEAR(dValue(sResult), std::sqrt(2.0), 1e-8);
    Fixed sMinusOne{-1, 0};
    EXPECT_EQ(OSAL_eFixedSqrt(&sMinusOne, &sResult), OSAL_ERROR_INVALID_INPUT);
    Fixed sNearTwoAt30{kMax, 30};
    EXPECT_EQ(OSAL_eFixedSqrt(&sNearTwoAt30, &sResult), OSAL_ERROR_MATH_OVERFLOW);
    // The exact root is about 46340.95. With no fractional bits it is cut to 46340 and not rounded
    // up to 46341.
    Fixed sMaxInteger{kMax, 0};
    ASSERT_EQ(OSAL_eFixedSqrt(&sMaxInteger, &sResult), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, 46340);

    Fixed sDegrees{180, 0};
    ASSERT_EQ(OSAL_eFixedDegreesToRadians(&sDegrees, &sResult), OSAL_SUCCESS);
    EXPECT_NEAR(dValue(sResult), M_PI, 1e-6);
    // The record is operand and result at once. The tolerance is wider than above because the
    // factor 180 / pi enlarges an error in the radians about 57 times: 1e-6 becomes 5.7e-5.
    ASSERT_EQ(OSAL_eFixedRadiansToDegrees(&sResult, &sResult), OSAL_SUCCESS);
    EXPECT_NEAR(dValue(sResult), 180.0, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Trigonometry
// ---------------------------------------------------------------------------------------------

TEST(FixedTrigonometry, SineAndCosineFollowTheCLibrary)
{
    // Angles of both signs in every quadrant, and some beyond a full turn, so that the reduction
    // is exercised: 1000 radians are about 159 turns.
    const double adAngles[] = {0.0,  0.1,   -0.1, 0.5,  1.0, M_PI / 2, -M_PI / 2, 2.0,   -2.0,  3.0,
                               M_PI, -M_PI, 4.0,  -4.0, 6.0, 10.0,     -10.0,     100.0, 1000.0};
    for (double dAngle : adAngles)
    {
        for (uint8_t un8Bits : {uint8_t{16}, uint8_t{20}})
        {
            Fixed sAngle = sFromDouble(dAngle, un8Bits);
            Fixed sSin{}, sCos{};
            ASSERT_EQ(OSAL_eFixedSin(&sAngle, &sSin), OSAL_SUCCESS);
            ASSERT_EQ(OSAL_eFixedCos(&sAngle, &sCos), OSAL_SUCCESS);
            // The reference is computed from the angle as stored, so rounding it to 16 or 20 bits
            // does not count as an error of the function.
            const double dExact = dValue(sAngle);
            // The reduction uses the stored pi, so far angles drift by steps of its error.
            const double dTolerance = 1e-7 + std::fabs(dExact) * 4e-8;
            // The tolerance grows with the angle, from 1e-7 at 0 to about 4e-5 at 1000.
            EXPECT_NEAR(dValue(sSin), std::sin(dExact), dTolerance) << dAngle;
            EXPECT_NEAR(dValue(sCos), std::cos(dExact), dTolerance) << dAngle;
        }
    }
    // At this distance the drift allowed above would be some 86 radians, so comparing with the C
    // library would mean nothing. Only success and the range of a sine are checked.
    Fixed sFar{kMax, 0};
    Fixed sResult{};
    ASSERT_EQ(OSAL_eFixedSin(&sFar, &sResult), OSAL_SUCCESS); // no step-by-step loop over 2^31
    EXPECT_LE(std::fabs(dValue(sResult)), 1.0);
    EXPECT_EQ(OSAL_eFixedSin(nullptr, &sResult), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eFixedCos(&sFar, nullptr), OSAL_ERROR_INVALID_HANDLE);
}

TEST(FixedTrigonometry, MinusOneIsGivenWithTwentyNineBits)
{
    // cos(pi) lands on exactly -1.0 only when the rotation does; either way the value fits.
    Fixed sPi = OSAL_FIXED_PI;
    Fixed sResult{};
    ASSERT_EQ(OSAL_eFixedCos(&sPi, &sResult), OSAL_SUCCESS);
    EXPECT_NEAR(dValue(sResult), -1.0, 1e-8);
    if (sResult.FractionalBits == 29)
    {
        EXPECT_EQ(sResult.FixedValue, -(1 << 29));
    }
    else
    {
        EXPECT_EQ(sResult.FractionalBits, 30);
        // This raw value at 30 bits would be -1.0 itself, which is expected with 29 bits. A result
        // at 30 bits must therefore differ from it.
        EXPECT_NE(sResult.FixedValue, -(1 << 30));
    }
}

TEST(FixedTrigonometry, ArcTangentsFollowTheCLibrary)
{
    // The values around 0.68 lie on both sides of the point where the method, and with it the
    // tolerance, changes.
    const double adValues[] = {0.0, 0.01, -0.3, 0.5, 0.67, -0.67, 0.7, 0.8, 0.9, 1.0, -1.0, 2.0, 5.0, -50.0};
    for (double dX : adValues)
    {
        Fixed sX = sFromDouble(dX, 20);
        Fixed sResult{};
        ASSERT_EQ(OSAL_eFixedArcTan(&sX, &sResult), OSAL_SUCCESS) << dX;
        // CORDIC near 0; the rational form and the table (no interpolation, steps of 0.0005) beyond.
        const double dTolerance = std::fabs(dX) < 0.68 ? 1e-7 : 4e-4;
        // The stored value is the reference here too: 0.01 at 20 bits becomes 10486 / 2^20, off by
        // about 2.3e-7, which alone would exceed the 1e-7 allowed near 0.
        EXPECT_NEAR(dValue(sResult), std::atan(dValue(sX)), dTolerance) << dX;
    }
    // Pairs are y first, then x, in the argument order of atan2. They cover all four quadrants,
    // and the last has a ratio of about one millionth.
    const double adPoints[][2] = {{1, 1},    {1, -1},   {-1, -1}, {-1, 1},  {0.3, 2},     {2, 0.3},
                                  {-2, 0.3}, {0.3, -2}, {5, 7},   {-7, -5}, {0.001, 1000}};
    for (const auto& rPoint : adPoints)
    {
        Fixed sY = sFromDouble(rPoint[0], 16);
        Fixed sX = sFromDouble(rPoint[1], 16);
        Fixed sResult{};
        ASSERT_EQ(OSAL_eFixedArcTan2(&sY, &sX, &sResult), OSAL_SUCCESS);
        EXPECT_NEAR(dValue(sResult), std::atan2(dValue(sY), dValue(sX)), 4e-4)
            << rPoint[0] << "," << rPoint[1];
    }
}

TEST(FixedTrigonometry, SpecialPointsAndRefusedInputs)
{
    struct Case
    {
        const char* pacName;
        OSAL_RETURN_CODE_ENUM (*pfOperation)(OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT);
        Fixed sX;
        OSAL_RETURN_CODE_ENUM eCode;
        Fixed sResult; // exact, when eCode is OSAL_SUCCESS
    };
    // The results are exact constants: 0x6487ED80 at 29 bits is about 3.1415927, and 0x3243F6C0 is
    // exactly half of it. The arguments 1.0001 and -1.0001 show that the domain check allows no
    // margin around 1.
    const Case acCases[] = {
        {"acos -1", OSAL_eFixedArcCos, {-1, 0}, OSAL_SUCCESS, {0x6487ED80, 29}},
        {"acos 0", OSAL_eFixedArcCos, {0, 0}, OSAL_SUCCESS, {0x3243F6C0, 29}},
        {"acos 1.0001", OSAL_eFixedArcCos, sFromDouble(1.0001, 28), OSAL_ERROR_INVALID_INPUT, {}},
        {"acos -1.0001", OSAL_eFixedArcCos, sFromDouble(-1.0001, 28), OSAL_ERROR_INVALID_INPUT, {}},
        {"asin 1", OSAL_eFixedArcSin, {1, 0}, OSAL_SUCCESS, {0x3243F6C0, 29}},
        {"asin -1", OSAL_eFixedArcSin, {-1 << 29, 29}, OSAL_SUCCESS, {-0x3243F6C0, 29}},
        {"asin 1.2", OSAL_eFixedArcSin, sFromDouble(1.2, 28), OSAL_ERROR_INVALID_INPUT, {}},
        {"asin -3", OSAL_eFixedArcSin, {-3, 0}, OSAL_ERROR_INVALID_INPUT, {}},
    };
    for (const Case& rCase : acCases)
    {
        Fixed sX = rCase.sX;
        Fixed sResult{};
        EXPECT_EQ(rCase.pfOperation(&sX, &sResult), rCase.eCode) << rCase.pacName;
        if (rCase.eCode == OSAL_SUCCESS)
        {
            EXPECT_EQ(sResult.FixedValue, rCase.sResult.FixedValue) << rCase.pacName;
            EXPECT_EQ(sResult.FractionalBits, rCase.sResult.FractionalBits) << rCase.pacName;
        }
        EXPECT_EQ(rCase.pfOperation(nullptr, &sResult), OSAL_ERROR_INVALID_HANDLE) << rCase.pacName;
    }

    // Points on the axes must return the stored constants bit for bit, where the general points
    // above are allowed an error of 4e-4.
    const struct
    {
        Fixed sY, sX, sResult;
    } acPoints[] = {
        {{0, 0}, {-1, 0}, OSAL_FIXED_PI},
        {{1, 0}, {0, 0}, OSAL_FIXED_PI_OVER_2},
        {{-1, 0}, {0, 0}, OSAL_FIXED_MINUS_PI_OVER_2},
    };
    for (const auto& rPoint : acPoints)
    {
        Fixed sY = rPoint.sY, sX = rPoint.sX, sResult{};
        ASSERT_EQ(OSAL_eFixedArcTan2(&sY, &sX, &sResult), OSAL_SUCCESS);
        EXPECT_EQ(sResult.FixedValue, rPoint.sResult.FixedValue);
        EXPECT_EQ(sResult.FractionalBits, rPoint.sResult.FractionalBits);
    }
    // The C library also gives 0 for atan2(0, 0). The result starts as 0.5, so the check shows
    // that the 0 was really written.
    Fixed sZero{0, 0}, sResult{1, 1};
    ASSERT_EQ(OSAL_eFixedArcTan2(&sZero, &sZero, &sResult), OSAL_SUCCESS);
    EXPECT_EQ(sResult.FixedValue, 0);
    Fixed sMin{kMin, 0}, sOne{1, 0};
    EXPECT_EQ(OSAL_eFixedArcTan2(&sMin, &sOne, &sResult), OSAL_ERROR_MATH_OVERFLOW); // no magnitude
}

TEST(FixedTrigonometry, InverseFunctionsFollowTheCLibrary)
{
    // At 29 bits one step is about 1.9e-9, so the 1e-3 allowed below is for the inverse functions
    // and not for rounding the input.
    for (double dX : {-0.99, -0.7, -0.5, -0.1, 0.1, 0.3, 0.5, 0.7, 0.99, 1.0})
    {
        Fixed sX = sFromDouble(dX, 29);
        Fixed sAcos{}, sAsin{};
        ASSERT_EQ(OSAL_eFixedArcCos(&sX, &sAcos), OSAL_SUCCESS) << dX;
        ASSERT_EQ(OSAL_eFixedArcSin(&sX, &sAsin), OSAL_SUCCESS) << dX;
        EXPECT_NEAR(dValue(sAcos), std::acos(dValue(sX)), 1e-3) << dX;
        EXPECT_NEAR(dValue(sAsin), std::asin(dValue(sX)), 1e-3) << dX;
    }
}

// ---------------------------------------------------------------------------------------------
// File form and printing
// ---------------------------------------------------------------------------------------------

// A temporary file, removed at the end.
class FixedFileTest : public ::testing::Test
{
  protected:
    // mkstemp creates the file and writes its unique name over the X characters, so the path must
    // be a writable array. The descriptor is closed at once because the tests open the file by
    // name. If the assertion fails, the test body is skipped.
    void SetUp() override
    {
        const int iDescriptor = mkstemp(m_acPath);
        ASSERT_GE(iDescriptor, 0);
        close(iDescriptor);
    }
    void TearDown() override { std::remove(m_acPath); }

    // Returns what is on disk, at most 256 bytes, so a longer file would be cut off. Close the
    // writing handle first, or buffered bytes may be absent. A file that can't be opened fails the
    // test and gives an empty vector.
    std::vector<uint8_t> sBytes()
    {
        std::vector<uint8_t> sRead(256);
        FILE* psFile = std::fopen(m_acPath, "rb");
        EXPECT_NE(psFile, nullptr);
        sRead.resize(psFile != nullptr ? std::fread(sRead.data(), 1, sRead.size(), psFile) : 0);
        if (psFile != nullptr)
        {
            std::fclose(psFile);
        }
        return sRead;
    }

    // Replaces the whole content of the file. A failed assertion leaves only this helper, not the
    // test that called it.
    void vWriteRaw(const std::vector<uint8_t>& rBytes)
    {
        FILE* psFile = std::fopen(m_acPath, "wb");
        ASSERT_NE(psFile, nullptr);
        // data() of an empty vector may be null. Opening with "wb" has already cut the file to
        // zero length, so nothing needs to be written.
        if (!rBytes.empty())
        {
            std::fwrite(rBytes.data(), 1, rBytes.size(), psFile);
        }
        std::fclose(psFile);
    }

    // mkstemp needs the six X characters at the very end of the name.
    char m_acPath[32] = "/tmp/kra_fixed_XXXXXX";
};

TEST_F(FixedFileTest, FileFormIsFiveLittleEndianBytes)
{
    Fixed sValue{-2, 3};
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(m_acPath, "wb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL_n32FixedFWrite(&sValue, hFile), 5);
    Fixed sSecond{0x12345678, 30};
    EXPECT_EQ(OSAL_n32FixedFWrite(&sSecond, hFile), 5);
    // The refused writes must leave no bytes behind: the comparison below expects exactly the ten
    // bytes of the two good records.
    EXPECT_EQ(OSAL_n32FixedFWrite(nullptr, hFile), -1);
    EXPECT_EQ(OSAL_n32FixedFWrite(&sValue, nullptr), -1);
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    // -2 is 0xFFFFFFFE in two's complement and is stored lowest byte first, followed by one byte
    // for the fractional bits.
    EXPECT_EQ(sBytes(), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x78, 0x56, 0x34, 0x12, 30}));

    hFile = OSAL_hFopen(m_acPath, "rb");
    ASSERT_NE(hFile, nullptr);
    // Each read moves the file on by one record, so the two come back in the order they were
    // written and the third finds the end.
    Fixed sRead = sTake(OSAL_hFixedFRead(hFile));
    EXPECT_EQ(sRead.FixedValue, -2);
    EXPECT_EQ(sRead.FractionalBits, 3);
    sRead = sTake(OSAL_hFixedFRead(hFile));
    EXPECT_EQ(sRead.FixedValue, 0x12345678);
    EXPECT_EQ(OSAL_hFixedFRead(hFile), nullptr); // nothing left
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    EXPECT_EQ(OSAL_hFixedFRead(nullptr), nullptr);
}

TEST_F(FixedFileTest, ShortFormsAreRefusedAndWideBitsClamped)
{
    // An empty file, one that ends inside the raw value, and one that lacks just the byte for the
    // fractional bits.
    for (size_t tLength : {size_t{0}, size_t{3}, size_t{4}})
    {
        // The parentheses matter: they give tLength copies of 0x11, where braces would be taken as
        // a list of two elements.
        vWriteRaw(std::vector<uint8_t>(tLength, 0x11));
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(m_acPath, "rb");
        ASSERT_NE(hFile, nullptr);
        EXPECT_EQ(OSAL_hFixedFRead(hFile), nullptr) << tLength << " bytes";
        EXPECT_EQ(OSAL_iFclose(hFile), 0);
    }
    // These bytes are 0x40000000 with 32 bits, or 0.25. Reading clamps like the value constructor,
    // so the number survives as 0x10000000 at 30 bits.
    vWriteRaw({0x00, 0x00, 0x00, 0x40, 32});
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(m_acPath, "rb");
    ASSERT_NE(hFile, nullptr);
    const Fixed sRead = sTake(OSAL_hFixedFRead(hFile));
    EXPECT_EQ(sRead.FixedValue, 0x10000000);
    EXPECT_EQ(sRead.FractionalBits, 30);
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
}

TEST_F(FixedFileTest, PrintWritesTheRecordAndCountsItsCharacters)
{
    Fixed sValue{-77, 12};
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(m_acPath, "w");
    ASSERT_NE(hFile, nullptr);
    // The full print comes before the terse one, and the expected text below relies on that order.
    // The two null calls that follow must add nothing to the file.
    const int32_t n32Full = OSAL_n32FixedPrint(&sValue, hFile, FALSE);
    const int32_t n32Terse = OSAL_n32FixedPrint(&sValue, hFile, TRUE);
    EXPECT_EQ(OSAL_n32FixedPrint(nullptr, hFile, FALSE), -1);
    EXPECT_EQ(OSAL_n32FixedPrint(&sValue, nullptr, FALSE), -1);
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    const std::vector<uint8_t> sRead = sBytes();
    const std::string sText(sRead.begin(), sRead.end());
    char acHandle[64];
    // The text of %p depends on the C library and the address on the run, so the expected line is
    // formatted here the same way instead of being written out.
    std::snprintf(acHandle, sizeof(acHandle), "FIXED: hFixed = 0x%p\n", static_cast<void*>(&sValue));
    const std::string sExpected =
        std::string(acHandle) + "\tFixedValue = -77\n\tFractionalBits = 12\n" + std::string(acHandle);
    EXPECT_EQ(sText, sExpected);
    // The two return values together must equal the length of the whole text, so the count
    // includes tabs and line ends.
    EXPECT_EQ(n32Full + n32Terse, static_cast<int32_t>(sExpected.size()));
}

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

TEST(FixedInterface, SlotsAreInTableOrder)
{
// A member's position is its offset divided by the size of a pointer, which holds as long as every
// slot is one pointer wide. The second check ties the slot to its function, since two members of
// the same type could be swapped unnoticed. The macro expands to two statements, so it can't be
// the body of an if without braces.
#define EXPECT_SLOT(field, slot, function)                                                                   \
    EXPECT_EQ(offsetof(OSAL_FIXED_INTERFACE_STRUCT, field) / sizeof(void*), size_t{slot});                   \
    EXPECT_EQ(OSAL_FIXED.field, &function)
    EXPECT_SLOT(hCreate, 0, OSAL_hFixedCreate);
    EXPECT_SLOT(hCreateFromValue, 1, OSAL_hFixedCreateFromValue);
    EXPECT_SLOT(hCreateInMemory, 2, OSAL_hFixedCreateInMemory);
    EXPECT_SLOT(hDuplicate, 3, OSAL_hFixedDuplicate);
    EXPECT_SLOT(hDuplicateInMemory, 4, OSAL_hFixedDuplicateInMemory);
    EXPECT_SLOT(bCopy, 5, OSAL_bFixedCopy);
    EXPECT_SLOT(vDestroy, 6, OSAL_vFixedDestroy);
    EXPECT_SLOT(n32GetValue, 7, OSAL_n32FixedGetValue);
    EXPECT_SLOT(un8GetNumFractionalBits, 8, OSAL_un8FixedGetNumFractionalBits);
    EXPECT_SLOT(n32GetScaledValue, 9, OSAL_n32FixedGetScaledValue);
    EXPECT_SLOT(n32Ceil, 10, OSAL_n32FixedCeil);
    EXPECT_SLOT(n32Floor, 11, OSAL_n32FixedFloor);
    EXPECT_SLOT(eAdd, 12, OSAL_eFixedAdd);
    EXPECT_SLOT(eSubtract, 13, OSAL_eFixedSubtract);
    EXPECT_SLOT(eMultiply, 14, OSAL_eFixedMultiply);
    EXPECT_SLOT(eDivide, 15, OSAL_eFixedDivide);
    EXPECT_SLOT(eDegreesToRadians, 16, OSAL_eFixedDegreesToRadians);
    EXPECT_SLOT(eRadiansToDegrees, 17, OSAL_eFixedRadiansToDegrees);
    EXPECT_SLOT(eSin, 18, OSAL_eFixedSin);
    EXPECT_SLOT(eArcSin, 19, OSAL_eFixedArcSin);
    EXPECT_SLOT(eCos, 20, OSAL_eFixedCos);
    EXPECT_SLOT(eArcCos, 21, OSAL_eFixedArcCos);
    EXPECT_SLOT(eArcTan, 22, OSAL_eFixedArcTan);
    EXPECT_SLOT(eArcTan2, 23, OSAL_eFixedArcTan2);
    EXPECT_SLOT(eAbs, 24, OSAL_eFixedAbs);
    EXPECT_SLOT(eSqrt, 25, OSAL_eFixedSqrt);
    EXPECT_SLOT(ePow, 26, OSAL_eFixedPow);
    EXPECT_SLOT(eEvaluate, 27, OSAL_eFixedEvaluate);
    EXPECT_SLOT(n16Compare, 28, OSAL_n16FixedCompare);
    EXPECT_SLOT(n32FWrite, 29, OSAL_n32FixedFWrite);
    EXPECT_SLOT(hFRead, 30, OSAL_hFixedFRead);
    EXPECT_SLOT(n32Print, 31, OSAL_n32FixedPrint);
#undef EXPECT_SLOT
    // The last slot checked is 31, so the table must be exactly 32 pointers long. A member added
    // at the end changes no offset above and would be noticed only here.
    EXPECT_EQ(sizeof(OSAL_FIXED_INTERFACE_STRUCT), 32 * sizeof(void*));
}

} // namespace
