// The fixed-point expression evaluator: a postfix machine over 8-byte entries kept in the
// caller's work area, so that formulas (great-circle distances and the like) need no allocation.
#include <cstdarg>
#include <cstring>

#include "osal/osal_fixed.h"

// ---------------------------------------------------------------------------------------------
// Work area
// ---------------------------------------------------------------------------------------------

namespace
{

// Largest exponent of the power token.
constexpr int32_t MAX_POWER = 255;

// The evaluation stack grows from the start of the work area, the save area from its last whole
// entry downwards. Entries are copied in and out, since the area need not be aligned.
class WorkArea
{
  public:
    WorkArea(void* pvArea, size_t tBytes)
        : m_pun8Area(static_cast<uint8_t*>(pvArea)), m_tEntries(tBytes / OSAL_FIXED_EVAL_ENTRY_BYTES)
    {
    }

    size_t tDepth() const { return m_tDepth; }

    // OSAL_ERROR_OUT_OF_MEMORY when the push would meet the save area.
    OSAL_RETURN_CODE_ENUM ePush(const OSAL_FIXED_OBJECT_STRUCT& sValue)
    {
        if (m_tDepth >= m_tEntries - m_tSaved)
        {
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
        vStore(m_tDepth++, sValue);
        return OSAL_SUCCESS;
    }

    // The entry tFromTop places below the top (0: the top); the depth must allow it.
    OSAL_FIXED_OBJECT_STRUCT sPeek(size_t tFromTop) const { return sLoad(m_tDepth - 1 - tFromTop); }

    // Replaces the tCount top entries by one value (tCount >= 1 and within the depth).
    void vReplaceTop(size_t tCount, const OSAL_FIXED_OBJECT_STRUCT& sValue)
    {
        m_tDepth -= tCount;
        vStore(m_tDepth++, sValue);
    }

    // Pops the top into the next save slot.
    OSAL_RETURN_CODE_ENUM eSave()
    {
        if (m_tSaved >= OSAL_FIXED_EVAL_SAVE_SLOTS || m_tDepth == 0 || m_tSaved >= m_tEntries)
        {
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
        // The stack has reached the slot when it fills the area up to the save entries.
        const size_t tSlotIndex = m_tEntries - 1 - m_tSaved;
        if (tSlotIndex < m_tDepth)
        {
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
        const OSAL_FIXED_OBJECT_STRUCT sTop = sPeek(0);
        m_tDepth--;
        vStore(tSlotIndex, sTop);
        m_tSaved++;
        return OSAL_SUCCESS;
    }

    // Pushes a copy of a save slot; OSAL_ERROR_INVALID_INPUT for a slot not yet saved.
    OSAL_RETURN_CODE_ENUM eRecall(size_t tSlot)
    {
        if (tSlot >= m_tSaved)
        {
            return OSAL_ERROR_INVALID_INPUT;
        }
        return ePush(sLoad(m_tEntries - 1 - tSlot));
    }

  private:
    OSAL_FIXED_OBJECT_STRUCT sLoad(size_t tIndex) const
    {
        OSAL_FIXED_OBJECT_STRUCT sValue = {};
        std::memcpy(&sValue, m_pun8Area + tIndex * OSAL_FIXED_EVAL_ENTRY_BYTES, sizeof(sValue));
        return sValue;
    }

    void vStore(size_t tIndex, const OSAL_FIXED_OBJECT_STRUCT& sValue)
    {
        std::memcpy(m_pun8Area + tIndex * OSAL_FIXED_EVAL_ENTRY_BYTES, &sValue, sizeof(sValue));
    }

    uint8_t* m_pun8Area; // the caller's work area
    size_t m_tEntries;   // whole entries in it
    size_t m_tDepth = 0; // entries on the evaluation stack
    size_t m_tSaved = 0; // entries in the save area
};

// An operator over the top entry.
typedef OSAL_RETURN_CODE_ENUM (*UNARY_OPERATION)(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hResult);
// An operator over the second-from-top entry and the top entry.
typedef OSAL_RETURN_CODE_ENUM (*BINARY_OPERATION)(OSAL_FIXED_OBJECT hA, OSAL_FIXED_OBJECT hB,
                                                  OSAL_FIXED_OBJECT hResult);

// The binary operator of a token, or null.
BINARY_OPERATION pfBinary(char cToken)
{
    switch (cToken)
    {
    case '+':
        return OSAL_eFixedAdd;
    case '-':
        return OSAL_eFixedSubtract;
    case '*':
        return OSAL_eFixedMultiply;
    case '/':
        return OSAL_eFixedDivide;
    case 'u':
        return OSAL_eFixedArcTan2;
    default:
        return nullptr;
    }
}

// The unary operator of a token, or null.
UNARY_OPERATION pfUnary(char cToken)
{
    switch (cToken)
    {
    case 'a':
        return OSAL_eFixedAbs;
    case 'c':
        return OSAL_eFixedCos;
    case 's':
        return OSAL_eFixedSin;
    case 'q':
        return OSAL_eFixedSqrt;
    case 'e':
        return OSAL_eFixedArcSin;
    case 'f':
        return OSAL_eFixedArcCos;
    case 't':
        return OSAL_eFixedArcTan;
    case 'r':
        return OSAL_eFixedDegreesToRadians;
    case 'R':
        return OSAL_eFixedRadiansToDegrees;
    default:
        return nullptr;
    }
}

// One token. The arguments are taken from the list as the tokens ask for them.
OSAL_RETURN_CODE_ENUM eStep(WorkArea& rArea, char cToken, va_list* ptArgs)
{
    if (cToken == '%')
    {
        const OSAL_FIXED_OBJECT hArgument = va_arg(*ptArgs, OSAL_FIXED_OBJECT);
        if (hArgument == nullptr)
        {
            return OSAL_ERROR_INVALID_INPUT;
        }
        return rArea.ePush(*hArgument);
    }
    if (cToken == 'd')
    {
        const int32_t n32Argument = va_arg(*ptArgs, int32_t);
        return rArea.ePush(OSAL_FIXED_OBJECT_STRUCT{n32Argument, 0});
    }
    if (cToken == '<')
    {
        return rArea.eSave();
    }
    if (cToken >= '0' && cToken <= '9')
    {
        return rArea.eRecall(static_cast<size_t>(cToken - '0'));
    }
    if (cToken == '^')
    {
        if (rArea.tDepth() < 2)
        {
            return OSAL_ERROR;
        }
        OSAL_FIXED_OBJECT_STRUCT sBase = rArea.sPeek(1);
        OSAL_FIXED_OBJECT_STRUCT sExponent = rArea.sPeek(0);
        const int32_t n32Exponent = OSAL_n32FixedFloor(&sExponent);
        if (n32Exponent < 0 || n32Exponent > MAX_POWER)
        {
            return OSAL_ERROR_INVALID_INPUT;
        }
        OSAL_FIXED_OBJECT_STRUCT sResult = {};
        const OSAL_RETURN_CODE_ENUM eResult =
            OSAL_eFixedPow(&sBase, static_cast<uint32_t>(n32Exponent), &sResult);
        if (eResult == OSAL_SUCCESS)
        {
            rArea.vReplaceTop(2, sResult);
        }
        return eResult;
    }
    if (const BINARY_OPERATION pfOperation = pfBinary(cToken); pfOperation != nullptr)
    {
        if (rArea.tDepth() < 2)
        {
            return OSAL_ERROR;
        }
        OSAL_FIXED_OBJECT_STRUCT sA = rArea.sPeek(1);
        OSAL_FIXED_OBJECT_STRUCT sB = rArea.sPeek(0);
        OSAL_FIXED_OBJECT_STRUCT sResult = {};
        const OSAL_RETURN_CODE_ENUM eResult = pfOperation(&sA, &sB, &sResult);
        if (eResult == OSAL_SUCCESS)
        {
            rArea.vReplaceTop(2, sResult);
        }
        return eResult;
    }
    if (const UNARY_OPERATION pfOperation = pfUnary(cToken); pfOperation != nullptr)
    {
        if (rArea.tDepth() < 1)
        {
            return OSAL_ERROR;
        }
        OSAL_FIXED_OBJECT_STRUCT sA = rArea.sPeek(0);
        OSAL_FIXED_OBJECT_STRUCT sResult = {};
        const OSAL_RETURN_CODE_ENUM eResult = pfOperation(&sA, &sResult);
        if (eResult == OSAL_SUCCESS)
        {
            rArea.vReplaceTop(1, sResult);
        }
        return eResult;
    }
    return OSAL_ERROR_INVALID_INPUT;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eFixedEvaluate(OSAL_FIXED_OBJECT hResult, void* pvWorkArea, size_t tWorkAreaBytes,
                                          const char* pacExpression, ...)
{
    if (pacExpression == nullptr || pacExpression[0] == '\0' || hResult == nullptr || pvWorkArea == nullptr ||
        tWorkAreaBytes < OSAL_FIXED_EVAL_ENTRY_BYTES)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    WorkArea tArea(pvWorkArea, tWorkAreaBytes);
    va_list tArgs;
    va_start(tArgs, pacExpression);
    OSAL_RETURN_CODE_ENUM eResult = OSAL_SUCCESS;
    for (const char* pacToken = pacExpression; *pacToken != '\0' && eResult == OSAL_SUCCESS; pacToken++)
    {
        eResult = eStep(tArea, *pacToken, &tArgs);
    }
    va_end(tArgs);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    if (tArea.tDepth() != 1)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    *hResult = tArea.sPeek(0);
    return OSAL_SUCCESS;
}
