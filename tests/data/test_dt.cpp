// Result-list targets with two test types installed in the slots of locations and stock symbols:
// the header in front of the body and the casts, copies and compares through the type tables, a
// type without a table, and destruction in one direction only, where a freed target reads as
// invalid without its memory being read (the sanitizer leg checks that).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/kra_object.h"
#include "data/dt.h"
#include "osal/test_task_support.h"

namespace
{

// The body of both test types: a key that the compare looks at.
struct KeyBody
{
    int32_t n32Key; // equal keys: equal targets
};

// The names the test types' creators give.
constexpr const char* kapacTypeNames[DT_TYPE_COUNT] = {"Location", "STOCK_SYMBOL:Obj"};

// Calls into the test types.
int giDestroyCalls = 0;
int giDuplicateCalls = 0;

DSRL_TARGET_OBJECT hCreateTest(DSRL_TARGET_TYPE_ENUM eType, int32_t n32Key, KRA_OBJECT hParent = nullptr)
{
    auto* psBody =
        static_cast<KeyBody*>(DT_hCreate(kapacTypeNames[eType], eType, sizeof(KeyBody), hParent, 0));
    if (psBody != nullptr)
    {
        psBody->n32Key = n32Key;
    }
    return psBody;
}

DSRL_TARGET_OBJECT hDuplicateTest(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget)
{
    ++giDuplicateCalls;
    return hCreateTest(DT_eType(hTarget), static_cast<KeyBody*>(hTarget)->n32Key, hOwner);
}

BOOLEAN bEqualTest(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond)
{
    return static_cast<KeyBody*>(hFirst)->n32Key == static_cast<KeyBody*>(hSecond)->n32Key ? TRUE : FALSE;
}

// As the real types' destroy: their own clean-up, then the target goes.
void vDestroyTest(DSRL_TARGET_OBJECT hTarget)
{
    ++giDestroyCalls;
    DT_vFree(hTarget);
}

constexpr DT_TYPE_OPERATIONS_STRUCT kTestOperations = {hDuplicateTest, bEqualTest, vDestroyTest};

class DtTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        giDestroyCalls = 0;
        giDuplicateCalls = 0;
        DT_vSetTypeOperations(DSRL_TARGET_TYPE_LOCATION, &kTestOperations);
        DT_vSetTypeOperations(DSRL_TARGET_TYPE_STOCK_SYMBOL, &kTestOperations);
    }
    void TearDown() override
    {
        DT_vSetTypeOperations(DSRL_TARGET_TYPE_LOCATION, nullptr);
        DT_vSetTypeOperations(DSRL_TARGET_TYPE_STOCK_SYMBOL, nullptr);
    }
};

// =============================================================================================
// Create, header and casts
// =============================================================================================

TEST_F(DtTest, TargetsCarryTheirTypeInAHeaderInFrontOfTheBody)
{
    EXPECT_EQ(DT.eType, &DT_eType);
    EXPECT_EQ(DT.hLocation, &DT_hLocation);
    EXPECT_EQ(DT.hStockSymbol, &DT_hStockSymbol);

    DSRL_TARGET_OBJECT hLocation = hCreateTest(DSRL_TARGET_TYPE_LOCATION, 7);
    DSRL_TARGET_OBJECT hStock = hCreateTest(DSRL_TARGET_TYPE_STOCK_SYMBOL, 7);
    ASSERT_NE(hLocation, nullptr);
    ASSERT_NE(hStock, nullptr);

    // The body keeps the allocator's alignment; the object starts at the padded header.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hLocation) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(static_cast<char*>(hLocation) - static_cast<char*>(DT_hObject(hLocation)),
              static_cast<ptrdiff_t>(sizeof(DT_HEADER_STRUCT)));
    EXPECT_EQ(KRAO_bValid(DT_hObject(hLocation)), TRUE);
    EXPECT_EQ(KRAO_bValid(hLocation), FALSE);
    EXPECT_EQ(DT_bIsValid(hLocation), TRUE);

    EXPECT_EQ(DT.eType(hLocation), DSRL_TARGET_TYPE_LOCATION);
    EXPECT_EQ(DT.eType(hStock), DSRL_TARGET_TYPE_STOCK_SYMBOL);
    EXPECT_EQ(DT.hLocation(hLocation), hLocation);
    EXPECT_EQ(DT.hStockSymbol(hLocation), nullptr);
    EXPECT_EQ(DT.hLocation(hStock), nullptr);
    EXPECT_EQ(DT.hStockSymbol(hStock), hStock);

    // Equal bodies of different types are not equal targets.
    EXPECT_EQ(DT_bEqual(hLocation, hStock), FALSE);

    DT_vFree(hLocation);
    DT_vFree(hStock);
}

TEST_F(DtTest, CreateRefusesBadArgumentsAndHandlesOddNames)
{
    EXPECT_EQ(DT_hCreate(nullptr, DSRL_TARGET_TYPE_LOCATION, 8, nullptr, 0), nullptr);
    EXPECT_EQ(DT_hCreate("x", DSRL_TARGET_TYPE_INVALID, 8, nullptr, 0), nullptr);
    EXPECT_EQ(DT_hCreate("x", static_cast<DSRL_TARGET_TYPE_ENUM>(7), 8, nullptr, 0), nullptr);
    // Header and body together would overflow.
    EXPECT_EQ(DT_hCreate("x", DSRL_TARGET_TYPE_LOCATION, SIZE_MAX, nullptr, 0), nullptr);
    EXPECT_EQ(DT_hCreate("x", DSRL_TARGET_TYPE_LOCATION, SIZE_MAX - sizeof(DT_HEADER_STRUCT) + 1, nullptr, 0),
              nullptr);

    // A long name is cut to fit; an empty body is a target too.
    const std::string sLong(500, 'n');
    DSRL_TARGET_OBJECT hLong = DT_hCreate(sLong.c_str(), DSRL_TARGET_TYPE_STOCK_SYMBOL, 0, nullptr, 0);
    ASSERT_NE(hLong, nullptr);
    EXPECT_EQ(DT_eType(hLong), DSRL_TARGET_TYPE_STOCK_SYMBOL);
    DT_vFree(hLong);

    // With its own lock the target comes back locked by its creator.
    DSRL_TARGET_OBJECT hLocked = DT_hCreate("Location", DSRL_TARGET_TYPE_LOCATION, 4, nullptr, KRAO_OWN_LOCK);
    ASSERT_NE(hLocked, nullptr);
    EXPECT_EQ(KRAO_bLocked(DT_hObject(hLocked)), TRUE);
    KRAO_vUnlock(DT_hObject(hLocked));
    DT_vFree(hLocked);
}

TEST_F(DtTest, NullAndForeignHandlesAreInvalid)
{
    int iNotATarget[16] = {};
    KRA_OBJECT hPlain = KRAO_hCreate("plain", 64, nullptr, 0);
    ASSERT_NE(hPlain, nullptr);
    for (DSRL_TARGET_OBJECT hBad : {static_cast<void*>(nullptr), static_cast<void*>(&iNotATarget[8]),
                                    reinterpret_cast<void*>(uintptr_t{8}), hPlain})
    {
        EXPECT_EQ(DT_eType(hBad), DSRL_TARGET_TYPE_INVALID);
        EXPECT_EQ(DT_hLocation(hBad), nullptr);
        EXPECT_EQ(DT_hStockSymbol(hBad), nullptr);
        EXPECT_EQ(DT_bIsValid(hBad), FALSE);
        EXPECT_EQ(DT_hObject(hBad), nullptr);
        EXPECT_EQ(DT_hDuplicate(nullptr, hBad), nullptr);
        EXPECT_EQ(DT_bEqual(hBad, hBad), FALSE);
        DT_vDestroy(hBad);
        DT_vFree(hBad);
    }
    EXPECT_EQ(giDestroyCalls, 0);
    EXPECT_EQ(KRAO_bValid(hPlain), TRUE);
    KRAO_vDestroy(hPlain);
}

// =============================================================================================
// Copies and compares through the type tables
// =============================================================================================

TEST_F(DtTest, DuplicateAndEqualGoThroughTheTypesTable)
{
    KRA_OBJECT hOwner = KRAO_hCreate("owner", 16, nullptr, 0);
    ASSERT_NE(hOwner, nullptr);
    DSRL_TARGET_OBJECT hStock = hCreateTest(DSRL_TARGET_TYPE_STOCK_SYMBOL, 42);
    ASSERT_NE(hStock, nullptr);

    DSRL_TARGET_OBJECT hCopy = DT_hDuplicate(hOwner, hStock);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_NE(hCopy, hStock);
    EXPECT_EQ(DT_eType(hCopy), DSRL_TARGET_TYPE_STOCK_SYMBOL);
    EXPECT_EQ(KRAO_hParent(DT_hObject(hCopy)), hOwner);
    EXPECT_EQ(DT_bEqual(hStock, hCopy), TRUE);
    static_cast<KeyBody*>(hCopy)->n32Key = 43;
    EXPECT_EQ(DT_bEqual(hStock, hCopy), FALSE);

    // Without an owner the copy is a root.
    DSRL_TARGET_OBJECT hRoot = DT_hDuplicate(nullptr, hStock);
    ASSERT_NE(hRoot, nullptr);
    EXPECT_EQ(KRAO_hParent(DT_hObject(hRoot)), nullptr);

    // An owner that is no live object gives no copy, and the type is not asked.
    const int iCalls = giDuplicateCalls;
    int iNotAnObject = 0;
    EXPECT_EQ(DT_hDuplicate(&iNotAnObject, hStock), nullptr);
    EXPECT_EQ(giDuplicateCalls, iCalls);

    DT_vFree(hCopy);
    DT_vFree(hRoot);
    DT_vFree(hStock);
    KRAO_vDestroy(hOwner);
}

TEST_F(DtTest, ATypeWithoutATableIsAnotherType)
{
    DSRL_TARGET_OBJECT hFirst = hCreateTest(DSRL_TARGET_TYPE_LOCATION, 1);
    DSRL_TARGET_OBJECT hSecond = hCreateTest(DSRL_TARGET_TYPE_LOCATION, 1);
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_EQ(DT_bEqual(hFirst, hSecond), TRUE);

    DT_vSetTypeOperations(DSRL_TARGET_TYPE_LOCATION, nullptr);
    EXPECT_EQ(DT_hDuplicate(nullptr, hFirst), nullptr);
    EXPECT_EQ(DT_bEqual(hFirst, hSecond), FALSE);
    DT_vDestroy(hFirst);
    EXPECT_EQ(giDestroyCalls, 0);
    EXPECT_EQ(DT_bIsValid(hFirst), TRUE);
    // Casts still answer by the type word.
    EXPECT_EQ(DT_hLocation(hFirst), hFirst);

    // A table of a type that does not exist is ignored.
    DT_vSetTypeOperations(DSRL_TARGET_TYPE_INVALID, &kTestOperations);
    DT_vSetTypeOperations(static_cast<DSRL_TARGET_TYPE_ENUM>(DT_TYPE_COUNT + 5), &kTestOperations);
    EXPECT_EQ(DT_hDuplicate(nullptr, hFirst), nullptr);

    DT_vFree(hFirst);
    DT_vFree(hSecond);
}

// =============================================================================================
// Destruction
// =============================================================================================

TEST_F(DtTest, DestroyRunsThroughTheTypeAndFreeNeverCallsBack)
{
    DSRL_TARGET_OBJECT hDestroyed = hCreateTest(DSRL_TARGET_TYPE_LOCATION, 5);
    DSRL_TARGET_OBJECT hFreed = hCreateTest(DSRL_TARGET_TYPE_STOCK_SYMBOL, 6);
    ASSERT_NE(hDestroyed, nullptr);
    ASSERT_NE(hFreed, nullptr);

    // The type's destroy ends with the free, which does not call the type again.
    DT_vDestroy(hDestroyed);
    EXPECT_EQ(giDestroyCalls, 1);
    DT_vFree(hFreed);
    EXPECT_EQ(giDestroyCalls, 1);

    // Gone targets read as invalid from the live-object set, not from their freed memory.
    for (DSRL_TARGET_OBJECT hGone : {hDestroyed, hFreed})
    {
        EXPECT_EQ(DT_eType(hGone), DSRL_TARGET_TYPE_INVALID);
        EXPECT_EQ(DT_bIsValid(hGone), FALSE);
        EXPECT_EQ(DT_hObject(hGone), nullptr);
        EXPECT_EQ(DT_hLocation(hGone), nullptr);
        EXPECT_EQ(DT_hStockSymbol(hGone), nullptr);
        EXPECT_EQ(DT_hDuplicate(nullptr, hGone), nullptr);
        // A second release of either kind is ignored.
        DT_vDestroy(hGone);
        DT_vFree(hGone);
    }
    EXPECT_EQ(giDestroyCalls, 1);
}

} // namespace
