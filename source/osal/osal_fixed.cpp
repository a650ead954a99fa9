// Fixed-point numbers: construction, arithmetic with renormalisation, trigonometry (CORDIC, a
// rational approximation and a table), comparison, file form and printing.
#include "osal/osal_fixed.h"

#include <cstring>
#include <limits>

#include "osal/osal_core.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Tables and constants
// ---------------------------------------------------------------------------------------------

namespace
{

// Iterations of every CORDIC run.
constexpr uint32_t CORDIC_ITERATIONS = 32;

// arctan(2^-i) x 2^30, truncated, i = 0..31.
constexpr int32_t CORDIC_ANGLES[CORDIC_ITERATIONS] = {
    843314856, 497837829, 263043836, 133525158, 67021686, 33543515, 16775850, 8388437,
    4194282,   2097149,   1048575,   524287,    262143,   131071,   65535,    32767,
    16383,     8191,      4095,      2047,      1023,     511,      255,      127,
    63,        31,        15,        8,         4,        2,        1,        0,
};

// CORDIC gain 0.60725... with 30 fractional bits: the start vector of a rotation.
constexpr int64_t CORDIC_GAIN = 652032874;

// Entries of the arc-tangent table.
constexpr uint32_t ATAN_TABLE_ENTRIES = 401;

// arctan(0.8 + 0.0005 j) x 2^30, j = 0..400: the arc tangent of ratios above 0.8.
constexpr int32_t ATAN_TABLE[ATAN_TABLE_ENTRIES] = {
    724497570, 724824850, 725151971, 725478932, 725805734, 726132376, 726458859, 726785183, 727111347,
    727437352, 727763198, 728088884, 728414412, 728739781, 729064990, 729390041, 729714933, 730039666,
    730364240, 730688656, 731012913, 731337012, 731660952, 731984734, 732308357, 732631822, 732955128,
    733278277, 733601267, 733924099, 734246773, 734569290, 734891648, 735213848, 735535891, 735857776,
    736179503, 736501072, 736822484, 737143739, 737464836, 737785775, 738106557, 738427182, 738747650,
    739067960, 739388114, 739708110, 740027950, 740347632, 740667158, 740986527, 741305739, 741624794,
    741943693, 742262435, 742581020, 742899449, 743217722, 743535839, 743853799, 744171603, 744489250,
    744806742, 745124078, 745441257, 745758281, 746075149, 746391861, 746708417, 747024818, 747341063,
    747657152, 747973086, 748288864, 748604487, 748919955, 749235268, 749550425, 749865427, 750180274,
    750494966, 750809503, 751123885, 751438113, 751752185, 752066103, 752379866, 752693475, 753006929,
    753320228, 753633373, 753946364, 754259201, 754571883, 754884411, 755196785, 755509005, 755821071,
    756132983, 756444741, 756756345, 757067796, 757379093, 757690236, 758001226, 758312062, 758622745,
    758933274, 759243650, 759553873, 759863943, 760173859, 760483623, 760793233, 761102691, 761411996,
    761721147, 762030146, 762338993, 762647687, 762956228, 763264616, 763572853, 763880937, 764188868,
    764496647, 764804274, 765111749, 765419072, 765726243, 766033262, 766340129, 766646844, 766953407,
    767259819, 767566079, 767872188, 768178145, 768483950, 768789605, 769095108, 769400459, 769705660,
    770010709, 770315607, 770620354, 770924951, 771229396, 771533691, 771837834, 772141828, 772445670,
    772749362, 773052904, 773356295, 773659535, 773962626, 774265566, 774568356, 774870995, 775173485,
    775475825, 775778015, 776080055, 776381945, 776683685, 776985276, 777286717, 777588009, 777889151,
    778190144, 778490987, 778791681, 779092226, 779392621, 779692868, 779992966, 780292914, 780592714,
    780892365, 781191867, 781491220, 781790425, 782089481, 782388388, 782687148, 782985758, 783284221,
    783582535, 783880701, 784178719, 784476588, 784774310, 785071884, 785369310, 785666588, 785963718,
    786260701, 786557536, 786854224, 787150764, 787447156, 787743401, 788039499, 788335450, 788631254,
    788926910, 789222420, 789517782, 789812998, 790108066, 790402988, 790697764, 790992392, 791286874,
    791581210, 791875399, 792169441, 792463338, 792757088, 793050692, 793344149, 793637461, 793930627,
    794223647, 794516521, 794809249, 795101831, 795394268, 795686559, 795978705, 796270705, 796562560,
    796854269, 797145833, 797437252, 797728526, 798019655, 798310638, 798601477, 798892171, 799182720,
    799473124, 799763384, 800053499, 800343470, 800633296, 800922977, 801212514, 801501907, 801791156,
    802080261, 802369221, 802658037, 802946710, 803235238, 803523623, 803811864, 804099961, 804387915,
    804675725, 804963392, 805250915, 805538295, 805825531, 806112625, 806399575, 806686382, 806973046,
    807259567, 807545945, 807832180, 808118273, 808404223, 808690030, 808975694, 809261216, 809546596,
    809831833, 810116928, 810401881, 810686692, 810971360, 811255886, 811540271, 811824513, 812108614,
    812392573, 812676390, 812960066, 813243600, 813526992, 813810243, 814093353, 814376321, 814659148,
    814941834, 815224379, 815506783, 815789046, 816071168, 816353149, 816634989, 816916688, 817198247,
    817479666, 817760944, 818042081, 818323078, 818603935, 818884651, 819165227, 819445663, 819725960,
    820006116, 820286132, 820566008, 820845745, 821125342, 821404799, 821684117, 821963295, 822242334,
    822521233, 822799993, 823078614, 823357095, 823635438, 823913641, 824191706, 824469631, 824747418,
    825025066, 825302575, 825579946, 825857178, 826134271, 826411226, 826688043, 826964722, 827241262,
    827517664, 827793928, 828070053, 828346041, 828621891, 828897603, 829173178, 829448614, 829723913,
    829999075, 830274099, 830548985, 830823734, 831098346, 831372821, 831647158, 831921358, 832195422,
    832469348, 832743137, 833016790, 833290306, 833563685, 833836927, 834110033, 834383003, 834655835,
    834928532, 835201092, 835473516, 835745804, 836017956, 836289972, 836561852, 836833596, 837105204,
    837376676, 837648013, 837919214, 838190279, 838461209, 838732004, 839002663, 839273187, 839543576,
    839813829, 840083948, 840353931, 840623779, 840893493, 841163072, 841432516, 841701825, 841971000,
    842240040, 842508945, 842777717, 843046353, 843314856,
};

// The table is indexed by floor(2000 z) - 1600 for a ratio z above 0.8.
constexpr int64_t ATAN_TABLE_SCALE = 2000;
// A ratio of 0.875 gives 1750 - 1600 = 150, the entry for arctan(0.8 + 0.075). A ratio of exactly
// 1 gives 2000 - 1600 = 400, the last entry, so changing the scale or the first index means
// building the table again.
constexpr int64_t ATAN_TABLE_FIRST = 1600;

// Bounds of the CORDIC arc tangent (0.68) and of the rational approximation (0.8), 30 bits.
constexpr int64_t ATAN_CORDIC_LIMIT = 0x2B851EC0;
constexpr OSAL_FIXED_OBJECT_STRUCT ATAN_RATIONAL_LIMIT = {0x33333340, 30};

// Coefficients of atan(z) = z (105 + 55 z^2) / (105 + 90 z^2 + 9 z^4).
constexpr OSAL_FIXED_OBJECT_STRUCT ATAN_C105 = {105, 0};
// The coefficients have 0 fractional bits, which represents whole numbers exactly; the first
// product or sum they enter is brought to more bits by eRenormalise.
constexpr OSAL_FIXED_OBJECT_STRUCT ATAN_C90 = {90, 0};
constexpr OSAL_FIXED_OBJECT_STRUCT ATAN_C9 = {9, 0};
constexpr OSAL_FIXED_OBJECT_STRUCT ATAN_C55 = {55, 0};

// 2 and -1 as numbers, for the inverse functions.
constexpr OSAL_FIXED_OBJECT_STRUCT FIXED_TWO = {2, 0};
constexpr OSAL_FIXED_OBJECT_STRUCT FIXED_MINUS_ONE = {-1, 0};

// The bits of every CORDIC value.
constexpr uint32_t CORDIC_BITS = 30;
// 1.0 with 30 bits.
constexpr int64_t ONE_30 = int64_t{1} << CORDIC_BITS;

// The integer parts below 2^(i+1) - 1 keep 30 - i fractional bits, for i = 1..29.
constexpr uint32_t RENORM_FIRST_STEP = 1;
// Past this step only whole bits remain: integer parts from 2^30 - 1 upwards keep no fraction at
// all.
constexpr uint32_t RENORM_LAST_STEP = 29;

// Label of every allocated number.
constexpr const char* FIXED_ALLOCATION_NAME = "OSAL_FIXED_OBJECT";

// Bit width of a raw value.
constexpr uint32_t RAW_BITS = 32;
// Bits per byte of the file form.
constexpr uint32_t BYTE_BITS = 8;
// Bytes of the raw value in the file form.
constexpr size_t FILE_VALUE_BYTES = 4;

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

// A record read as an operand: bits above 30 are shifted away so that no shift can reach past
// the 64-bit intermediates.
OSAL_FIXED_OBJECT_STRUCT sOperand(const OSAL_FIXED_OBJECT_STRUCT* psFixed)
{
    // Works on a copy, so the caller's record keeps its original bits. Callers rely on the result
    // having at most 30 fractional bits, which bounds the shifts in n64Aligned and the bit sums in
    // multiplication and division.
    OSAL_FIXED_OBJECT_STRUCT sValue = *psFixed;
    if (sValue.FractionalBits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        const uint32_t un32Excess = sValue.FractionalBits - OSAL_FIXED_MAX_FRACTIONAL_BITS;
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such an excess is answered
        // directly with what a long arithmetic shift ends at. With 70 fractional bits the excess
        // is 40: a raw 5 becomes 0 and a raw -5 becomes -1. An excess of 2 simply turns 1024 into
        // 256.
        sValue.FixedValue =
            (un32Excess >= RAW_BITS) ? (sValue.FixedValue < 0 ? -1 : 0) : (sValue.FixedValue >> un32Excess);
        sValue.FractionalBits = OSAL_FIXED_MAX_FRACTIONAL_BITS;
    }
    return sValue;
}

// Magnitude of a 64-bit value without overflow.
uint64_t un64Magnitude(int64_t n64Value)
{
    // The conversion to unsigned comes before the negation, so the arithmetic wraps modulo 2^64.
    // The smallest int64_t therefore yields 2^63, where a signed negation would overflow.
    return n64Value < 0 ? uint64_t{0} - static_cast<uint64_t>(n64Value) : static_cast<uint64_t>(n64Value);
}

// The fractional bits a value with this integer magnitude keeps.
uint8_t un8BitsForMagnitude(uint64_t un64Magnitude)
{
    // Only an integer part of 0 leaves room for all 30 bits. Callers that pass a floored integer
    // part get 1 for -0.5, because its floor is -1, so negative fractions end up with 29 bits.
    if (un64Magnitude == 0)
    {
        return OSAL_FIXED_MAX_FRACTIONAL_BITS;
    }
    for (uint32_t un32Step = RENORM_FIRST_STEP; un32Step <= RENORM_LAST_STEP; un32Step++)
    {
        // The bound is one below the power of two, so that the integer part plus any fraction
        // still fits 31 bits after scaling. A magnitude of 2 passes 2 < 3 in step 1 and keeps 29
        // bits; 3 fails there, passes 3 < 7 in step 2 and keeps 28.
        if (un64Magnitude < (uint64_t{1} << (un32Step + 1)) - 1)
        {
            return static_cast<uint8_t>(OSAL_FIXED_MAX_FRACTIONAL_BITS - un32Step);
        }
    }
    return 0;
}

// Brings a 64-bit intermediate with un32Bits fractional bits (at most 62) to the most
// fractional bits its integer part leaves. OSAL_ERROR_MATH_OVERFLOW when even 0 bits do not fit.
OSAL_RETURN_CODE_ENUM eRenormalise(int64_t n64Value, uint32_t un32Bits, OSAL_FIXED_OBJECT_STRUCT* psResult)
{
    // The right shift floors, also for negative values, and the integer part alone decides the
    // precision. Raw 3 with 1 bit is 1.5: its integer part 1 selects 29 bits, and the raw value
    // becomes 3 x 2^28 = 805306368.
    const uint8_t un8Bits = un8BitsForMagnitude(un64Magnitude(n64Value >> un32Bits));
    // Scaling up cannot overflow, since the chosen bits keep the product within 32 bits whenever
    // any scaling happens. Scaling down drops the low bits towards negative infinity, so a
    // negative result that is not exact ends slightly lower rather than nearer zero.
    const int64_t n64Shifted = (un8Bits >= un32Bits) ? n64Value * (int64_t{1} << (un8Bits - un32Bits))
                                                     : n64Value >> (un32Bits - un8Bits);
    // With at least one fractional bit chosen the value fits by construction, so this catches
    // whole parts beyond int32_t. For instance 50000 x 50000 = 2500000000 exceeds 2147483647. The
    // result record is written only after this check, so it keeps its old contents on overflow.
    if (n64Shifted < std::numeric_limits<int32_t>::min() || n64Shifted > std::numeric_limits<int32_t>::max())
    {
        return OSAL_ERROR_MATH_OVERFLOW;
    }
    psResult->FixedValue = static_cast<int32_t>(n64Shifted);
    psResult->FractionalBits = un8Bits;
    return OSAL_SUCCESS;
}

// The raw value of an operand expressed with un32Bits (>= its own bits, at most 30) in 64 bits.
int64_t n64Aligned(const OSAL_FIXED_OBJECT_STRUCT& sValue, uint32_t un32Bits)
{
    // The product has a magnitude of at most 2^31 x 2^30 = 2^61, which leaves room to add or
    // subtract two aligned values. If un32Bits were smaller than the operand's own bits, the
    // unsigned subtraction would wrap and the shift would be invalid.
    return static_cast<int64_t>(sValue.FixedValue) * (int64_t{1} << (un32Bits - sValue.FractionalBits));
}

// -1, 0 or 1 for two operands.
int16_t n16CompareValues(const OSAL_FIXED_OBJECT_STRUCT& sA, const OSAL_FIXED_OBJECT_STRUCT& sB)
{
    // Both raw values are brought to the finer of the two scales, so no bit is lost and equal
    // numbers in different forms compare equal: {3, 1} and {6, 2} are both 1.5 and both become 6.
    const uint32_t un32Bits = sA.FractionalBits > sB.FractionalBits ? sA.FractionalBits : sB.FractionalBits;
    const int64_t n64A = n64Aligned(sA, un32Bits);
    const int64_t n64B = n64Aligned(sB, un32Bits);
    // Comparing instead of subtracting avoids narrowing a wide 64-bit difference to 16 bits, which
    // could lose its sign.
    return static_cast<int16_t>((n64A > n64B) - (n64A < n64B));
}

// The value of an operand with 30 fractional bits, in 64 bits.
int64_t n64To30(const OSAL_FIXED_OBJECT_STRUCT& sValue)
{
    // The result can lie far outside int32_t, since a whole number near 2^31 becomes almost 2^61
    // here. Callers must keep it in 64 bits until it has been reduced or range-checked.
    return n64Aligned(sValue, CORDIC_BITS);
}

// Allocates a number and registers it, so that destroying anything else does nothing.
OSAL_FIXED_OBJECT hAllocate(int32_t n32Value, uint8_t un8Bits)
{
    auto* psFixed = static_cast<OSAL_FIXED_OBJECT_STRUCT*>(
        OSAL_pvCoreAllocate(FIXED_ALLOCATION_NAME, sizeof(OSAL_FIXED_OBJECT_STRUCT), TRUE));
    if (psFixed == nullptr)
    {
        return nullptr;
    }
    // OSAL_vFixedDestroy frees only what the live set contains, so a record that could not be
    // registered would leak if it were handed out. It is freed here and the caller sees the same
    // nullptr as for a failed allocation.
    if (OSAL_bLiveInsert(psFixed) == FALSE)
    {
        OSAL_vCoreFree(psFixed);
        return nullptr;
    }
    psFixed->FixedValue = n32Value;
    psFixed->FractionalBits = un8Bits;
    return psFixed;
}

// a + b or a - b.
OSAL_RETURN_CODE_ENUM eAddOrSubtract(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB, OSAL_FIXED_OBJECT hResult,
                                     bool bSubtract)
{
    if (hA == nullptr || hB == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Both operands are copied before anything is written, so hResult may be the same record as hA
    // or hB. The trigonometric code below uses this to update its intermediates in place.
    const OSAL_FIXED_OBJECT_STRUCT sA = sOperand(hA);
    const OSAL_FIXED_OBJECT_STRUCT sB = sOperand(hB);
    const uint32_t un32Bits = sA.FractionalBits > sB.FractionalBits ? sA.FractionalBits : sB.FractionalBits;
    const int64_t n64A = n64Aligned(sA, un32Bits);
    const int64_t n64B = n64Aligned(sB, un32Bits);
    // Two aligned values of at most 2^61 give a sum or difference of at most 2^62, so the 64-bit
    // step cannot overflow. For 1.5 + 0.25, {3, 1} and {1, 2} align to 6 and 1 with 2 bits; the
    // sum 7 has integer part 1 and is stored as 7 x 2^27 with 29 bits.
    return eRenormalise(bSubtract ? n64A - n64B : n64A + n64B, un32Bits, hResult);
}

// One CORDIC rotation of (gain, 0) by an angle of -pi/2..pi/2 with 30 bits.
void vCordicRotate(int64_t n64Angle, int64_t* pn64Cos, int64_t* pn64Sin)
{
    // Each step stretches the vector a little, and starting from the gain instead of 1 cancels the
    // stretch of all the steps together. The final vector then has length 1 and its coordinates
    // are the cosine and sine. The gain belongs to the number of iterations.
    int64_t n64X = CORDIC_GAIN;
    int64_t n64Y = 0;
    int64_t n64Z = n64Angle;
    for (uint32_t un32I = 0; un32I < CORDIC_ITERATIONS; un32I++)
    {
        // Both shifted terms are taken from the old coordinates before either is changed. Using
        // the updated x for the new y would no longer be a rotation.
        const int64_t n64Dx = n64Y >> un32I;
        const int64_t n64Dy = n64X >> un32I;
        // The sign of the angle still to be turned picks the direction, so the remainder is driven
        // towards zero. The table's angles add up to about 1.74, which is why an input within pi/2
        // can be reached and a larger one must be reduced first.
        if (n64Z >= 0)
        {
            n64X -= n64Dx;
            n64Y += n64Dy;
            n64Z -= CORDIC_ANGLES[un32I];
        }
        else
        {
            n64X += n64Dx;
            n64Y -= n64Dy;
            n64Z += CORDIC_ANGLES[un32I];
        }
    }
    *pn64Cos = n64X;
    *pn64Sin = n64Y;
}

// Sine or cosine: reduces the angle by steps of pi into -pi/2..pi/2, rotates, and negates the
// result for an odd number of steps.
OSAL_RETURN_CODE_ENUM eSinOrCos(OSAL_FIXED_OBJECT hAngle, OSAL_FIXED_OBJECT hResult, bool bSine)
{
    if (hAngle == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Pi with 30 fractional bits is about 3.37 x 10^9 and does not fit int32_t, so the whole
    // reduction runs in 64 bits.
    const int64_t n64Pi = n64To30(OSAL_FIXED_PI);
    const int64_t n64HalfPi = n64To30(OSAL_FIXED_PI_OVER_2);
    int64_t n64Angle = n64To30(sOperand(hAngle));
    // The steps are counted in one division rather than one by one: a large angle would spin.
    uint64_t un64Steps = 0;
    if (n64Angle > n64Pi)
    {
        // This is the excess over pi divided by pi and rounded up, the smallest count that brings
        // the angle down to pi or less. For 3.5 pi the excess is 2.5 pi, the count is 3 and the
        // angle becomes 0.5 pi.
        const int64_t n64Count = (n64Angle - n64Pi + n64Pi - 1) / n64Pi;
        n64Angle -= n64Count * n64Pi;
        un64Steps += static_cast<uint64_t>(n64Count);
    }
    else if (n64Angle < -n64Pi)
    {
        // The mirror case: the distance below -pi is made positive first, so the same rounding up
        // applies to a positive dividend. Afterwards the angle is at least -pi and below 0.
        const int64_t n64Count = (-n64Pi - n64Angle + n64Pi - 1) / n64Pi;
        n64Angle += n64Count * n64Pi;
        un64Steps += static_cast<uint64_t>(n64Count);
    }
    // The angle is now within -pi..pi, so one more step is enough to reach the range the rotation
    // can handle. It counts towards the same parity as the earlier steps.
    if (n64Angle > n64HalfPi)
    {
        n64Angle -= n64Pi;
        un64Steps++;
    }
    else if (n64Angle < -n64HalfPi)
    {
        n64Angle += n64Pi;
        un64Steps++;
    }
    int64_t n64Cos = 0;
    int64_t n64Sin = 0;
    vCordicRotate(n64Angle, &n64Cos, &n64Sin);
    int64_t n64Value = bSine ? n64Sin : n64Cos;
    // Moving an angle by pi changes the sign of both its sine and its cosine, so only the parity
    // of the count matters. In the 3.5 pi example, three steps leave 0.5 pi with sine 1, and the
    // odd count turns it into -1.
    if ((un64Steps & 1u) != 0)
    {
        n64Value = -n64Value;
    }
    // Exactly -1 is stored as -2^29 with 29 bits, the form un8BitsForMagnitude selects for an
    // integer part of magnitude 1. Other results keep the 30 bits in which they were computed.
    if (n64Value == -ONE_30)
    {
        hResult->FixedValue = static_cast<int32_t>(-(ONE_30 >> 1));
        hResult->FractionalBits = CORDIC_BITS - 1;
    }
    else
    {
        hResult->FixedValue = static_cast<int32_t>(n64Value);
        hResult->FractionalBits = CORDIC_BITS;
    }
    return OSAL_SUCCESS;
}

// atan(z) for 0 < z <= 1: the rational approximation up to 0.8, the table above.
OSAL_RETURN_CODE_ENUM eAtanOfRatio(const OSAL_FIXED_OBJECT_STRUCT& sZ, OSAL_FIXED_OBJECT_STRUCT* psResult)
{
    // The ratio is compared as a number, not as a raw value, because the division that produced it
    // may have left it with 29 or 30 bits. The caller guarantees a ratio of at most 1 by dividing
    // the smaller magnitude by the larger.
    if (n16CompareValues(sZ, ATAN_RATIONAL_LIMIT) <= 0)
    {
        OSAL_FIXED_OBJECT_STRUCT sZ2 = {}, sZ4 = {}, sTerm = {}, sNumerator = {}, sDenominator = {},
                                 sZCopy = sZ;
        // The public arithmetic takes non-const handles, so the constants and the input are copied
        // into local records that can be passed to it.
        OSAL_FIXED_OBJECT_STRUCT sC105 = ATAN_C105, sC90 = ATAN_C90, sC9 = ATAN_C9, sC55 = ATAN_C55;
        // Each operation runs only if the one before succeeded, so the first error code is what
        // the caller receives. For z = 0.5 the squares are 0.25 and 0.0625, the numerator 0.5 x
        // 118.75 = 59.375 and the denominator 105 + 22.5 + 0.5625 = 128.0625. The quotient is
        // about 0.46364, against a true 0.46365.
        OSAL_RETURN_CODE_ENUM eResult = OSAL_eFixedMultiply(&sZCopy, &sZCopy, &sZ2);
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedMultiply(&sZ2, &sZ2, &sZ4);
        }
        // Numerator z (105 + 55 z^2).
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedMultiply(&sC55, &sZ2, &sTerm);
        }
        if (eResult == OSAL_SUCCESS)
        {
            // sTerm is shared by three products, so each must be added to its sum before the next
            // multiplication overwrites it.
            eResult = OSAL_eFixedAdd(&sC105, &sTerm, &sNumerator);
        }
        if (eResult == OSAL_SUCCESS)
        {
            // The numerator is operand and result at once, which works because OSAL_eFixedMultiply
            // copies its operands first.
            eResult = OSAL_eFixedMultiply(&sZCopy, &sNumerator, &sNumerator);
        }
        // Denominator 105 + 90 z^2 + 9 z^4.
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedMultiply(&sC90, &sZ2, &sTerm);
        }
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedAdd(&sC105, &sTerm, &sDenominator);
        }
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedMultiply(&sC9, &sZ4, &sTerm);
        }
        if (eResult == OSAL_SUCCESS)
        {
            eResult = OSAL_eFixedAdd(&sDenominator, &sTerm, &sDenominator);
        }
        if (eResult == OSAL_SUCCESS)
        {
            // The denominator is at least 105, so the division cannot meet a zero divisor.
            eResult = OSAL_eFixedDivide(&sNumerator, &sDenominator, psResult);
        }
        return eResult;
    }
    // The multiplication comes before the shift so that the fraction of the ratio survives into
    // the index. The index is rounded down without interpolation, so the answer belongs to a ratio
    // up to 0.0005 below the real one.
    int64_t n64Index =
        ((static_cast<int64_t>(sZ.FixedValue) * ATAN_TABLE_SCALE) >> sZ.FractionalBits) - ATAN_TABLE_FIRST;
    // The ratio is at most 1, but the index is checked before it addresses the table.
    if (n64Index < 0)
    {
        n64Index = 0;
    }
    if (n64Index >= static_cast<int64_t>(ATAN_TABLE_ENTRIES))
    {
        n64Index = ATAN_TABLE_ENTRIES - 1;
    }
    psResult->FixedValue = ATAN_TABLE[n64Index];
    psResult->FractionalBits = CORDIC_BITS;
    return OSAL_SUCCESS;
}

// 2 atan(q), the last step of both inverse functions.
OSAL_RETURN_CODE_ENUM eTwiceAtan(OSAL_FIXED_OBJECT_STRUCT* psQ, OSAL_FIXED_OBJECT hResult)
{
    // Both half-angle formulas give a tangent of half the wanted angle. The result goes through a
    // local record, so hResult is not touched if the arc tangent fails.
    OSAL_FIXED_OBJECT_STRUCT sAngle = {};
    OSAL_FIXED_OBJECT_STRUCT sTwo = FIXED_TWO;
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eFixedArcTan(psQ, &sAngle);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedMultiply(&sTwo, &sAngle, hResult);
    }
    return eResult;
}

// sqrt(1 - x^2).
OSAL_RETURN_CODE_ENUM eCosineOfSine(OSAL_FIXED_OBJECT_STRUCT* psX, OSAL_FIXED_OBJECT_STRUCT* psRoot)
{
    // The magnitude of x must be at most 1, which both callers check; otherwise the difference is
    // negative and OSAL_eFixedSqrt returns OSAL_ERROR_INVALID_INPUT. For x = 0.6 the steps give
    // 0.36, 0.64 and 0.8. The subtraction overwrites its own operand, which eAddOrSubtract allows.
    OSAL_FIXED_OBJECT_STRUCT sSquare = {};
    OSAL_FIXED_OBJECT_STRUCT sOne = OSAL_FIXED_ONE;
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eFixedMultiply(psX, psX, &sSquare);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedSubtract(&sOne, &sSquare, &sSquare);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedSqrt(&sSquare, psRoot);
    }
    return eResult;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and access
// ---------------------------------------------------------------------------------------------

OSAL_FIXED_OBJECT OSAL_hFixedCreate(int32_t n32Whole, int32_t n32Fraction, uint8_t un8NumDigits)
{
    // Largest power of ten that fits 64 bits; beyond it every int32 fraction converts to 0 bits.
    constexpr uint8_t MAX_DIGITS = 19;
    constexpr uint64_t DECIMAL_BASE = 10;
    // The whole part alone sets the precision. Creating 3.25 from (3, 25, 2) takes 28 bits, turns
    // the fraction into 25 x 2^28 / 100 = 67108864 and adds it to 3 x 2^28, giving 872415232.
    const uint8_t un8Bits = un8BitsForMagnitude(un64Magnitude(n32Whole));
    uint64_t un64Fraction = 0;
    if (un8NumDigits <= MAX_DIGITS)
    {
        uint64_t un64Divisor = 1;
        for (uint8_t un8Digit = 0; un8Digit < un8NumDigits; un8Digit++)
        {
            un64Divisor *= DECIMAL_BASE;
        }
        // A fraction magnitude of at most 2^31 shifted by at most 30 bits fits 64 bits, and
        // shifting before dividing keeps the precision. The digit count supplies leading zeros: 5
        // with two digits means 0.05. The remainder is cut off, so the fraction is rounded towards
        // zero.
        un64Fraction = (un64Magnitude(n32Fraction) << un8Bits) / un64Divisor;
    }
    const int64_t n64Whole = static_cast<int64_t>(n32Whole) * (int64_t{1} << un8Bits);
    // The sign of the fraction counts only when the whole part is 0, since an integer zero cannot
    // carry a sign. So (-2, 5, 1) and (-2, -5, 1) both give -2.5, (0, -5, 1) gives -0.5 and (2,
    // -5, 1) gives 2.5.
    const bool bNegative = (n32Whole < 0) || (n32Whole == 0 && n32Fraction < 0);
    const int64_t n64Value = bNegative ? n64Whole - static_cast<int64_t>(un64Fraction)
                                       : n64Whole + static_cast<int64_t>(un64Fraction);
    // The narrowed raw value counts only if the following range check holds; otherwise
    // eRenormalise replaces it or the call returns nullptr. With (1, 50, 1) the sum is 6, too
    // large for 29 bits, so it is stored again with 28.
    OSAL_FIXED_OBJECT_STRUCT sValue = {static_cast<int32_t>(n64Value), un8Bits};
    if (n64Value < std::numeric_limits<int32_t>::min() || n64Value > std::numeric_limits<int32_t>::max())
    {
        // A fraction of 1 or more pushed the sum past the whole part's bits.
        if (eRenormalise(n64Value, un8Bits, &sValue) != OSAL_SUCCESS)
        {
            return nullptr;
        }
    }
    return hAllocate(sValue.FixedValue, sValue.FractionalBits);
}

// Fractional bits above 30 are accepted and reduced with a matching shift of the raw value, so
// {1024, 32} is stored as {256, 30}. The caller owns the returned number and releases it with
// OSAL_vFixedDestroy; nullptr means the allocation or registration failed.
OSAL_FIXED_OBJECT OSAL_hFixedCreateFromValue(int32_t n32Value, uint8_t un8FractionalBits)
{
    const OSAL_FIXED_OBJECT_STRUCT sRecord = {n32Value, un8FractionalBits};
    const OSAL_FIXED_OBJECT_STRUCT sValue = sOperand(&sRecord);
    return hAllocate(sValue.FixedValue, sValue.FractionalBits);
}

// The record stays in the caller's storage and is not registered, so OSAL_vFixedDestroy does not
// free it. Fractional bits above 30 are refused here, where OSAL_hFixedCreateFromValue would
// reduce them.
OSAL_FIXED_OBJECT OSAL_hFixedCreateInMemory(int32_t n32Value, uint8_t un8FractionalBits,
                                            OSAL_FIXED_OBJECT_STRUCT* psMemory)
{
    if (psMemory == nullptr || un8FractionalBits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        return nullptr;
    }
    psMemory->FixedValue = n32Value;
    psMemory->FractionalBits = un8FractionalBits;
    return psMemory;
}

// The copy is a separate allocation with its own lifetime and must be destroyed separately.
// Because it goes through OSAL_hFixedCreateFromValue, a source with more than 30 fractional bits
// yields a copy with 30.
OSAL_FIXED_OBJECT OSAL_hFixedDuplicate(OSAL_FIXED_OBJECT hFixed)
{
    if (hFixed == nullptr)
    {
        return nullptr;
    }
    return OSAL_hFixedCreateFromValue(hFixed->FixedValue, hFixed->FractionalBits);
}

// The record is copied exactly, with no reduction of its fractional bits. memmove keeps the call
// well defined when source and target are the same or overlap.
OSAL_FIXED_OBJECT OSAL_hFixedDuplicateInMemory(OSAL_FIXED_OBJECT hFixed, OSAL_FIXED_OBJECT_STRUCT* psMemory)
{
    if (hFixed == nullptr || psMemory == nullptr)
    {
        return nullptr;
    }
    std::memmove(psMemory, hFixed, sizeof(OSAL_FIXED_OBJECT_STRUCT));
    return psMemory;
}

// Both handles must already refer to records, since nothing is allocated. The fields are taken
// over unchanged, and on a null handle the destination is left alone.
BOOLEAN OSAL_bFixedCopy(OSAL_FIXED_OBJECT hSource, OSAL_FIXED_OBJECT hDestination)
{
    if (hSource == nullptr || hDestination == nullptr)
    {
        return FALSE;
    }
    hDestination->FixedValue = hSource->FixedValue;
    hDestination->FractionalBits = hSource->FractionalBits;
    return TRUE;
}

void OSAL_vFixedDestroy(OSAL_FIXED_OBJECT hFixed)
{
    // Only numbers this module allocated are freed; a caller's record or a stale handle is left.
    if (hFixed != nullptr && OSAL_bLiveErase(hFixed) == TRUE)
    {
        // The number has left the live set before its memory is released, so a second destroy of
        // the same handle finds no entry and frees nothing, as long as the address has not been
        // given to a new number.
        OSAL_vCoreFree(hFixed);
    }
}

// The raw value means nothing without its fractional bits; OSAL_n32FixedGetScaledValue gives it at
// a chosen scale. A null handle returns 0, the same as a number that is zero.
int32_t OSAL_n32FixedGetValue(OSAL_FIXED_OBJECT hFixed)
{
    return hFixed == nullptr ? 0 : hFixed->FixedValue;
}

uint8_t OSAL_un8FixedGetNumFractionalBits(OSAL_FIXED_OBJECT hFixed)
{
    return hFixed == nullptr ? 0 : hFixed->FractionalBits;
}

// Converts to un8Bits fractional bits, rounding down when bits are dropped. For 2.5, stored as {5,
// 1}, a request for 3 bits gives 20 and one for 0 bits gives 2, while -2.5 with 0 bits gives -3. A
// null handle or more than 30 bits returns 0.
int32_t OSAL_n32FixedGetScaledValue(OSAL_FIXED_OBJECT hFixed, uint8_t un8Bits)
{
    if (hFixed == nullptr || un8Bits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        return 0;
    }
    const OSAL_FIXED_OBJECT_STRUCT sValue = sOperand(hFixed);
    if (un8Bits <= sValue.FractionalBits)
    {
        return sValue.FixedValue >> (sValue.FractionalBits - un8Bits);
    }
    const int64_t n64Scaled = n64Aligned(sValue, un8Bits);
    // Asking for more bits can push a value beyond int32_t, so it is clamped rather than reported:
    // 4.0 with 30 bits would be 2^32 and returns the largest int32_t.
    if (n64Scaled > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (n64Scaled < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(n64Scaled);
}

// Adds one to the floor when any fraction bit is set. For -2.5, stored as {-5, 1}, the floor is
// -3, the lowest bit is set and the result is -2. The smallest int32_t returned for a null handle
// is also a possible result for a number without fractional bits.
int32_t OSAL_n32FixedCeil(OSAL_FIXED_OBJECT hFixed)
{
    if (hFixed == nullptr)
    {
        return std::numeric_limits<int32_t>::min();
    }
    const OSAL_FIXED_OBJECT_STRUCT sValue = sOperand(hFixed);
    const int32_t n32Floor = sValue.FixedValue >> sValue.FractionalBits;
    // With 0 fractional bits the mask is 0, so a whole number is returned as it is and the
    // increment cannot overflow at the largest int32_t.
    const uint32_t un32FractionMask = (uint32_t{1} << sValue.FractionalBits) - 1;
    // With at least one fractional bit the floor is at most 2^30 - 1, so the increment fits.
    return ((static_cast<uint32_t>(sValue.FixedValue) & un32FractionMask) != 0) ? n32Floor + 1 : n32Floor;
}

// The arithmetic shift rounds towards negative infinity, so -2.5 gives -3. A null handle returns
// the largest int32_t, the opposite extreme to the one OSAL_n32FixedCeil uses.
int32_t OSAL_n32FixedFloor(OSAL_FIXED_OBJECT hFixed)
{
    if (hFixed == nullptr)
    {
        return std::numeric_limits<int32_t>::max();
    }
    const OSAL_FIXED_OBJECT_STRUCT sValue = sOperand(hFixed);
    return sValue.FixedValue >> sValue.FractionalBits;
}

int16_t OSAL_n16FixedCompare(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB)
{
    if (hA == nullptr || hB == nullptr)
    {
        // This lies outside the -1, 0 and 1 of a real comparison. A caller that looks only at the
        // sign would take it for "less", so it has to be tested first.
        return std::numeric_limits<int16_t>::min();
    }
    return n16CompareValues(sOperand(hA), sOperand(hB));
}

// ---------------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eFixedAdd(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB, OSAL_FIXED_OBJECT hResult)
{
    return eAddOrSubtract(hA, hB, hResult, false);
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedSubtract(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                          OSAL_FIXED_OBJECT hResult)
{
    return eAddOrSubtract(hA, hB, hResult, true);
}

// Raw values are multiplied and their fractional bits added: 1.5 x 2 is {3, 1} x {2, 0} = 6 with 1
// bit, which is stored as 3 x 2^28 with 28 bits. The product is at most 2^62 and carries at most
// 60 fractional bits, both within what eRenormalise accepts. hResult may be one of the operands.
OSAL_RETURN_CODE_ENUM OSAL_eFixedMultiply(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                          OSAL_FIXED_OBJECT hResult)
{
    if (hA == nullptr || hB == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_FIXED_OBJECT_STRUCT sA = sOperand(hA);
    const OSAL_FIXED_OBJECT_STRUCT sB = sOperand(hB);
    const int64_t n64Product = static_cast<int64_t>(sA.FixedValue) * sB.FixedValue;
    return eRenormalise(n64Product, uint32_t{sA.FractionalBits} + sB.FractionalBits, hResult);
}

// The dividend is widened before dividing, so the quotient keeps its fraction. For 1 / 4 the
// dividend becomes 2^29 with 29 bits, then 2^61; the quotient 2^59 has 61 bits and is stored as
// 2^28 with 30 bits, which is 0.25. A failed division leaves hResult unchanged.
OSAL_RETURN_CODE_ENUM OSAL_eFixedDivide(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB, OSAL_FIXED_OBJECT hResult)
{
    if (hA == nullptr || hB == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_FIXED_OBJECT_STRUCT sA = sOperand(hA);
    const OSAL_FIXED_OBJECT_STRUCT sB = sOperand(hB);
    if (sB.FixedValue == 0)
    {
        return OSAL_ERROR_MATH_DIVIDE_BY_ZERO;
    }
    // A 32-bit value always renormalises.
    OSAL_FIXED_OBJECT_STRUCT sDividend = {};
    (void)eRenormalise(sA.FixedValue, sA.FractionalBits, &sDividend);
    // Moving the dividend up by 32 bits fills the 64-bit numerator and adds 32 to its fractional
    // bits. Even against a divisor with 30 bits at least 2 remain, so the unsigned bit count
    // passed on below cannot wrap, and it stays at or below the 62 that eRenormalise allows.
    const int64_t n64Numerator = static_cast<int64_t>(sDividend.FixedValue) * (int64_t{1} << RAW_BITS);
    // The one quotient that has no 64-bit form (and would trap): -2^63 / -1.
    if (n64Numerator == std::numeric_limits<int64_t>::min() && sB.FixedValue == -1)
    {
        return OSAL_ERROR_MATH_OVERFLOW;
    }
    // Integer division truncates towards zero, while the renormalisation that follows rounds down
    // if it has to drop bits.
    const int64_t n64Quotient = n64Numerator / sB.FixedValue;
    return eRenormalise(n64Quotient, uint32_t{sDividend.FractionalBits} + RAW_BITS - sB.FractionalBits,
                        hResult);
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedAbs(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult)
{
    if (hA == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_FIXED_OBJECT_STRUCT sA = sOperand(hA);
    // The smallest int32_t has no positive counterpart in 32 bits, so negating it would overflow.
    if (sA.FixedValue == std::numeric_limits<int32_t>::min())
    {
        return OSAL_ERROR_MATH_OVERFLOW;
    }
    hResult->FixedValue = sA.FixedValue < 0 ? -sA.FixedValue : sA.FixedValue;
    hResult->FractionalBits = sA.FractionalBits;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedPow(OSAL_FIXED_OBJECT hBase, uint32_t un32Exponent,
                                     OSAL_FIXED_OBJECT hResult)
{
    // Only the low 8 bits of the exponent count; 0 there with a non-zero exponent means 256.
    constexpr uint32_t EXPONENT_MASK = 0xFFu;
    constexpr uint32_t EXPONENT_WRAP = 256;
    if (hBase == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // An exponent of 3 multiplies three times, 257 once, and 256 or 512 both 256 times. An
    // exponent of 0 runs no step and returns 1 whatever the base, including 0.
    uint32_t un32Steps = un32Exponent & EXPONENT_MASK;
    if (un32Steps == 0 && un32Exponent != 0)
    {
        un32Steps = EXPONENT_WRAP;
    }
    OSAL_FIXED_OBJECT_STRUCT sBase = sOperand(hBase);
    // The running product is local, so hResult may be the base itself and stays unchanged if a
    // step overflows. With base 2, exponent 30 still fits but 31 returns OSAL_ERROR_MATH_OVERFLOW.
    // Each step may drop low bits, so rounding accumulates over long runs.
    OSAL_FIXED_OBJECT_STRUCT sValue = OSAL_FIXED_ONE;
    for (uint32_t un32Step = 0; un32Step < un32Steps; un32Step++)
    {
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eFixedMultiply(&sValue, &sBase, &sValue);
        if (eResult != OSAL_SUCCESS)
        {
            return eResult;
        }
    }
    *hResult = sValue;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedSqrt(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult)
{
    // The root must fit 30 bits.
    constexpr uint64_t ROOT_LIMIT = (uint64_t{1} << OSAL_FIXED_MAX_FRACTIONAL_BITS) - 1;
    // Highest power of four of the 64-bit radicand.
    constexpr uint64_t TOP_BIT_PAIR = uint64_t{1} << 62;
    if (hA == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_FIXED_OBJECT_STRUCT sA = sOperand(hA);
    if (sA.FixedValue < 0)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // sqrt(v / 2^b) x 2^b = sqrt(v x 2^b): one root bit per two radicand bits.
    uint64_t un64Remainder = static_cast<uint64_t>(sA.FixedValue) << sA.FractionalBits;
    // For 2.25, stored as {9, 2}, the radicand is 9 x 4 = 36 and the search starts at 16. The
    // remainder goes 36, 20, 0 and the root 16, 12, 6; with 2 fractional bits, 6 is 1.5. The
    // result is rounded down.
    uint64_t un64Root = 0;
    uint64_t un64Bit = TOP_BIT_PAIR;
    // Skips the bit pairs above the radicand. For a radicand of 0 the bit itself shifts down to 0,
    // which ends this loop, skips the next one and leaves the root 0.
    while (un64Bit > un64Remainder)
    {
        un64Bit >>= 2;
    }
    while (un64Bit != 0)
    {
        // The partial root is held at the position of the current bit pair, so root plus bit is
        // exactly what must be subtracted to set this root bit. Halving the root in both branches
        // keeps it lined up as the bit moves down by two places.
        if (un64Remainder >= un64Root + un64Bit)
        {
            un64Remainder -= un64Root + un64Bit;
            un64Root = (un64Root >> 1) + un64Bit;
        }
        else
        {
            un64Root >>= 1;
        }
        un64Bit >>= 2;
    }
    // The limit depends on the form as well as the number: 1.0 with 29 bits has the root 2^29 and
    // passes, while 1.0 with 30 bits would need 2^30 and returns an overflow. eRenormalise
    // produces 1.0 with 29 bits.
    if (un64Root > ROOT_LIMIT)
    {
        return OSAL_ERROR_MATH_OVERFLOW;
    }
    // The root keeps the operand's number of fractional bits and is not renormalised, so a whole
    // number with 0 bits gets a whole root: 2 with 0 bits gives 1.
    hResult->FixedValue = static_cast<int32_t>(un64Root);
    hResult->FractionalBits = sA.FractionalBits;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedDegreesToRadians(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult)
{
    // The constant is copied because the multiplication takes a non-const handle. Null handles are
    // rejected by OSAL_eFixedMultiply.
    OSAL_FIXED_OBJECT_STRUCT sFactor = OSAL_FIXED_PI_OVER_180;
    return OSAL_eFixedMultiply(hA, &sFactor, hResult);
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedRadiansToDegrees(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult)
{
    OSAL_FIXED_OBJECT_STRUCT sFactor = OSAL_FIXED_PI_OVER_180;
    // Dividing by pi / 180 enlarges the value about 57.3 times, so angles beyond roughly 37
    // million radians return OSAL_ERROR_MATH_OVERFLOW.
    return OSAL_eFixedDivide(hA, &sFactor, hResult);
}

// ---------------------------------------------------------------------------------------------
// Trigonometry
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eFixedSin(OSAL_FIXED_OBJECT hAngle, OSAL_FIXED_OBJECT hResult)
{
    return eSinOrCos(hAngle, hResult, true);
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedCos(OSAL_FIXED_OBJECT hAngle, OSAL_FIXED_OBJECT hResult)
{
    return eSinOrCos(hAngle, hResult, false);
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedArcTan(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult)
{
    if (hX == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OSAL_FIXED_OBJECT_STRUCT sX = sOperand(hX);
    const int64_t n64X = n64To30(sX);
    // Larger magnitudes are treated as the point (1, x) and go to OSAL_eFixedArcTan2, which turns
    // a steep slope into a ratio of at most 1. That function relies on eAtanOfRatio and does not
    // call back here, so there is no recursion.
    if (n64X <= -ATAN_CORDIC_LIMIT || n64X >= ATAN_CORDIC_LIMIT)
    {
        OSAL_FIXED_OBJECT_STRUCT sOne = OSAL_FIXED_ONE;
        return OSAL_eFixedArcTan2(&sX, &sOne, hResult);
    }
    // Vectoring mode: turn (1, x) onto the x axis, adding up the angles turned.
    int64_t n64VX = ONE_30;
    int64_t n64VY = n64X;
    int64_t n64Z = 0;
    // The loop turns by every table angle in one direction or the other and may end with a small
    // residue. Skipping it for 0 makes the arc tangent of 0 exactly 0.
    if (n64VY != 0)
    {
        for (uint32_t un32I = 0; un32I < CORDIC_ITERATIONS; un32I++)
        {
            const int64_t n64Dx = n64VY >> un32I;
            const int64_t n64Dy = n64VX >> un32I;
            // The sign of y picks the direction that brings the vector back to the axis, and the
            // collected turns are the angle of the original vector. The vector grows on the way,
            // but only its direction is used, so no gain correction is needed.
            if (n64VY >= 0)
            {
                n64VX += n64Dx;
                n64VY -= n64Dy;
                n64Z += CORDIC_ANGLES[un32I];
            }
            else
            {
                n64VX -= n64Dx;
                n64VY += n64Dy;
                n64Z -= CORDIC_ANGLES[un32I];
            }
        }
    }
    hResult->FixedValue = static_cast<int32_t>(n64Z);
    hResult->FractionalBits = CORDIC_BITS;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedArcTan2(OSAL_FIXED_OBJECT hY, OSAL_FIXED_OBJECT hX,
                                         OSAL_FIXED_OBJECT hResult)
{
    if (hY == nullptr || hX == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OSAL_FIXED_OBJECT_STRUCT sY = sOperand(hY);
    OSAL_FIXED_OBJECT_STRUCT sX = sOperand(hX);
    // The axes are answered first because they would otherwise lead to a zero ratio or a division
    // by zero. With y = 0 a negative x gives pi, and any other x gives 0, including the point (0,
    // 0).
    if (sY.FixedValue == 0)
    {
        if (sX.FixedValue < 0)
        {
            *hResult = OSAL_FIXED_PI;
        }
        else
        {
            hResult->FixedValue = 0;
            hResult->FractionalBits = OSAL_FIXED_MAX_FRACTIONAL_BITS;
        }
        return OSAL_SUCCESS;
    }
    if (sX.FixedValue == 0)
    {
        *hResult = sY.FixedValue > 0 ? OSAL_FIXED_PI_OVER_2 : OSAL_FIXED_MINUS_PI_OVER_2;
        return OSAL_SUCCESS;
    }
    OSAL_FIXED_OBJECT_STRUCT sAbsY = {}, sAbsX = {}, sRatio = {}, sAngle = {};
    // An operand whose raw value is the smallest int32_t has no magnitude in 32 bits, and its
    // overflow error is returned without writing hResult.
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eFixedAbs(&sY, &sAbsY);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedAbs(&sX, &sAbsX);
    }
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // Dividing the smaller magnitude by the larger keeps the ratio at 1 or below, as eAtanOfRatio
    // requires. Equal magnitudes count as not steep and give a ratio of 1.
    const bool bSteep = n16CompareValues(sAbsY, sAbsX) > 0;
    eResult =
        bSteep ? OSAL_eFixedDivide(&sAbsX, &sAbsY, &sRatio) : OSAL_eFixedDivide(&sAbsY, &sAbsX, &sRatio);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = eAtanOfRatio(sRatio, &sAngle);
    }
    if (eResult == OSAL_SUCCESS && bSteep)
    {
        // For a steep point the inverted ratio measures the angle from the y axis, so it is taken
        // from pi/2. With y = 2 and x = 1 the ratio is 0.5, its arc tangent about 0.4636 and the
        // angle about 1.1072.
        OSAL_FIXED_OBJECT_STRUCT sHalfPi = OSAL_FIXED_PI_OVER_2;
        eResult = OSAL_eFixedSubtract(&sHalfPi, &sAngle, &sAngle);
    }
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // sAngle is now the first-quadrant angle of (|x|, |y|), 0..pi/2.
    if (sX.FixedValue < 0)
    {
        // The reflection into the left half comes before the sign of y is applied. For (-1, -1)
        // the angle goes from pi/4 to 3 pi/4 and then to -3 pi/4; negating first would give 5
        // pi/4.
        OSAL_FIXED_OBJECT_STRUCT sPi = OSAL_FIXED_PI;
        eResult = OSAL_eFixedSubtract(&sPi, &sAngle, &sAngle);
    }
    if (eResult == OSAL_SUCCESS)
    {
        if (sY.FixedValue < 0)
        {
            sAngle.FixedValue = -sAngle.FixedValue;
        }
        *hResult = sAngle;
    }
    return eResult;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedArcCos(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult)
{
    if (hX == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OSAL_FIXED_OBJECT_STRUCT sX = sOperand(hX);
    // The limits are compared as numbers, so 1 is accepted in any of its forms. Values outside
    // -1..1 have no arc cosine and would later ask for the root of a negative number.
    if (n16CompareValues(sX, OSAL_FIXED_ONE) > 0 || n16CompareValues(sX, FIXED_MINUS_ONE) < 0)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // At -1 the denominator 1 + x used below would be 0, so this end is answered directly. At 1
    // the general path works: the root is 0 and so is the angle.
    if (n16CompareValues(sX, FIXED_MINUS_ONE) == 0)
    {
        *hResult = OSAL_FIXED_PI;
        return OSAL_SUCCESS;
    }
    if (sX.FixedValue == 0)
    {
        *hResult = OSAL_FIXED_PI_OVER_2;
        return OSAL_SUCCESS;
    }
    OSAL_FIXED_OBJECT_STRUCT sRoot = {}, sDenominator = {}, sQ = {};
    OSAL_FIXED_OBJECT_STRUCT sOne = OSAL_FIXED_ONE;
    // Uses acos(x) = 2 atan(sqrt(1 - x^2) / (1 + x)). For x = -0.6 the root is 0.8, the
    // denominator 0.4 and the quotient 2, giving about 2.2143. The quotient grows as x nears -1,
    // and OSAL_eFixedArcTan accepts such large values.
    OSAL_RETURN_CODE_ENUM eResult = eCosineOfSine(&sX, &sRoot);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedAdd(&sOne, &sX, &sDenominator);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedDivide(&sRoot, &sDenominator, &sQ);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = eTwiceAtan(&sQ, hResult);
    }
    return eResult;
}

OSAL_RETURN_CODE_ENUM OSAL_eFixedArcSin(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult)
{
    if (hX == nullptr || hResult == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OSAL_FIXED_OBJECT_STRUCT sX = sOperand(hX);
    if (n16CompareValues(sX, OSAL_FIXED_ONE) > 0 || n16CompareValues(sX, FIXED_MINUS_ONE) < 0)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // Both ends return the constants directly, which gives the exact stored pi/2 instead of a
    // value rounded through the root, the quotient and the arc tangent.
    if (n16CompareValues(sX, OSAL_FIXED_ONE) == 0)
    {
        *hResult = OSAL_FIXED_PI_OVER_2;
        return OSAL_SUCCESS;
    }
    if (n16CompareValues(sX, FIXED_MINUS_ONE) == 0)
    {
        *hResult = OSAL_FIXED_MINUS_PI_OVER_2;
        return OSAL_SUCCESS;
    }
    OSAL_FIXED_OBJECT_STRUCT sRoot = {}, sDenominator = {}, sQ = {};
    OSAL_FIXED_OBJECT_STRUCT sOne = OSAL_FIXED_ONE;
    // Uses asin(x) = 2 atan(x / (1 + sqrt(1 - x^2))). The denominator lies between 1 and 2, so it
    // cannot be 0, and the quotient keeps the sign of x. For x = 0.6 it is 0.6 / 1.8, about
    // 0.3333, and the angle about 0.6435.
    OSAL_RETURN_CODE_ENUM eResult = eCosineOfSine(&sX, &sRoot);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedAdd(&sOne, &sRoot, &sDenominator);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eFixedDivide(&sX, &sDenominator, &sQ);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = eTwiceAtan(&sQ, hResult);
    }
    return eResult;
}

// ---------------------------------------------------------------------------------------------
// File form and printing
// ---------------------------------------------------------------------------------------------

int32_t OSAL_n32FixedFWrite(OSAL_FIXED_OBJECT hFixed, OSAL_FILE_OBJECT hFile)
{
    if (hFixed == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // The form is the raw value in four bytes, lowest first, followed by the fractional bits.
    // Building it with shifts makes it independent of the machine's byte order and of padding in
    // the record: 0x01020304 is written as 04 03 02 01.
    uint8_t aun8Form[OSAL_FIXED_FILE_FORM_BYTES];
    const uint32_t un32Value = static_cast<uint32_t>(hFixed->FixedValue);
    for (size_t tByte = 0; tByte < FILE_VALUE_BYTES; tByte++)
    {
        aun8Form[tByte] = static_cast<uint8_t>(un32Value >> (BYTE_BITS * tByte));
    }
    aun8Form[FILE_VALUE_BYTES] = hFixed->FractionalBits;
    // Writing byte by byte makes the return value the exact number of bytes written. A result
    // below OSAL_FIXED_FILE_FORM_BYTES therefore means a failed write that may have left a partial
    // number in the file, and -1 means a null handle.
    int32_t n32Written = 0;
    for (uint8_t un8Byte : aun8Form)
    {
        if (OSAL_tFwrite(&un8Byte, 1, 1, hFile) != 1)
        {
            break;
        }
        n32Written++;
    }
    return n32Written;
}

// Reads the form OSAL_n32FixedFWrite produces and returns a newly allocated number that the caller
// must destroy. If the data ends early it returns nullptr, and the bytes already read stay
// consumed.
OSAL_FIXED_OBJECT OSAL_hFixedFRead(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return nullptr;
    }
    uint8_t aun8Form[OSAL_FIXED_FILE_FORM_BYTES] = {};
    size_t tRead = 0;
    // The bound is tested before the read, so no byte is stored past the value part. The first
    // failed read ends the loop, and the incomplete count then also skips the read of the
    // fractional bits.
    while (tRead < FILE_VALUE_BYTES && OSAL_tFread(&aun8Form[tRead], 1, 1, hFile) == 1)
    {
        tRead++;
    }
    if (tRead == FILE_VALUE_BYTES && OSAL_tFread(&aun8Form[tRead], 1, 1, hFile) == 1)
    {
        tRead++;
    }
    if (tRead != OSAL_FIXED_FILE_FORM_BYTES)
    {
        return nullptr;
    }
    uint32_t un32Value = 0;
    for (size_t tByte = 0; tByte < FILE_VALUE_BYTES; tByte++)
    {
        un32Value |= static_cast<uint32_t>(aun8Form[tByte]) << (BYTE_BITS * tByte);
    }
    // The conversion back to a signed value restores negative numbers. Going through
    // OSAL_hFixedCreateFromValue means that a stored bit count above 30 is reduced, not kept.
    return OSAL_hFixedCreateFromValue(static_cast<int32_t>(un32Value), aun8Form[FILE_VALUE_BYTES]);
}

// Writes the handle and, unless bTerse is set, the two raw fields; the number is not converted to
// decimal. The return value is the sum of the positive print results, or -1 for a null handle.
int32_t OSAL_n32FixedPrint(OSAL_FIXED_OBJECT hFixed, OSAL_FILE_OBJECT hFile, BOOLEAN bTerse)
{
    if (hFixed == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Printed = 0;
    // Negative results from a failed print are left out, so they cannot lower the total, and the
    // remaining lines are still attempted. A shorter total is then the only sign of the failure.
    const auto vCount = [&n32Printed](int iResult)
    {
        if (iResult > 0)
        {
            n32Printed += iResult;
        }
    };
    vCount(OSAL_iPrintf(hFile, "FIXED: hFixed = 0x%p\n", static_cast<void*>(hFixed)));
    if (bTerse == FALSE)
    {
        vCount(OSAL_iPrintf(hFile, "\tFixedValue = %d\n", hFixed->FixedValue));
        vCount(OSAL_iPrintf(hFile, "\tFractionalBits = %d\n", hFixed->FractionalBits));
    }
    return n32Printed;
}

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

constinit const OSAL_FIXED_INTERFACE_STRUCT OSAL_FIXED = {
    .hCreate = OSAL_hFixedCreate,                                 // 0
    .hCreateFromValue = OSAL_hFixedCreateFromValue,               // 1
    .hCreateInMemory = OSAL_hFixedCreateInMemory,                 // 2
    .hDuplicate = OSAL_hFixedDuplicate,                           // 3
    .hDuplicateInMemory = OSAL_hFixedDuplicateInMemory,           // 4
    .bCopy = OSAL_bFixedCopy,                                     // 5
    .vDestroy = OSAL_vFixedDestroy,                               // 6
    .n32GetValue = OSAL_n32FixedGetValue,                         // 7
    .un8GetNumFractionalBits = OSAL_un8FixedGetNumFractionalBits, // 8
    .n32GetScaledValue = OSAL_n32FixedGetScaledValue,             // 9
    .n32Ceil = OSAL_n32FixedCeil,                                 // 10
    .n32Floor = OSAL_n32FixedFloor,                               // 11
    .eAdd = OSAL_eFixedAdd,                                       // 12
    .eSubtract = OSAL_eFixedSubtract,                             // 13
    .eMultiply = OSAL_eFixedMultiply,                             // 14
    .eDivide = OSAL_eFixedDivide,                                 // 15
    .eDegreesToRadians = OSAL_eFixedDegreesToRadians,             // 16
    .eRadiansToDegrees = OSAL_eFixedRadiansToDegrees,             // 17
    .eSin = OSAL_eFixedSin,                                       // 18
    .eArcSin = OSAL_eFixedArcSin,                                 // 19
    .eCos = OSAL_eFixedCos,                                       // 20
    .eArcCos = OSAL_eFixedArcCos,                                 // 21
    .eArcTan = OSAL_eFixedArcTan,                                 // 22
    .eArcTan2 = OSAL_eFixedArcTan2,                               // 23
    .eAbs = OSAL_eFixedAbs,                                       // 24
    .eSqrt = OSAL_eFixedSqrt,                                     // 25
    .ePow = OSAL_eFixedPow,                                       // 26
    .eEvaluate = OSAL_eFixedEvaluate,                             // 27
    .n16Compare = OSAL_n16FixedCompare,                           // 28
    .n32FWrite = OSAL_n32FixedFWrite,                             // 29
    .hFRead = OSAL_hFixedFRead,                                   // 30
    .n32Print = OSAL_n32FixedPrint,                               // 31
};
