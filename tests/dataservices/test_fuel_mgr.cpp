// The fuel and EV-charging manager on the started library: its start and stop, the duplicate
// filter and region selection of price units, the ageing of prices, the support object's lock
// across text updates and price units, the fuel-type walk and the logo files.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fuel_world.h"

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "osal/osal_timer.h"

namespace fuel_test
{
namespace
{

using ds_kit::kTestTime;

// ---------------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------------

TEST_F(FuelService, StartRefusesBadArgumentsAndLeavesNothingRegistered)
{
    struct Case
    {
        const char* pacWhat;
        uint32_t bSortByType;
        uint32_t un32Options;
    };
    // One thing is wrong per row. The first row breaks only the sort flag; the others keep it at 0
    // or 1 and break the option mask. The last row adds DATA_OPTION_REF_DB_PATH, which the good
    // start below uses, so its refusal has to come from the other bit.
    const Case aCases[] = {
        {"sort by type 2", 2, 0},
        {"option bit 1", 0, DATA_OPTION_NO_DEFAULT},
        {"option bit 2", 0, DATA_OPTION_VALUE},
        {"bits 0 and 2", 1, DATA_OPTION_REF_DB_PATH | DATA_OPTION_VALUE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        DATA_SERVICE_OPTIONS_STRUCT sOptions = {c.un32Options, "/tmp", 1};
        EXPECT_EQ(hStart(c.bSortByType, &sOptions), nullptr);
    }
    // Nothing stayed registered: a good start under the same name works.
    DATA_SERVICE_OPTIONS_STRUCT sOptions = {DATA_OPTION_REF_DB_PATH, m_oDir.path().c_str(), 0};
    ASSERT_NE(hStart(1, &sOptions), nullptr);
    ASSERT_NO_FATAL_FAILURE(vBarrier());
}

// The start alone opens neither plug-in. The test raises READY on the manager by hand and only
// then reads the log for the database and protocol calls.
TEST_F(FuelService, RegistersWithPrefixAndMaskAndOpensItsPlugInsWhenReady)
{
    DATA_SERVICE_OPTIONS_STRUCT sOptions = {DATA_OPTION_REF_DB_PATH, "/ref/dir", 0};
    ASSERT_NE(hStart(0, &sOptions), nullptr);
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(m_hService);
    ASSERT_NE(psManager, nullptr);
    EXPECT_EQ(psManager->bPrefixDsi, 1);
    EXPECT_EQ(psManager->un32EventMask, FUEL_MGR_EVENT_MASK);
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    // A lambda cannot capture a data member by value, so the handle is first copied into a local
    // that the lambda can own.
    DATA_SERVICE_OBJECT hService = m_hService;
    OnDsm([hService] { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
    // The database opened with the directory of the options, then the protocol with the database.
    const auto aOpens = m_oFake.log().calls("db.hOpen");
    ASSERT_EQ(aOpens.size(), 1u);
    ASSERT_EQ(aOpens[0].aTexts.size(), 1u);
    EXPECT_EQ(aOpens[0].aTexts[0], "/ref/dir");
    const auto aCreates = m_oFake.log().calls("protocol.hCreate");
    ASSERT_EQ(aCreates.size(), 1u);
    EXPECT_EQ(aCreates[0].aValues.back(), 0x6000);
}

TEST_F(FuelService, AFailedDatabaseOpenReportsItsErrorAndTheServiceFails)
{
    // Both answers must be in place before READY is raised, since that is when the database is
    // opened. The 0 stands for a null database handle, and 27 is the code the service has to pass
    // on unchanged instead of its own FUEL_MGR_ERROR.
    m_oFake.log().answer("db.hOpen", 0);
    m_oFake.log().answer("db.error", 27);
    ASSERT_NE(hStart(), nullptr);
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    DATA_SERVICE_OBJECT hService = m_hService;
    OnDsm([hService] { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), 27u);
    // The protocol is created from an open database, so a failed open must end the sequence before
    // that step.
    EXPECT_EQ(m_oFake.log().count("protocol.hCreate"), 0u);
}

TEST_F(FuelService, StoppingDeliversTheStateEventOnceMoreThenNothing)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    const size_t tBefore = aAppEvents().size();
    DATA_SERVICE_OBJECT hService = m_hService;
    // Removal finishes later than this call returns. The handle turning invalid is the sign that
    // the service is gone, and only then are the event list and the plug-in log final.
    ASSERT_TRUE(DATA_bRemoveService(hService));
    ASSERT_TRUE(kernel_test::bWaitFor([hService] { return DATA_bIsValidService(hService) != TRUE; }));
    // The handle is no longer valid, so the member is cleared before the fixture's teardown can
    // use it again.
    m_hService = nullptr;
    const auto aEvents = aAppEvents();
    // An exact count catches both faults: no closing event at all, and a further event after the
    // closing one.
    ASSERT_EQ(aEvents.size(), tBefore + 1);
    EXPECT_EQ(aEvents.back().un32Events, FUEL_MGR_APP_EVENT_STATE);
    // Everything the service made is gone with it.
    EXPECT_EQ(m_oFake.log().count("protocol.vDestroy"), 1u);
    EXPECT_EQ(m_oFake.log().count("db.vClose"), 1u);
}

TEST_F(FuelService, PayloadsAndProductNotificationsReachTheProtocol)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    ds_kit::BufferPool oPool;
    struct Case
    {
        const char* pacWhat;
        uint32_t un32Event;
        bool bNullData;
        int64_t n64ProtocolAnswer; // of the protocol slot the event reaches
        const char* pacSlot;
        bool bError; // the service reports error 1
    };
    // The rows separate failures the service survives from those it does not. An access unit the
    // protocol fails leaves it READY, whereas a refused product change or a payload event without
    // data puts it into ERROR.
    const Case aCases[] = {
        {"an access unit", DATA_EVENT_PAYLOAD, false, 1, "protocol.bProcessAccessUnit", false},
        {"an access unit the protocol fails", DATA_EVENT_PAYLOAD, false, 0, "protocol.bProcessAccessUnit",
         false},
        {"a product change", DATA_EVENT_PRODUCT, false, 1, "protocol.bProductState", false},
        {"a product change the protocol refuses", DATA_EVENT_PRODUCT, false, 0, "protocol.bProductState",
         true},
        {"no access unit", DATA_EVENT_PAYLOAD, true, 1, "protocol.bProcessAccessUnit", true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        // Clearing comes before the answer is set, so the call count below covers this row alone
        // and does not include calls from the start or from earlier rows.
        m_oFake.log().clear();
        m_oFake.log().answer(c.pacSlot, c.n64ProtocolAnswer);
        DATA_PRODUCT_EVENT_STRUCT sProduct = {3, 1, 2};
        void* pvData = nullptr;
        if (!c.bNullData)
        {
            pvData = c.un32Event == DATA_EVENT_PAYLOAD ? static_cast<void*>(oPool.buffer({1, 2, 3}))
                                                       : static_cast<void*>(&sProduct);
        }
        // Read again on each pass, because a row that ends in error replaces the service and with
        // it the handle.
        DATA_SERVICE_OBJECT hService = m_hService;
        const size_t tEvents = aAppEvents().size();
        OnDsm([&] { FUEL_MGR_vEventCallback(DATA_hManager(hService), c.un32Event, pvData, nullptr); });
        // A null payload has to be caught in the manager, before the protocol slot is reached.
        EXPECT_EQ(m_oFake.log().count(c.pacSlot), c.bNullData ? 0u : 1u);
        // Whatever the protocol left of the unit is freed.
        EXPECT_EQ(oPool.blocksInUse(), 0u);
        // The application hears of a product change even when the protocol refuses it. Only growth
        // is checked, because the refusal also changes the service state and may add events.
        if (c.un32Event == DATA_EVENT_PRODUCT)
        {
            EXPECT_GT(aAppEvents().size(), tEvents);
        }
        if (c.bError)
        {
            ASSERT_TRUE(
                kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
            EXPECT_EQ(DATA_eServiceErrorCode(m_hService), FUEL_MGR_ERROR);
            // A service in ERROR is of no use to the next row, so the fixture is taken down and
            // built up by hand. Ending with a started service also leaves the framework's own
            // TearDown the state it expects after the last row.
            ASSERT_NO_FATAL_FAILURE(TearDown());
            ASSERT_NO_FATAL_FAILURE(SetUp());
            ASSERT_NO_FATAL_FAILURE(vStartReady());
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE(vBarrier());
            EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Price units
// ---------------------------------------------------------------------------------------------

TEST_F(FuelService, SelectRegionNeedsTheVersionAKnownRegionAndInterest)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hArea = hList({hCircle(0, 5)});
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    struct Case
    {
        const char* pacWhat;
        int16_t n16Region;
        bool bVersionEqual;
        bool bSelected;
    };
    // Each refused row fails a single condition and meets the other two, so a check dropped from
    // bSelectRegion shows up as exactly one failing row.
    const Case aCases[] = {
        {"a wanted region", kRegion, true, true},
        {"another version", kRegion, false, false},
        {"an unknown region", 77, true, false},
        {"a region no target touches", kQuietRegion, true, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        // Set on every pass, so that the mismatch of the second row cannot stay in force and hide
        // why the third and fourth are refused.
        m_oFake.log().answer("db.bVersionEqual", c.bVersionEqual ? 1 : 0);
        BOOLEAN bSelected = FALSE;
        DATA_SERVICE_OBJECT hService = m_hService;
        // The result is written through a reference and read on the next line, which relies on
        // OnDsm returning only after the lambda has run.
        OnDsm([&] { bSelected = FUEL_MGR.sServices.bSelectRegion(hService, c.n16Region, kVersion); });
        EXPECT_EQ(bSelected == TRUE, c.bSelected);
    }
}

TEST_F(FuelService, ARepeatedUnitIsDroppedWithin2700SecondsAndTakenAfter)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hArea = hList({hCircle(0, 5)});
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    // Each attempt uses a new hash: a second that passes between setting the clock and the check
    // would make it another case, and the attempt is made again.
    bool bChecked = false;
    // Up to ten attempts, with hashes 100 to 109. A used hash cannot serve again, because its
    // first sight is already recorded and the opening unit of the next attempt could be dropped.
    for (uint32_t un32Hash = 100; un32Hash < 110 && !bChecked; ++un32Hash)
    {
        ASSERT_TRUE(ds_kit::SetClock(kTestTime));
        ASSERT_TRUE(bPriceUnit(kRegion, un32Hash, {}));
        ASSERT_TRUE(ds_kit::SetClock(kTestTime + FUEL_MGR_HASH_SECONDS));
        const bool bTaken = bPriceUnit(kRegion, un32Hash, {});
        uint32_t un32After = 0;
        ASSERT_EQ(OSAL_eTimeGet(&un32After), OSAL_SUCCESS);
        // The result counts only if the clock still shows the exact limit. With 2700 seconds, a
        // reading of kTestTime + 2700 proves the check ran at that age, where the unit is still a
        // duplicate; a reading of kTestTime + 2701 says nothing and the attempt is discarded.
        if (un32After == kTestTime + FUEL_MGR_HASH_SECONDS)
        {
            EXPECT_FALSE(bTaken);
            bChecked = true;
        }
    }
    ASSERT_TRUE(bChecked);
    // 2701 seconds after the first sight it is taken again, and then dropped as fresh.
    ASSERT_TRUE(ds_kit::SetClock(kTestTime + 2 * FUEL_MGR_HASH_SECONDS + 1));
    // Hash 200 lies outside the range the loop used, so this is its first sight.
    ASSERT_TRUE(bPriceUnit(kRegion, 200, {}));
    // The gap to the first sight is (3 x 2700 + 2) - (2 x 2700 + 1) = 2701 seconds, one more than
    // the last age that is still dropped.
    ASSERT_TRUE(ds_kit::SetClock(kTestTime + 3 * FUEL_MGR_HASH_SECONDS + 2));
    EXPECT_TRUE(bPriceUnit(kRegion, 200, {}));
    // Dropping this one shows that the unit accepted just before renewed the recorded time;
    // measured from the first sight it would be too old to count as a duplicate.
    EXPECT_FALSE(bPriceUnit(kRegion, 200, {}));
    // Another hash is always taken.
    EXPECT_TRUE(bPriceUnit(kRegion, 201, {}));
}

TEST_F(FuelService, EveryAcceptedUnitAndTextUpdateLeavesTheSupportLockFree)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hArea = hList({hCircle(0, 5)});
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    KRA_OBJECT hLock = hSupport();
    // Tells whether a task other than the caller could get the lock now. It is also called from
    // within OnDsm while the service holds the lock, so the attempt runs on a thread of its own.
    auto bOtherTaskLocks = [hLock]
    {
        bool bTaken = false;
        std::thread oOther(
            [&]
            {
                // The try must not wait. A blocking lock would wait for the caller to release it
                // while the caller waits in join, and neither would go on.
                bTaken = KRAO_bLock(hLock, KRAO_LOCK_TRY) == TRUE;
                if (bTaken)
                {
                    KRAO_vUnlock(hLock);
                }
            });
        // Joining first makes the other thread's write to bTaken complete and visible before it is
        // returned.
        oOther.join();
        return bTaken;
    };
    DATA_SERVICE_OBJECT hService = m_hService;

    // A price unit holds the lock from the hash check to its end.
    bool bHeld = true;
    OnDsm(
        [&]
        {
            ASSERT_TRUE(FUEL_MGR.sServices.bSelectRegion(hService, kRegion, kVersion));
            // A successful hash check leaves the lock held, so it has to be paired with
            // vEndRegion. A path that leaves out that call would shut out other tasks for good.
            ASSERT_TRUE(FUEL_MGR.sServices.bCheckPriceHash(hService, 7, kRegion, kVersion));
            bHeld = !bOtherTaskLocks();
            FUEL_MGR.sServices.vEndRegion(hService);
        });
    EXPECT_TRUE(bHeld);
    EXPECT_TRUE(bOtherTaskLocks());

    // A text update holds it from its begin to its end.
    OnDsm(
        [&]
        {
            ASSERT_TRUE(FUEL_MGR.sServices.bBeginTextUpdate(hService, 4));
            bHeld = !bOtherTaskLocks();
            FUEL_MGR.sServices.vEndTextUpdate(hService, 4);
        });
    EXPECT_TRUE(bHeld);
    EXPECT_TRUE(bOtherTaskLocks());

    // A begin the database refuses reports 6 and keeps nothing locked.
    m_oFake.log().answer("db.bSetVersion", 0);
    // Starts as TRUE so that the expectation below can only be met by the call itself writing
    // FALSE.
    BOOLEAN bBegun = TRUE;
    OnDsm([&] { bBegun = FUEL_MGR.sServices.bBeginTextUpdate(hService, 5); });
    EXPECT_FALSE(bBegun);
    // After a refused begin there is no vEndTextUpdate to release the lock, so the begin has to do
    // it itself. This case comes last because it leaves the service in ERROR.
    EXPECT_TRUE(bOtherTaskLocks());
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), FUEL_MGR_ERROR_DB_WRITE);
}

// ---------------------------------------------------------------------------------------------
// Ageing
// ---------------------------------------------------------------------------------------------

class FuelAgeing : public FuelService
{
  protected:
    // A list holding station 1 with stored prices of the given times.
    DSRL_OBJECT hStationWithPrices(const std::vector<uint32_t>& aTimes)
    {
        // The prices start empty and are filled from aTimes below; the row describes the same
        // station 1 that un8Prices later looks up.
        Stored sStored{kRegion, 1, kLat, kLon, {}};
        uint8_t un8Type = 0;
        for (uint32_t un32Time : aTimes)
        {
            // Every time gets a fuel type of its own, counted up from 0. Two times therefore give
            // types 0 and 1, and the station shows two separate prices.
            sStored.aPrices.push_back(Price(un8Type++, 300, un32Time));
        }
        // The row has to be in the world before the list is made, since the list is expected to
        // come up READY with these prices already on the station.
        TheWorld().aStored.push_back(sStored);
        DSRL_OBJECT hFavorites = hList({hStationTarget(kRegion, 1)});
        // An ASSERT macro returns without a value and does not compile in a function that returns
        // a handle, hence EXPECT.
        EXPECT_TRUE(bState(hFavorites, DSRL_STATE_READY));
        return hFavorites;
    }

    // Milliseconds left on the ageing timer, or 0 when the time cannot be read. Tests take 0 to
    // mean that no timer is running.
    uint32_t un32TimerMs()
    {
        uint32_t un32Ms = 0;
        DATA_TIMED_EVENT_STRUCT* psTimer = FUEL_MGR_psAgeingTimer(m_hService);
        if (OSAL_eTimerRemainingTime(psTimer->hTimer, &un32Ms) != OSAL_SUCCESS)
        {
            return 0;
        }
        return un32Ms;
    }

    // Runs one ageing pass at once instead of waiting days for it. Callers set the clock first,
    // because the pass judges prices by the time it finds there. The real timer is stopped
    // beforehand so that its own expiry cannot add a second pass, and the barrier lets the pass
    // finish before results are read.
    void vAge()
    {
        DATA_TIMED_EVENT_STRUCT* psTimer = FUEL_MGR_psAgeingTimer(m_hService);
        OnDsm([psTimer] { (void)DATA_bStopTimer(psTimer); });
        ASSERT_TRUE(ds_kit::FireTimedEvent(psTimer));
        ASSERT_NO_FATAL_FAILURE(vBarrier());
    }

    // A missing station and a station without prices both give 0, so callers first check for a
    // non-zero count to know that the station was there.
    uint8_t un8Prices(DSRL_OBJECT hFavorites)
    {
        FUEL_STATION_OBJECT hStation = hEntry(hFavorites, Key(kRegion, 1));
        return hStation != nullptr ? FUEL_STATION.un8NumPrices(hStation) : 0;
    }
};

TEST_F(FuelAgeing, APriceFiveDaysOldGoesAndTheTimerWaitsForTheNextOldest)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    const uint32_t un32Now = kTestTime;
    DSRL_OBJECT hFavorites = hStationWithPrices({un32Now - 1000, un32Now - 100000});
    ASSERT_EQ(un8Prices(hFavorites), 2);
    // The timer runs for the oldest price: 432000 - 100000 seconds.
    const double dExpected = (FUEL_MGR_PRICE_LIFETIME - 100000) * 1000.0;
    // That is 332000 seconds, or 332000000 ms. The 5000 ms of tolerance absorb the time that runs
    // between starting the timer and reading it.
    EXPECT_NEAR(un32TimerMs(), dExpected, 5000.0);

    // 332000 seconds later the older price is exactly 5 days old and goes.
    ASSERT_TRUE(ds_kit::SetClock(un32Now + FUEL_MGR_PRICE_LIFETIME - 100000));
    ASSERT_NO_FATAL_FAILURE(vAge());
    // At this clock the older price is 100000 + 332000 = 432000 seconds old and reaches the limit;
    // the newer one is 1000 + 332000 = 333000 seconds old and stays.
    EXPECT_EQ(un8Prices(hFavorites), 1);
    // The remaining price has 432000 - 333000 = 99000 seconds to live, and the timer must have
    // been started anew for that span.
    EXPECT_NEAR(un32TimerMs(), (FUEL_MGR_PRICE_LIFETIME - (FUEL_MGR_PRICE_LIFETIME - 100000 + 1000)) * 1000.0,
                5000.0);

    // With the last price gone the timer is not started again.
    ASSERT_TRUE(ds_kit::SetClock(un32Now + FUEL_MGR_PRICE_LIFETIME));
    ASSERT_NO_FATAL_FAILURE(vAge());
    EXPECT_EQ(un8Prices(hFavorites), 0);
    // The pass must not arm the timer when no price is left; un32TimerMs reports a stopped timer
    // as 0.
    EXPECT_EQ(un32TimerMs(), 0u);
    EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
}

TEST_F(FuelAgeing, AClockBehindTheOldestPriceNeverUnderflowsTheTimer)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // A price stamped an hour ahead of the clock (the clock stepped back).
    DSRL_OBJECT hFavorites = hStationWithPrices({kTestTime + 3600});
    ASSERT_EQ(un8Prices(hFavorites), 1);
    // Now minus stamp would be -3600, which wraps to 4294963696 in 32 unsigned bits and would look
    // far past the lifetime. The price has to count as new instead: a full 432000 seconds, and not
    // 435600, which the tolerance would reject.
    EXPECT_NEAR(un32TimerMs(), FUEL_MGR_PRICE_LIFETIME * 1000.0, 5000.0);
    // The first check covered the timer set when the list was loaded. This pass, with the clock
    // unchanged, covers the ageing handler, which must neither drop the price nor shorten the
    // wait.
    ASSERT_NO_FATAL_FAILURE(vAge());
    EXPECT_EQ(un8Prices(hFavorites), 1);
    EXPECT_NEAR(un32TimerMs(), FUEL_MGR_PRICE_LIFETIME * 1000.0, 5000.0);
    EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
}

// No list and no prices exist here, so the error can only come from the check of the clock itself.
TEST_F(FuelAgeing, AClockBeforeTheEarliestValidTimeIsAnError)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // The limit value itself is used, so the comparison has to treat a clock equal to
    // FUEL_MGR_EARLIEST_TIME as not yet valid.
    ASSERT_TRUE(ds_kit::SetClock(FUEL_MGR_EARLIEST_TIME));
    ASSERT_NO_FATAL_FAILURE(vAge());
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), FUEL_MGR_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------

TEST_F(FuelService, FuelTypesAreWalkedPastBrandTextsWithTheirSecondTexts)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DATA_SERVICE_OBJECT hService = m_hService;
    struct Text
    {
        uint8_t un8Id;
        uint8_t bIsBrand;
        const char* pacText;
        const char* pacSecond;
    };
    // Entered in descending id order with a brand in the middle, so the expected result proves two
    // things: the walk goes by ascending id, and it steps over the brand without stopping.
    const Text aTexts[] = {{2, 0, "Diesel", nullptr}, {1, 1, "Acme", nullptr}, {0, 0, "Regular", "Unleaded"}};
    for (const Text& t : aTexts)
    {
        FUEL_TEXT_ENTRY_STRUCT sText = {t.un8Id, t.bIsBrand, STRING_hCreate(t.pacText, 0),
                                        t.pacSecond != nullptr ? STRING_hCreate(t.pacSecond, 0) : nullptr};
        ASSERT_TRUE(FUEL_MGR.sServices.bSetText(hService, &sText));
        EXPECT_EQ(sText.hText, nullptr); // taken over
    }
    // A text set again for an existing entry is copied into it.
    FUEL_TEXT_ENTRY_STRUCT sAgain = {2, 0, STRING_hCreate("Diesel #2", 0), nullptr};
    ASSERT_TRUE(FUEL_MGR.sServices.bSetText(hService, &sAgain));

    std::vector<std::string> aSeen;
    // The walk takes a plain function pointer, to which only a lambda without captures converts.
    // The result vector therefore travels through the untyped context argument.
    auto tnWalk = [](STRING_OBJECT hText, uint32_t eType, void* pvSeen) -> BOOLEAN
    {
        static_cast<std::vector<std::string>*>(pvSeen)->push_back(std::string(STRING_pacCStr(hText)) + "/" +
                                                                  std::to_string(eType));
        return TRUE;
    };
    EXPECT_EQ(FUEL_MGR.eIterateFuelTypes(hService, tnWalk, &aSeen), KRA_RETURN_CODE_SUCCESS);
    // An entry with a second text calls back twice under the same type, which is why type 0
    // appears for both Regular and Unleaded.
    EXPECT_EQ(aSeen, (std::vector<std::string>{"Regular/0", "Unleaded/0", "Diesel #2/2"}));
    EXPECT_EQ(FUEL_MGR.eIterateFuelTypes(hService, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(FUEL_MGR.eIterateFuelTypes(nullptr, tnWalk, &aSeen), KRA_RETURN_CODE_INVALID_INPUT);
}

// ---------------------------------------------------------------------------------------------
// Logos
// ---------------------------------------------------------------------------------------------

TEST_F(FuelService, LogoFilesAreWrittenOnceNamedByIdAndTypeAndBadIdsRefused)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DATA_SERVICE_OBJECT hService = m_hService;
    // The trailing slash is needed because the file name is appended to the directory text as it
    // stands.
    const std::string sDirectory = m_oDir.path("logos") + "/";
    ASSERT_TRUE(FUEL_MGR.sServices.bSetLogoPaths(hService, STRING_hCreate(sDirectory.c_str(), 0),
                                                 STRING_hCreate((m_oDir.path() + "/").c_str(), 0)));
    ds_kit::BufferPool oPool;
    const ds_kit::Bytes aPng = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // The id is padded to three digits and followed by the type: id 7 with FUEL_LOGO_HIGH gives
    // I007_T2.
    const std::string sFile = sDirectory + "I007_T2.png";

    FUEL_LOGO_RECORD_STRUCT sLogo = {7, FUEL_LOGO_HIGH, 1, 0, 0};
    BOOLEAN bDone = FALSE;
    OnDsm([&] { bDone = FUEL_MGR.sServices.bUpdateLogo(hService, &sLogo, 0, oPool.buffer(aPng)); });
    ASSERT_TRUE(bDone);
    std::ifstream oIn(sFile, std::ios::binary);
    ASSERT_TRUE(oIn.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const ds_kit::Bytes aRead((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    EXPECT_EQ(aRead, aPng);
    struct stat sStat = {};
    ASSERT_EQ(::stat(m_oDir.path("logos").c_str(), &sStat), 0);
    // The mask strips the file-type bits from st_mode, leaving the permissions: full access for
    // the owner and none for others.
    EXPECT_EQ(sStat.st_mode & 0777, 0700u);
    EXPECT_EQ(m_oFake.log().count("db.bStoreLogo"), 1u);

    // The same version and flag write nothing (the file removed here stays away).
    std::filesystem::remove(sFile);
    OnDsm([&] { bDone = FUEL_MGR.sServices.bUpdateLogo(hService, &sLogo, 0, oPool.buffer(aPng)); });
    // Skipping a logo that is already held counts as success. That the file stays away shows the
    // decision rests on the recorded version and not on a look at the disk.
    EXPECT_TRUE(bDone);
    EXPECT_FALSE(std::filesystem::exists(sFile));
    EXPECT_EQ(m_oFake.log().count("db.bStoreLogo"), 1u);

    // A removal deletes the entry and forgets the row.
    std::ofstream(sFile) << "x";
    OnDsm([&] { bDone = FUEL_MGR.sServices.bUpdateLogo(hService, &sLogo, 1, nullptr); });
    EXPECT_TRUE(bDone);
    EXPECT_FALSE(std::filesystem::exists(sFile));
    // The count rises from 1 to 2 because a removal also goes through bStoreLogo to update the
    // database.
    EXPECT_EQ(m_oFake.log().count("db.bStoreLogo"), 2u);
    // Two buffers were handed in so far, one written and one skipped; both must be back in the
    // pool, so the skipped update has to free its buffer too.
    EXPECT_EQ(oPool.blocksInUse(), 0u);

    // An id with four digits has no file name: refused with error 1, its buffer freed.
    FUEL_LOGO_RECORD_STRUCT sWide = {1000, FUEL_LOGO_LOW, 1, 0, 0};
    OnDsm([&] { bDone = FUEL_MGR.sServices.bUpdateLogo(hService, &sWide, 0, oPool.buffer(aPng)); });
    EXPECT_FALSE(bDone);
    EXPECT_EQ(oPool.blocksInUse(), 0u);
    char acName[64];
    // Logos are PNG images only.
    EXPECT_EQ(IMAGE_hCreate(hSupport(), sDirectory.c_str(), IMAGE_FORMAT_JPEG, &FUEL_LOGO_FORMAT_INTERFACE,
                            &sLogo, 0),
              nullptr);
    // The image gets its name through the logo format interface from the record passed in, so it
    // must match what FUEL_LOGO_bPath builds for the same id and type.
    IMAGE_OBJECT hImage =
        IMAGE_hCreate(hSupport(), "baseline/", IMAGE_FORMAT_PNG, &FUEL_LOGO_FORMAT_INTERFACE, &sLogo, 0);
    ASSERT_NE(hImage, nullptr);
    EXPECT_STREQ(STRING_pacCStr(IMAGE_hFileName(hImage)), "baseline/I007_T2.png");
    IMAGE_vDestroy(hImage);
    EXPECT_FALSE(FUEL_LOGO_bPath("d/", 1000, 0, acName, sizeof(acName)));
    // I007_T2.png has 11 characters and a terminator, so with the two of the directory 14 bytes
    // are needed and 12 must be refused, not filled with a cut-off name.
    EXPECT_FALSE(FUEL_LOGO_bPath("d/", 7, 2, acName, 12)); // too short for "d/" + 12
    ASSERT_TRUE(FUEL_LOGO_bPath("baseline/", 7, 2, acName, sizeof(acName)));
    EXPECT_STREQ(acName, "baseline/I007_T2.png");
    // The error comes from the four-digit logo above. It is awaited last, so the image and path
    // checks run without depending on when the state changes.
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), FUEL_MGR_ERROR);
}

} // namespace
} // namespace fuel_test
