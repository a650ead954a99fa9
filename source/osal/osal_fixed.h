// Fixed-point numbers: the library's only non-integer number. A number is a signed 32-bit raw
// value with its own count of fractional bits (0-30), so every result keeps as many fractional
// bits as its integer part leaves room for. Positions, distances, angles and prices use it.
//
// The module offers construction, conversion, the four operations, power, square root,
// trigonometry, comparison, the 5-byte file form and printing; its postfix expression evaluator
// lives in osal_fixed_eval.h. The operations are reached through their own constant table
// OSAL_FIXED (type OSAL_FIXED_INTERFACE_STRUCT), not through the OSAL interface table.
//
// Every arithmetic result is renormalised: it keeps 30 fractional bits when its integer part is
// 0, and fewer as the integer part grows. A result that does not fit 32 bits even with no
// fractional bit is refused with OSAL_ERROR_MATH_OVERFLOW; nothing traps.
//
// A result record may be one of the operands. Operand records with more than 30 fractional bits
// (made by hand) are read as if shifted down to 30 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// The file handle of the file family (declared here as well, so this header does not depend on
// the order in which the OSAL headers are first included).
struct OSAL_FILE_STRUCT;
typedef OSAL_FILE_STRUCT* OSAL_FILE_OBJECT;

// ---------------------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------------------

// One fixed-point number: FixedValue / 2^FractionalBits. In caller memory it is an 8-byte record.
typedef struct OSAL_FIXED_OBJECT_STRUCT
{
    int32_t FixedValue;     // the raw value
    uint8_t FractionalBits; // fractional bits of the raw value, 0-30
} OSAL_FIXED_OBJECT_STRUCT;

static_assert(sizeof(OSAL_FIXED_OBJECT_STRUCT) == 8, "a fixed-point record is 8 bytes");

// Handle of a fixed-point number: an allocated record or a caller's record.
typedef OSAL_FIXED_OBJECT_STRUCT* OSAL_FIXED_OBJECT;

// Most fractional bits a number carries.
inline constexpr uint8_t OSAL_FIXED_MAX_FRACTIONAL_BITS = 30;

// Bytes of the file form: FixedValue little-endian (4), then FractionalBits (1).
inline constexpr size_t OSAL_FIXED_FILE_FORM_BYTES = 5;

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

inline constexpr OSAL_FIXED_OBJECT_STRUCT OSAL_FIXED_PI = {0x6487ED80, 29};               // pi
inline constexpr OSAL_FIXED_OBJECT_STRUCT OSAL_FIXED_PI_OVER_2 = {0x3243F6C0, 29};        // pi/2
inline constexpr OSAL_FIXED_OBJECT_STRUCT OSAL_FIXED_MINUS_PI_OVER_2 = {-0x3243F6C0, 29}; // -pi/2
inline constexpr OSAL_FIXED_OBJECT_STRUCT OSAL_FIXED_PI_OVER_180 = {18740330, 30};        // pi/180
inline constexpr OSAL_FIXED_OBJECT_STRUCT OSAL_FIXED_ONE = {1, 0};                        // 1

// ---------------------------------------------------------------------------------------------
// Construction and access
// ---------------------------------------------------------------------------------------------

// Allocates n32Whole + n32Fraction / 10^un8NumDigits. The whole part takes the fractional bits
// its magnitude leaves; the fraction is converted to those bits and added away from zero (for a
// negative whole part), or with its own sign for a whole part 0: (2, 5, 1) is 2.5, (-2, 5, 1)
// is -2.5, (0, -25, 2) is -0.25. When the fraction is 1 or more and the sum no longer fits those
// bits, the sum is renormalised.
// Returns the number, or null when there is no memory or the sum does not fit 32 bits.
OSAL_FIXED_OBJECT OSAL_hFixedCreate(int32_t n32Whole, int32_t n32Fraction, uint8_t un8NumDigits);

// Allocates {n32Value, un8FractionalBits}; bits above 30 are clamped to 30 by shifting the value
// right by the excess. Null when there is no memory.
OSAL_FIXED_OBJECT OSAL_hFixedCreateFromValue(int32_t n32Value, uint8_t un8FractionalBits);

// Fills the caller's record with {n32Value, un8FractionalBits} and returns it.
// Null for a null record or bits above 30.
OSAL_FIXED_OBJECT OSAL_hFixedCreateInMemory(int32_t n32Value, uint8_t un8FractionalBits,
                                            OSAL_FIXED_OBJECT_STRUCT* psMemory);

// Allocates a copy (bits above 30 clamped as in OSAL_hFixedCreateFromValue). Null for a null
// number or when there is no memory.
OSAL_FIXED_OBJECT OSAL_hFixedDuplicate(OSAL_FIXED_OBJECT hFixed);

// Copies the 8 bytes of a number into the caller's record and returns the record.
// Null for a null number or a null record.
OSAL_FIXED_OBJECT OSAL_hFixedDuplicateInMemory(OSAL_FIXED_OBJECT hFixed, OSAL_FIXED_OBJECT_STRUCT* psMemory);

// Copies value and bits. FALSE for a null source or destination.
BOOLEAN OSAL_bFixedCopy(OSAL_FIXED_OBJECT hSource, OSAL_FIXED_OBJECT hDestination);

// Frees a number made by one of the allocating constructors. Null is ignored.
void OSAL_vFixedDestroy(OSAL_FIXED_OBJECT hFixed);

// The raw value; 0 for null.
int32_t OSAL_n32FixedGetValue(OSAL_FIXED_OBJECT hFixed);

// The fractional bits; 0 for null.
uint8_t OSAL_un8FixedGetNumFractionalBits(OSAL_FIXED_OBJECT hFixed);

// The value re-expressed with un8Bits (0-30) fractional bits, shifted left or arithmetically
// right. A value too large for the requested bits saturates at INT32_MAX / INT32_MIN.
// 0 for null or bits above 30.
int32_t OSAL_n32FixedGetScaledValue(OSAL_FIXED_OBJECT hFixed, uint8_t un8Bits);

// The smallest integer not below the number; 0x80000000 for null.
int32_t OSAL_n32FixedCeil(OSAL_FIXED_OBJECT hFixed);

// The largest integer not above the number; 0x7FFFFFFF for null.
int32_t OSAL_n32FixedFloor(OSAL_FIXED_OBJECT hFixed);

// -1, 0 or 1 as a is below, equal to or above b; -32768 when either is null.
int16_t OSAL_n16FixedCompare(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB);

// ---------------------------------------------------------------------------------------------
// Arithmetic (all results renormalised; the result record may be an operand)
// ---------------------------------------------------------------------------------------------

// a + b. OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_OVERFLOW: the sum does not fit 32 bits.
OSAL_RETURN_CODE_ENUM OSAL_eFixedAdd(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB, OSAL_FIXED_OBJECT hResult);

// a - b. OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_OVERFLOW: the difference does not fit 32 bits.
OSAL_RETURN_CODE_ENUM OSAL_eFixedSubtract(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                          OSAL_FIXED_OBJECT hResult);

// a x b. OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_OVERFLOW: the product does not fit 32 bits.
OSAL_RETURN_CODE_ENUM OSAL_eFixedMultiply(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                          OSAL_FIXED_OBJECT hResult);

// a / b: the dividend renormalised, then (dividend << 32) / divisor in 64 bits.
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_DIVIDE_BY_ZERO: the divisor's value is 0;
// OSAL_ERROR_MATH_OVERFLOW: the quotient does not fit 32 bits (the most negative value by -1
// among them).
OSAL_RETURN_CODE_ENUM OSAL_eFixedDivide(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                        OSAL_FIXED_OBJECT hResult);

// |a| with a's bits. OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_OVERFLOW: a is the most negative raw value, whose magnitude has no 32-bit form.
OSAL_RETURN_CODE_ENUM OSAL_eFixedAbs(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult);

// base^exponent by repeated multiplication from {1, 0}, renormalised after each step. The low 8
// bits of the exponent count; a non-zero exponent whose low 8 bits are 0 multiplies 256 times.
// Exponent 0 gives {1, 0}. OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer;
// OSAL_ERROR_MATH_OVERFLOW: a step does not fit 32 bits.
OSAL_RETURN_CODE_ENUM OSAL_eFixedPow(OSAL_FIXED_OBJECT hBase, uint32_t un32Exponent,
                                     OSAL_FIXED_OBJECT hResult);

// Square root, formed bit by bit, keeping the input's fractional bits.
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer; OSAL_ERROR_INVALID_INPUT: a negative
// value; OSAL_ERROR_MATH_OVERFLOW: the root outgrows 30 bits.
OSAL_RETURN_CODE_ENUM OSAL_eFixedSqrt(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult);

// Degrees to radians (multiplies by pi/180). Codes as OSAL_eFixedMultiply.
OSAL_RETURN_CODE_ENUM OSAL_eFixedDegreesToRadians(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult);

// Radians to degrees (divides by pi/180). Codes as OSAL_eFixedDivide.
OSAL_RETURN_CODE_ENUM OSAL_eFixedRadiansToDegrees(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult);

// ---------------------------------------------------------------------------------------------
// Trigonometry (radians)
// ---------------------------------------------------------------------------------------------

// Sine and cosine by CORDIC, with 30 fractional bits (exactly -1.0 is given as {-2^29, 29}).
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer.
OSAL_RETURN_CODE_ENUM OSAL_eFixedSin(OSAL_FIXED_OBJECT hAngle, OSAL_FIXED_OBJECT hResult);
OSAL_RETURN_CODE_ENUM OSAL_eFixedCos(OSAL_FIXED_OBJECT hAngle, OSAL_FIXED_OBJECT hResult);

// Arc tangent: CORDIC for -0.68 < x < 0.68 (30 fractional bits), else OSAL_eFixedArcTan2(x, 1).
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer; the codes of OSAL_eFixedArcTan2.
OSAL_RETURN_CODE_ENUM OSAL_eFixedArcTan(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult);

// The angle of the point (x, y), -pi..pi, from a rational approximation (ratio up to 0.8) or the
// arc-tangent table. y = 0 gives 0 for x >= 0 and pi for x < 0; x = 0 gives +-pi/2.
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer; the codes of the arithmetic steps.
OSAL_RETURN_CODE_ENUM OSAL_eFixedArcTan2(OSAL_FIXED_OBJECT hY, OSAL_FIXED_OBJECT hX,
                                         OSAL_FIXED_OBJECT hResult);

// Arc cosine: -1 gives pi, 0 gives pi/2, else 2 atan(sqrt(1 - x^2) / (1 + x)).
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer; OSAL_ERROR_INVALID_INPUT: x outside
// -1..1; the codes of the arithmetic steps.
OSAL_RETURN_CODE_ENUM OSAL_eFixedArcCos(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult);

// Arc sine: 1 gives pi/2, -1 gives -pi/2, else 2 atan(x / (1 + sqrt(1 - x^2))).
// OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: a null pointer; OSAL_ERROR_INVALID_INPUT: x outside
// -1..1; the codes of the arithmetic steps.
OSAL_RETURN_CODE_ENUM OSAL_eFixedArcSin(OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hResult);

// ---------------------------------------------------------------------------------------------
// File form and printing
// ---------------------------------------------------------------------------------------------

// Writes the 5-byte file form with OSAL_tFwrite, one byte per call. Returns the bytes written
// (5; fewer when a write failed, which stops the writing); -1 for null arguments.
int32_t OSAL_n32FixedFWrite(OSAL_FIXED_OBJECT hFixed, OSAL_FILE_OBJECT hFile);

// Reads the 5-byte file form into a new number (bits above 30 clamped). Null for a null file,
// a short read, or when there is no memory.
OSAL_FIXED_OBJECT OSAL_hFixedFRead(OSAL_FILE_OBJECT hFile);

// Prints "FIXED: hFixed = 0x%p\n" and, unless bTerse, "\tFixedValue = %d\n" and
// "\tFractionalBits = %d\n" through OSAL_iPrintf. Returns the characters printed; -1 for null
// arguments.
int32_t OSAL_n32FixedPrint(OSAL_FIXED_OBJECT hFixed, OSAL_FILE_OBJECT hFile, BOOLEAN bTerse);

// ---------------------------------------------------------------------------------------------
// Expression evaluator (osal_fixed_eval.cpp)
// ---------------------------------------------------------------------------------------------

// Entries of the evaluator's stack and save area are fixed-point records of this size.
inline constexpr size_t OSAL_FIXED_EVAL_ENTRY_BYTES = sizeof(OSAL_FIXED_OBJECT_STRUCT);
// Most entries the save area holds.
inline constexpr size_t OSAL_FIXED_EVAL_SAVE_SLOTS = 10;

// Evaluates a postfix expression of one-character tokens over a stack of 8-byte entries kept in
// the caller's work area (the stack grows from its start, the save area of up to 10 entries from
// its last whole entry downwards). The arguments follow the expression, one per argument token,
// in order: a pointer to a fixed-point number (OSAL_FIXED_OBJECT) for '%', an int32_t for 'd'.
//
//   %  push a copy of the next argument (a number)     d  push the next argument (an integer)
//   <  pop the top into the next save slot             0-9  push a copy of save slot n
//   + - * /  second-from-top op top                    ^  second-from-top to the power of the
//   u  atan2(y = second-from-top, x = top)                top's integer part (0-255)
//   a c s q e f t r R  abs, cos, sin, sqrt, arc sine, arc cosine, arc tangent, degrees to
//                      radians, radians to degrees of the top
//
// Exactly one entry must remain; it is copied into the result.
// OSAL_SUCCESS: evaluated.
// OSAL_ERROR_INVALID_INPUT: null or empty expression, null result, null work area or one of 7
//   bytes or less, an unknown token, a null number argument, a save slot not yet saved, a power
//   outside 0-255, or not exactly one entry left at the end.
// OSAL_ERROR_OUT_OF_MEMORY: a push that would meet the save area, an eleventh save, a save with
//   an empty stack or into a slot the stack has reached.
// OSAL_ERROR: an operator without enough operands.
// Any other code: the error of an operation, which ends the evaluation.
OSAL_RETURN_CODE_ENUM OSAL_eFixedEvaluate(OSAL_FIXED_OBJECT hResult, void* pvWorkArea, size_t tWorkAreaBytes,
                                          const char* pacExpression, ...);

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

// The fixed-point operations, in slot order (the number after each field is its slot).
typedef struct
{
    decltype(&OSAL_hFixedCreate) hCreate;                                 // 0
    decltype(&OSAL_hFixedCreateFromValue) hCreateFromValue;               // 1
    decltype(&OSAL_hFixedCreateInMemory) hCreateInMemory;                 // 2
    decltype(&OSAL_hFixedDuplicate) hDuplicate;                           // 3
    decltype(&OSAL_hFixedDuplicateInMemory) hDuplicateInMemory;           // 4
    decltype(&OSAL_bFixedCopy) bCopy;                                     // 5
    decltype(&OSAL_vFixedDestroy) vDestroy;                               // 6
    decltype(&OSAL_n32FixedGetValue) n32GetValue;                         // 7
    decltype(&OSAL_un8FixedGetNumFractionalBits) un8GetNumFractionalBits; // 8
    decltype(&OSAL_n32FixedGetScaledValue) n32GetScaledValue;             // 9
    decltype(&OSAL_n32FixedCeil) n32Ceil;                                 // 10
    decltype(&OSAL_n32FixedFloor) n32Floor;                               // 11
    decltype(&OSAL_eFixedAdd) eAdd;                                       // 12
    decltype(&OSAL_eFixedSubtract) eSubtract;                             // 13
    decltype(&OSAL_eFixedMultiply) eMultiply;                             // 14
    decltype(&OSAL_eFixedDivide) eDivide;                                 // 15
    decltype(&OSAL_eFixedDegreesToRadians) eDegreesToRadians;             // 16
    decltype(&OSAL_eFixedRadiansToDegrees) eRadiansToDegrees;             // 17
    decltype(&OSAL_eFixedSin) eSin;                                       // 18
    decltype(&OSAL_eFixedArcSin) eArcSin;                                 // 19
    decltype(&OSAL_eFixedCos) eCos;                                       // 20
    decltype(&OSAL_eFixedArcCos) eArcCos;                                 // 21
    decltype(&OSAL_eFixedArcTan) eArcTan;                                 // 22
    decltype(&OSAL_eFixedArcTan2) eArcTan2;                               // 23
    decltype(&OSAL_eFixedAbs) eAbs;                                       // 24
    decltype(&OSAL_eFixedSqrt) eSqrt;                                     // 25
    decltype(&OSAL_eFixedPow) ePow;                                       // 26
    decltype(&OSAL_eFixedEvaluate) eEvaluate;                             // 27
    decltype(&OSAL_n16FixedCompare) n16Compare;                           // 28
    decltype(&OSAL_n32FixedFWrite) n32FWrite;                             // 29
    decltype(&OSAL_hFixedFRead) hFRead;                                   // 30
    decltype(&OSAL_n32FixedPrint) n32Print;                               // 31
} OSAL_FIXED_INTERFACE_STRUCT;

// The fixed-point interface table.
extern const OSAL_FIXED_INTERFACE_STRUCT OSAL_FIXED;
