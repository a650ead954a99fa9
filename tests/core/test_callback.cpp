// Change-notification lists: masks and pending bits, suppression, initial bits, duplicate
// registration, mask changes, removal of the running callback and of others during a walk,
// registration during a walk, nested notifications and bits set from inside a callback.
#include <cstdint>

#include <gtest/gtest.h>

#include "core/kra_callback.h"
#include "core/kra_object.h"
#include "osal/test_task_support.h"

namespace
{

constexpr int TEST_MAX_CALLS = 32;

// One delivered call.
struct Call
{
    void* pvUser;       // which registration
    uint32_t un32Bits;  // what it got
    KRA_OBJECT hObject; // the object passed
};

// The test's list and what the callbacks saw; callbacks reach them through these pointers.
struct Recorder
{
    KRAU_CALLBACK_LIST_STRUCT sList{};
    Call asCalls[TEST_MAX_CALLS]{};
    int iCalls = 0;
    // Per-user actions taken inside the callback.
    void* pvUnregisterSelf = nullptr;  // this user unregisters itself
    void* pvUnregisterOther = nullptr; // this user unregisters pvVictim
    void* pvVictim = nullptr;
    void* pvRegisterNew = nullptr; // this user registers pvNewcomer
    void* pvNewcomer = nullptr;
    void* pvNests = nullptr;    // this user notifies the list again
    void* pvSetsBits = nullptr; // this user sets un32SetBits on the list
    uint32_t un32SetBits = 0;
};
Recorder* gpsRec = nullptr;

int aiUsers[8]; // distinct user-data addresses

void vCallback(KRA_OBJECT hObject, uint32_t un32Bits, void* pvUser);

void vCallback(KRA_OBJECT hObject, uint32_t un32Bits, void* pvUser)
{
    Recorder& sRec = *gpsRec;
    if (sRec.iCalls < TEST_MAX_CALLS)
    {
        sRec.asCalls[sRec.iCalls] = {pvUser, un32Bits, hObject};
    }
    sRec.iCalls++;
    if (pvUser == sRec.pvUnregisterSelf)
    {
        EXPECT_TRUE(KRAU_bUnregister(&sRec.sList, vCallback, pvUser));
        EXPECT_FALSE(KRAU_bUnregister(&sRec.sList, vCallback, pvUser)); // already gone
    }
    if (pvUser == sRec.pvUnregisterOther)
    {
        EXPECT_TRUE(KRAU_bUnregister(&sRec.sList, vCallback, sRec.pvVictim));
    }
    if (pvUser == sRec.pvRegisterNew)
    {
        EXPECT_TRUE(KRAU_bRegister(&sRec.sList, 0xFFFFFFFFu, vCallback, sRec.pvNewcomer, 0));
    }
    if (pvUser == sRec.pvSetsBits)
    {
        sRec.pvSetsBits = nullptr; // once
        KRAU_un32SetEvents(&sRec.sList, sRec.un32SetBits);
    }
    if (pvUser == sRec.pvNests)
    {
        sRec.pvNests = nullptr; // once
        EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    }
}

void vOtherCallback(KRA_OBJECT, uint32_t, void*) {}

class CallbackListTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        hObject = KRAO_hCreate("Watched", 8, KRA_INVALID_OBJECT, 0);
        ASSERT_NE(hObject, KRA_INVALID_OBJECT);
        gpsRec = &sRec;
    }
    void TearDown() override
    {
        KRAU_vDestroy(&sRec.sList);
        KRAO_vDestroy(hObject);
        gpsRec = nullptr;
    }
    // Initialises the list with user 0 (initial bits, mask) and registers users 1..n-1 with masks.
    void vMake(uint32_t un32Initial, std::initializer_list<uint32_t> aun32Masks)
    {
        auto it = aun32Masks.begin();
        ASSERT_TRUE(KRAU_bInitialize(&sRec.sList, hObject, un32Initial, *it, vCallback, &aiUsers[0]));
        int iUser = 1;
        for (++it; it != aun32Masks.end(); ++it, ++iUser)
        {
            ASSERT_TRUE(KRAU_bRegister(&sRec.sList, *it, vCallback, &aiUsers[iUser], 0));
        }
    }
    // The bits user iUser got in the calls from iFrom on (0 when not called); -1 when called twice.
    int64_t n64Got(int iUser, int iFrom = 0) const
    {
        int64_t n64Bits = 0;
        int iTimes = 0;
        for (int iCall = iFrom; iCall < sRec.iCalls && iCall < TEST_MAX_CALLS; ++iCall)
        {
            if (sRec.asCalls[iCall].pvUser == &aiUsers[iUser])
            {
                n64Bits = sRec.asCalls[iCall].un32Bits;
                ++iTimes;
            }
        }
        return iTimes > 1 ? -1 : n64Bits;
    }

    KRA_OBJECT hObject = KRA_INVALID_OBJECT;
    Recorder sRec;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Bits and masks
// ---------------------------------------------------------------------------------------------

TEST_F(CallbackListTest, PendingBitsReachEachCallbackOnceWithinItsMask)
{
    vMake(0, {0xFF, 0x10, 0x0F00});
    EXPECT_EQ(KRAU_un32SetEvents(&sRec.sList, 0x1), 0x1u);
    EXPECT_EQ(KRAU_un32SetEvents(&sRec.sList, 0x4), 0x5u);
    EXPECT_EQ(KRAU_un32SetEvents(&sRec.sList, 0), 0x5u); // no bits: the pending word
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0), 0x5); // two changes, one call
    EXPECT_EQ(n64Got(1), 0);   // none of its bits
    EXPECT_EQ(n64Got(2), 0);
    EXPECT_EQ(sRec.asCalls[0].hObject, hObject);
    EXPECT_TRUE(KRAU_bEventsPending(&sRec.sList, vCallback, &aiUsers[1]) == FALSE);

    // Bits outside a mask stay pending for that callback and arrive when its mask covers them.
    EXPECT_TRUE(KRAU_bModifyMask(&sRec.sList, vCallback, &aiUsers[1], 0x4, KRAU_MASK_ADD));
    EXPECT_TRUE(KRAU_bEventsPending(&sRec.sList, vCallback, &aiUsers[1]));
    int iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0, iFrom), 0); // already delivered
    EXPECT_EQ(n64Got(1, iFrom), 0x4);

    // The accumulated word collects everything since it was last taken.
    EXPECT_EQ(KRAU_un32TakeEvents(&sRec.sList), 0x5u);
    EXPECT_EQ(KRAU_un32TakeEvents(&sRec.sList), 0u);

    // Mask operations: set, add, remove; unknown operations change nothing; null callback: all.
    struct
    {
        uint32_t un32Operation; // what is done
        uint32_t un32Bits;      // with these bits
        BOOLEAN bResult;        // the answer
        uint32_t un32Delivered; // what user 2 gets of 0xFFFF
    } const asOps[] = {
        {KRAU_MASK_SET, 0x30, TRUE, 0x30},
        {KRAU_MASK_ADD, 0x01, TRUE, 0x31},
        {KRAU_MASK_REMOVE, 0x10, TRUE, 0x21},
        {3, 0xFFFF, FALSE, 0x21},
    };
    for (const auto& sOp : asOps)
    {
        EXPECT_EQ(KRAU_bModifyMask(&sRec.sList, vCallback, &aiUsers[2], sOp.un32Bits, sOp.un32Operation),
                  sOp.bResult)
            << sOp.un32Operation;
        KRAU_un32SetEvents(&sRec.sList, 0xFFFF);
        iFrom = sRec.iCalls;
        KRAU_bNotify(&sRec.sList);
        EXPECT_EQ(n64Got(2, iFrom), sOp.un32Delivered) << sOp.un32Operation;
    }
    EXPECT_FALSE(KRAU_bModifyMask(&sRec.sList, vCallback, &aiUsers[7], 1, KRAU_MASK_SET)); // unknown pair
    EXPECT_TRUE(KRAU_bModifyMask(&sRec.sList, nullptr, nullptr, 0x8000, KRAU_MASK_SET));   // every entry
    KRAU_un32SetEvents(&sRec.sList, 0xFFFF);
    iFrom = sRec.iCalls;
    KRAU_bNotify(&sRec.sList);
    for (int iUser = 0; iUser < 3; ++iUser)
    {
        EXPECT_EQ(n64Got(iUser, iFrom), 0x8000) << iUser;
    }
}

TEST_F(CallbackListTest, SuppressedBitsStayPendingUntilUnsuppressed)
{
    vMake(0, {0xFF});
    EXPECT_EQ(KRAU_un32SuppressEvents(&sRec.sList, 0x2), 0u);
    EXPECT_EQ(KRAU_un32SuppressEvents(&sRec.sList, 0x8), 0x2u);
    KRAU_un32SetEvents(&sRec.sList, 0x3);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0), 0x1);
    EXPECT_TRUE(
        KRAU_bEventsPending(&sRec.sList, vCallback, &aiUsers[0])); // the pending test ignores suppression
    int iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(sRec.iCalls, iFrom); // still suppressed
    EXPECT_EQ(KRAU_un32UnsuppressEvents(&sRec.sList, 0x2), 0xAu);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0, iFrom), 0x2);

    // All events: every bit not suppressed.
    KRAU_vSetAllEvents(&sRec.sList);
    iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0, iFrom), 0xF7);
}

TEST_F(CallbackListTest, InitialBitsGoToTheFirstCallbackAndToLateOnesThatAskForThem)
{
    vMake(0x6, {0xFF, 0xFF});
    EXPECT_TRUE(KRAU_bRegister(&sRec.sList, 0xFF, vCallback, &aiUsers[2], KRAU_REGISTER_WITH_INITIAL));
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0), 0x6);
    EXPECT_EQ(n64Got(1), 0); // registered with flag 0
    EXPECT_EQ(n64Got(2), 0x6);

    // Registering a pair again keeps one entry with its mask and pending bits.
    EXPECT_TRUE(KRAU_bRegister(&sRec.sList, 0x1, vCallback, &aiUsers[1], KRAU_REGISTER_WITH_INITIAL));
    KRAU_un32SetEvents(&sRec.sList, 0x80);
    const int iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(1, iFrom), 0x80); // once, with the old mask
    EXPECT_EQ(sRec.iCalls - iFrom, 3);
}

TEST_F(CallbackListTest, RefusalsAndTheEmptyList)
{
    EXPECT_FALSE(KRAU_bInitialize(nullptr, hObject, 0, 0xFF, vCallback, nullptr));
    // A list initialised with a null callback is usable but holds no entry.
    EXPECT_FALSE(KRAU_bInitialize(&sRec.sList, hObject, 0, 0xFF, nullptr, nullptr));
    EXPECT_FALSE(KRAU_bRegister(&sRec.sList, 0xFF, nullptr, nullptr, 0));
    EXPECT_FALSE(KRAU_bUnregister(&sRec.sList, nullptr, nullptr));
    EXPECT_FALSE(KRAU_bUnregister(&sRec.sList, vCallback, &aiUsers[0]));
    EXPECT_FALSE(KRAU_bNotifyCallback(&sRec.sList, vCallback, &aiUsers[0]));
    EXPECT_FALSE(KRAU_bNotifyCallback(&sRec.sList, nullptr, nullptr));
    EXPECT_FALSE(KRAU_bEventsPending(&sRec.sList, vCallback, &aiUsers[0]));
    EXPECT_TRUE(KRAU_bModifyMask(&sRec.sList, nullptr, nullptr, 1, KRAU_MASK_SET)); // every entry of none

    // Empty: TRUE only when pending bits lie outside the suppressed word.
    EXPECT_FALSE(KRAU_bNotify(&sRec.sList));
    KRAU_un32SetEvents(&sRec.sList, 0x4);
    KRAU_un32SuppressEvents(&sRec.sList, 0x4);
    EXPECT_FALSE(KRAU_bNotify(&sRec.sList));
    KRAU_un32UnsuppressEvents(&sRec.sList, 0x4);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));

    // Operations on an uninitialised or destroyed list fail without touching anything.
    KRAU_CALLBACK_LIST_STRUCT sBlank{};
    EXPECT_FALSE(KRAU_bRegister(&sBlank, 1, vCallback, nullptr, 0));
    EXPECT_FALSE(KRAU_bNotify(&sBlank));
    EXPECT_FALSE(KRAU_bNotify(nullptr));
    EXPECT_EQ(KRAU_un32SetEvents(nullptr, 1), 0u);
    EXPECT_EQ(KRAU_un32TakeEvents(nullptr), 0u);
    KRAU_vDestroy(&sBlank);
    KRAU_vDestroy(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Changes from inside a notification
// ---------------------------------------------------------------------------------------------

TEST_F(CallbackListTest, CallbackUnregisteringItselfIsNotCalledAgainAndIsGoneAfterwards)
{
    vMake(0, {0xFF, 0xFF, 0xFF});
    sRec.pvUnregisterSelf = &aiUsers[1];
    KRAU_un32SetEvents(&sRec.sList, 0x1);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0), 0x1);
    EXPECT_EQ(n64Got(1), 0x1);
    EXPECT_EQ(n64Got(2), 0x1); // the walk went on past the removed entry

    // It is gone: not called, not found, registering it again makes a fresh entry.
    KRAU_un32SetEvents(&sRec.sList, 0x2);
    int iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(1, iFrom), 0);
    EXPECT_EQ(sRec.iCalls - iFrom, 2);
    EXPECT_FALSE(KRAU_bUnregister(&sRec.sList, vCallback, &aiUsers[1]));
    EXPECT_FALSE(KRAU_bModifyMask(&sRec.sList, vCallback, &aiUsers[1], 1, KRAU_MASK_SET));
    sRec.pvUnregisterSelf = nullptr;
    EXPECT_TRUE(KRAU_bRegister(&sRec.sList, 0xFF, vCallback, &aiUsers[1], 0));
    KRAU_un32SetEvents(&sRec.sList, 0x4);
    iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(1, iFrom), 0x4);
}

TEST_F(CallbackListTest, UnregisteringAnotherDuringTheWalkSkipsItAndRemovesItAfterwards)
{
    struct
    {
        int iActor;  // the callback that unregisters
        int iVictim; // the one it removes
        int iCalls;  // calls in that notification
    } const asCases[] = {
        {0, 2, 2}, // a later entry: not called in this walk
        {2, 0, 3}, // an earlier entry, already called
        {1, 1, 3}, // itself
    };
    for (const auto& sCase : asCases)
    {
        KRAU_vDestroy(&sRec.sList);
        sRec = Recorder{};
        vMake(0, {0xFF, 0xFF, 0xFF});
        sRec.pvUnregisterOther = &aiUsers[sCase.iActor];
        sRec.pvVictim = &aiUsers[sCase.iVictim];
        KRAU_un32SetEvents(&sRec.sList, 0x1);
        EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
        EXPECT_EQ(sRec.iCalls, sCase.iCalls) << sCase.iActor << "->" << sCase.iVictim;
        sRec.pvUnregisterOther = nullptr;
        KRAU_un32SetEvents(&sRec.sList, 0x2);
        const int iFrom = sRec.iCalls;
        EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
        EXPECT_EQ(sRec.iCalls - iFrom, 2) << sCase.iActor << "->" << sCase.iVictim;
        EXPECT_EQ(n64Got(sCase.iVictim, iFrom), 0);
    }
}

TEST_F(CallbackListTest, CallbackRegisteredDuringAWalkWaitsForTheNextNotification)
{
    vMake(0, {0xFF, 0xFF});
    sRec.pvRegisterNew = &aiUsers[0];
    sRec.pvNewcomer = &aiUsers[5];
    KRAU_un32SetEvents(&sRec.sList, 0x1);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(sRec.iCalls, 2);
    EXPECT_EQ(n64Got(5), 0);
    sRec.pvRegisterNew = nullptr;
    KRAU_un32SetEvents(&sRec.sList, 0x2);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(5, 2), 0x2);
}

TEST_F(CallbackListTest, NestedNotificationDeliversEachBitOnceAndDefersRemovals)
{
    vMake(0, {0xFF, 0xFF, 0xFF});
    // User 0 notifies again from inside its callback, with a new bit set first; user 1 removes
    // itself inside the nested walk, which must not free the entry the outer walk still holds.
    sRec.pvSetsBits = &aiUsers[0];
    sRec.un32SetBits = 0x10;
    sRec.pvNests = &aiUsers[0];
    sRec.pvUnregisterSelf = &aiUsers[1];
    KRAU_un32SetEvents(&sRec.sList, 0x1);
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    // Inner walk: user 0 (0x10, set during its own call), user 1 (0x11), user 2 (0x11); the
    // outer walk then finds nothing left for users 1 (removed) and 2.
    EXPECT_EQ(sRec.iCalls, 4);
    EXPECT_EQ(sRec.asCalls[0].pvUser, &aiUsers[0]);
    EXPECT_EQ(sRec.asCalls[0].un32Bits, 0x1u);
    EXPECT_EQ(sRec.asCalls[1].pvUser, &aiUsers[0]);
    EXPECT_EQ(sRec.asCalls[1].un32Bits, 0x10u); // not lost although set during its own call
    EXPECT_EQ(n64Got(1), 0x11);
    EXPECT_EQ(n64Got(2), 0x11);

    sRec.pvUnregisterSelf = nullptr;
    KRAU_un32SetEvents(&sRec.sList, 0x2);
    const int iFrom = sRec.iCalls;
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(sRec.iCalls - iFrom, 2);
    EXPECT_EQ(n64Got(1, iFrom), 0);
}

TEST_F(CallbackListTest, NotifyOneDeliversToThatCallbackOnly)
{
    vMake(0, {0xFF, 0xFF});
    EXPECT_TRUE(
        KRAU_bRegister(&sRec.sList, 0xFF, vOtherCallback, &aiUsers[0], 0)); // another function, same data
    KRAU_un32SetEvents(&sRec.sList, 0x3);
    EXPECT_TRUE(KRAU_bNotifyCallback(&sRec.sList, vCallback, &aiUsers[1]));
    EXPECT_EQ(sRec.iCalls, 1);
    EXPECT_EQ(n64Got(1), 0x3);
    EXPECT_FALSE(KRAU_bNotifyCallback(&sRec.sList, vCallback, &aiUsers[6]));
    // The list's pending word is unchanged: a full notification still reaches the others.
    EXPECT_TRUE(KRAU_bNotify(&sRec.sList));
    EXPECT_EQ(n64Got(0, 1), 0x3);
    EXPECT_EQ(n64Got(1, 1), 0);
    // Removal from inside a single delivery also waits for its end.
    sRec.pvUnregisterSelf = &aiUsers[0];
    KRAU_un32SetEvents(&sRec.sList, 0x4);
    EXPECT_TRUE(KRAU_bNotifyCallback(&sRec.sList, vCallback, &aiUsers[0]));
    EXPECT_FALSE(KRAU_bNotifyCallback(&sRec.sList, vCallback, &aiUsers[0]));
    EXPECT_TRUE(KRAU_bUnregister(&sRec.sList, vOtherCallback, &aiUsers[0]));
}
