// Fuzz target: the fixed-point expression evaluator on arbitrary expressions, arguments and work
// areas. Each argument token gets an argument of its own kind, so the calls are well formed;
// the work area is allocated at its exact size so any overrun is seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osal/osal_fixed.h"

namespace
{

// Most argument tokens one call supplies arguments for.
constexpr size_t MAX_ARGUMENTS = 6;
// Longest expression tried.
constexpr size_t MAX_EXPRESSION = 64;
// Bytes of one number argument in the input: value (4) and bits (1).
constexpr size_t NUMBER_BYTES = 5;

struct Call
{
    OSAL_FIXED_OBJECT_STRUCT sResult;                  // the result record
    void* pvArea;                                      // the work area
    size_t tAreaBytes;                                 // its size
    const char* pacExpression;                         // the expression
    uint32_t un32NumberMask;                           // bit n: argument n is a number (else an integer)
    uint32_t un32NullMask;                             // bit n: number argument n is null
    size_t tArguments;                                 // arguments supplied
    OSAL_FIXED_OBJECT_STRUCT asNumbers[MAX_ARGUMENTS]; // number arguments
    int32_t an32Integers[MAX_ARGUMENTS];               // integer arguments
};

// Builds the argument list one argument at a time, by the kind of each token.
template <size_t N, typename... ARGS> OSAL_RETURN_CODE_ENUM eEvaluate(Call& rCall, ARGS... tArgs)
{
    if constexpr (N == MAX_ARGUMENTS)
    {
        return OSAL_eFixedEvaluate(&rCall.sResult, rCall.pvArea, rCall.tAreaBytes, rCall.pacExpression,
                                   tArgs...);
    }
    else
    {
        if (N == rCall.tArguments)
        {
            return OSAL_eFixedEvaluate(&rCall.sResult, rCall.pvArea, rCall.tAreaBytes, rCall.pacExpression,
                                       tArgs...);
        }
        if ((rCall.un32NumberMask >> N) & 1u)
        {
            OSAL_FIXED_OBJECT hNumber = ((rCall.un32NullMask >> N) & 1u) ? nullptr : &rCall.asNumbers[N];
            return eEvaluate<N + 1>(rCall, tArgs..., hNumber);
        }
        return eEvaluate<N + 1>(rCall, tArgs..., rCall.an32Integers[N]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    constexpr size_t HEADER_BYTES = 2 + MAX_ARGUMENTS * NUMBER_BYTES + MAX_ARGUMENTS * sizeof(int32_t);
    if (tSize < HEADER_BYTES)
    {
        return 0;
    }
    Call sCall{};
    sCall.tAreaBytes = pun8Data[0];
    sCall.un32NullMask = pun8Data[1];
    const uint8_t* pun8Cursor = pun8Data + 2;
    for (OSAL_FIXED_OBJECT_STRUCT& rNumber : sCall.asNumbers)
    {
        std::memcpy(&rNumber.FixedValue, pun8Cursor, sizeof(int32_t));
        rNumber.FractionalBits = pun8Cursor[sizeof(int32_t)];
        pun8Cursor += NUMBER_BYTES;
    }
    for (int32_t& rInteger : sCall.an32Integers)
    {
        std::memcpy(&rInteger, pun8Cursor, sizeof(rInteger));
        pun8Cursor += sizeof(rInteger);
    }
    // The expression ends before its seventh argument token.
    std::string sExpression;
    for (const uint8_t* pun8Char = pun8Cursor;
         pun8Char < pun8Data + tSize && sExpression.size() < MAX_EXPRESSION; pun8Char++)
    {
        const char cToken = static_cast<char>(*pun8Char);
        if (cToken == '\0')
        {
            break;
        }
        if (cToken == '%' || cToken == 'd')
        {
            if (sCall.tArguments == MAX_ARGUMENTS)
            {
                break;
            }
            if (cToken == '%')
            {
                sCall.un32NumberMask |= 1u << sCall.tArguments;
            }
            sCall.tArguments++;
        }
        sExpression.push_back(cToken);
    }
    sCall.pacExpression = sExpression.c_str();
    sCall.pvArea = std::malloc(sCall.tAreaBytes == 0 ? 1 : sCall.tAreaBytes);
    const OSAL_RETURN_CODE_ENUM eResult = eEvaluate<0>(sCall);
    std::free(sCall.pvArea);
    if (static_cast<uint32_t>(eResult) >= OSAL_RETURN_CODE_COUNT)
    {
        __builtin_trap(); // every answer is one of the return codes
    }
    return 0;
}
