// Data entries and result lists on the started library: a service without DSI becomes READY, the
// application makes lists for it, and the service (a small recorder on "DSM") sees each target
// change as one record. Entries are fake ones with integer keys; the tests drive the service's
// side of the lists from their own task, as a service would from "DSM".
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "core/distance.h"
#include "core/kra.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/location.h"
#include "core/locid.h"
#include "core/test_location_support.h"
#include "data/de.h"
#include "data/dsm.h"
#include "data/dsm_dsrl.h"
#include "data/dsrl.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

// One target-change record as the service saw it.
struct Seen
{
    uint32_t eAction;
    uint32_t eKind;
    uint32_t eOperation;
    uint32_t un32Count;
    uint8_t bModify;
    DSRL_OBJECT hList;
    bool bTargetsValid; // every target slot holds a live target
    LOC_ID tFirstLocId; // the first target's location id, LOCID_INVALID_ID without
};

std::mutex gsSeenMutex;
std::vector<Seen> gasSeen;

// Test code run once on "DSM" from inside the service's callback (with the next record it sees),
// where a post finds the manager's queue as it is and never waits for room in it.
std::mutex gsHookMutex;
std::function<void(DATA_MANAGER_STRUCT*)> gfnOnDsm;
std::atomic<bool> gbHookRan{false};

void vRunOnDsm(std::function<void(DATA_MANAGER_STRUCT*)> fnHook)
{
    gbHookRan = false;
    std::lock_guard<std::mutex> sGuard(gsHookMutex);
    gfnOnDsm = std::move(fnHook);
}

void vService(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void*)
{
    if (un32Event != DATA_EVENT_DSRL)
    {
        return;
    }
    auto* psArgs = static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData);
    bool bValid = true;
    for (uint32_t i = 0; i < psArgs->un32Count; ++i)
    {
        bValid = bValid && DT_bIsValid(psArgs->ahTargets[i]) == TRUE;
    }
    auto hFirst =
        static_cast<LOCATION_OBJECT>(psArgs->un32Count > 0 ? DT_hLocation(psArgs->ahTargets[0]) : nullptr);
    const LOC_ID tFirstLocId = hFirst != nullptr ? LOCID_tId(LOCATION_hLocID(hFirst)) : LOCID_INVALID_ID;
    {
        std::lock_guard<std::mutex> sGuard(gsSeenMutex);
        gasSeen.push_back({psArgs->eAction, psArgs->eKind, psArgs->eOperation, psArgs->un32Count,
                           psArgs->bModify, psArgs->hList, bValid, tFirstLocId});
    }
    if (psArgs->eAction == DSRL_ACTION_DESTROY)
    {
        DSRL_vDestroyNow(psArgs->hList);
    }
    std::function<void(DATA_MANAGER_STRUCT*)> fnHook;
    {
        std::lock_guard<std::mutex> sGuard(gsHookMutex);
        fnHook.swap(gfnOnDsm);
    }
    if (fnHook)
    {
        fnHook(psManager);
        gbHookRan = true;
    }
}

std::vector<Seen> asSeen()
{
    std::lock_guard<std::mutex> sGuard(gsSeenMutex);
    return gasSeen;
}

size_t tSeenCount()
{
    return asSeen().size();
}

int16_t n16ByKey(DSRL_OBJECT, DE_OBJECT hA, DE_OBJECT hB, void*)
{
    const int iA = *static_cast<int*>(hA);
    const int iB = *static_cast<int*>(hB);
    return static_cast<int16_t>(iA < iB ? -1 : (iA > iB ? 1 : 0));
}

BOOLEAN bEvenOnly(DSRL_OBJECT, DE_OBJECT hEntry, void*)
{
    return *static_cast<int*>(hEntry) % 2 == 0 ? TRUE : FALSE;
}

// A report of one iterate call.
struct Report
{
    uint32_t un32Sequence;
    DSRL_ENTRY_STATUS_ENUM eStatus;
    int iKey; // -1 without entry
};

BOOLEAN bCollect(DSRL_OBJECT, uint32_t un32Sequence, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry,
                 void* pvArg)
{
    static_cast<std::vector<Report>*>(pvArg)->push_back(
        {un32Sequence, eStatus, hEntry != nullptr ? *static_cast<int*>(hEntry) : -1});
    return TRUE;
}

// A second service beside the fixture's: the service list is unique by DSI.
inline constexpr uint32_t kOtherDsi = 0x0101;
inline constexpr char kacOtherDisplayName[] = "DsrlOther (dsi 257)";

class DsrlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_oDir.sPath().empty());
        {
            std::lock_guard<std::mutex> sGuard(gsSeenMutex);
            gasSeen.clear();
        }
        ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }

    void TearDown() override
    {
        for (DE_OBJECT hEntry : m_ahEntries)
        {
            DE_vDestroy(hEntry);
        }
        if (m_hService != nullptr)
        {
            DATA_vDestroyDsrlSupport(m_hService, m_hImpl);
            DATA_vDestroyService(m_hService);
        }
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // Registers a service of this name, adds its result-list support (the default: list type 3)
    // and makes it READY. Null when a step failed.
    static DATA_SERVICE_OBJECT hReadyService(const char* pacName, const DATA_DSRL_CONFIG_STRUCT* psConfig,
                                             KRA_OBJECT* phImpl, uint32_t tDsi = DATA_NO_DSI)
    {
        DATA_REGISTRATION_STRUCT sRecord;
        EXPECT_NE(DATA_hInitRegistration(&sRecord), nullptr);
        sRecord.pacDeviceName = "srh:";
        sRecord.pacServiceName = pacName;
        sRecord.tDsi = tDsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_DSRL;
        sRecord.vEventCallback = vService;
        DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
        EXPECT_NE(hService, nullptr);
        if (hService == nullptr)
        {
            return nullptr;
        }
        DATA_DSRL_CONFIG_STRUCT sConfig;
        EXPECT_NE(DATA_hInitDsrlConfig(&sConfig), nullptr);
        sConfig.eListType = 3;
        sConfig.un32ListAreaSize = 8;
        *phImpl = DATA_hCreateDsrlSupport(hService, psConfig != nullptr ? psConfig : &sConfig);
        EXPECT_NE(*phImpl, nullptr);
        // Without a module link a started service would stay INITIAL; the state change a DSI
        // status brings is made here as the manager makes it, on its own lock. (Not started, so
        // that no start request can overtake it.)
        vSetState(hService, DATA_STATE_READY);
        EXPECT_EQ(DATA_eServiceState(hService), DATA_STATE_READY);
        return hService;
    }

    // The state change the manager makes on a DSI status, made on its lock.
    static void vSetState(DATA_SERVICE_OBJECT hService, uint32_t un32State)
    {
        struct Change
        {
            DATA_SERVICE_OBJECT hService; // the service
            uint32_t un32State;           // its new state
        } sChange = {hService, un32State};
        (void)KRA_hCallDsmLocked(
            [](DATA_ROOT_STRUCT*, void* pvChange) -> void*
            {
                auto* psChange = static_cast<Change*>(pvChange);
                DATA_vNotifyState(DATA_hManager(psChange->hService), psChange->un32State, DATA_ERROR_NONE);
                return nullptr;
            },
            &sChange);
    }

    // Registers the service, adds its result-list support and waits for READY.
    void vStartService(const DATA_DSRL_CONFIG_STRUCT* psConfig = nullptr)
    {
        m_hService = hReadyService("DsrlTest", psConfig, &m_hImpl);
        ASSERT_NE(m_hService, nullptr);
        ASSERT_NE(m_hImpl, nullptr);
    }

    DE_OBJECT hEntry(int iKey)
    {
        DE_OBJECT hNew = DE_hCreate("Fake", DE_TYPE_FUEL_STATION, sizeof(int), 0, nullptr, 0);
        EXPECT_NE(hNew, nullptr);
        *static_cast<int*>(hNew) = iKey;
        m_ahEntries.push_back(hNew);
        return hNew;
    }

    // A plain circle target.
    LOCATION_OBJECT hCircle(double dLat)
    {
        OSAL_FIXED_OBJECT_STRUCT sLat = location_test::sFixed(dLat);
        OSAL_FIXED_OBJECT_STRUCT sLon = location_test::sFixed(-100);
        DISTANCE_OBJECT hRadius = DISTANCE_hCreate(5, DISTANCE_UNIT_TYPE_MILES);
        LOCATION_OBJECT hLocation = LOCATION_hCreate(&sLat, &sLon, hRadius);
        DISTANCE_vDestroy(hRadius);
        EXPECT_NE(hLocation, nullptr);
        return hLocation;
    }

    // A list for the service, waited for until the service took it (CREATED).
    DSRL_OBJECT hMakeList(uint32_t un32Capacity, DSRL_SORT_FUNCTION vSort)
    {
        LOCATION_OBJECT ahTargets[2] = {hCircle(40), hCircle(41)};
        DSRL_TARGET_OBJECT ahAny[2] = {ahTargets[0], ahTargets[1]};
        DSRL_OBJECT hList = DSRL_hCreate(m_hService, ahAny, 2, un32Capacity, vSort, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
        LOCATION_vDestroy(ahTargets[0]); // the record holds copies
        LOCATION_vDestroy(ahTargets[1]);
        EXPECT_NE(hList, nullptr);
        EXPECT_TRUE(kernel_test::bWaitFor([hList] { return DSRL_eState(hList) == DSRL_STATE_CREATED; }));
        return hList;
    }

    // Fills a list with entries of these keys while UPDATING, then makes it READY.
    void vFill(DSRL_OBJECT hList, const std::vector<int>& aiKeys,
               std::vector<uint32_t>* paun32Results = nullptr)
    {
        DSRL_vSetState(hList, DSRL_STATE_UPDATING);
        for (int iKey : aiKeys)
        {
            const uint32_t un32Result = DSRL_eAddEntry(hList, hEntry(iKey));
            if (paun32Results != nullptr)
            {
                paun32Results->push_back(un32Result);
            }
        }
        DSRL_vSetState(hList, DSRL_STATE_READY);
    }

    static std::vector<int> aiKeys(DSRL_OBJECT hList)
    {
        std::vector<Report> asReports;
        EXPECT_EQ(DSRL_eIterateAll(hList, bCollect, &asReports), KRA_RETURN_CODE_SUCCESS);
        std::vector<int> aiOut;
        for (const Report& sReport : asReports)
        {
            aiOut.push_back(sReport.iKey);
        }
        return aiOut;
    }

    cfg_test::TempDir m_oDir;
    DATA_SERVICE_OBJECT m_hService = nullptr;
    KRA_OBJECT m_hImpl = nullptr;
    std::vector<DE_OBJECT> m_ahEntries;
};

// ---------------------------------------------------------------------------------------------
// Data entries
// ---------------------------------------------------------------------------------------------

TEST_F(DsrlTest, EntryCastsTypesAndCreationLimits)
{
    EXPECT_EQ(DE_hCreate("Bad", DE_TYPE_INVALID, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(DE_hCreate(nullptr, DE_TYPE_THEATER, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(DE_hCreate("Huge", DE_TYPE_THEATER, SIZE_MAX - 8, 0, nullptr, 0), nullptr);
    using Cast = DE_OBJECT (*)(DE_OBJECT);
    const Cast apfnCasts[DE_TYPE_COUNT] = {DE.hType0Entry, DE.hFuelStation, DE.hTheater,
                                           DE.hType3Entry, DE.hType4Entry,  DE.hWeatherMsg,
                                           DE.hStockMsg,   DE.hType7Entry,  DE.hType8Entry};
    for (uint32_t un32Type = 0; un32Type < DE_TYPE_COUNT; ++un32Type)
    {
        DE_OBJECT hNew = DE_hCreate("Typed", static_cast<DE_TYPE_ENUM>(un32Type), 8, 4, nullptr, 0);
        ASSERT_NE(hNew, nullptr);
        EXPECT_EQ(DE.eType(hNew), un32Type);
        EXPECT_EQ(DE_pvExtraArea(hNew), static_cast<uint8_t*>(hNew) + 8);
        for (uint32_t un32Cast = 0; un32Cast < DE_TYPE_COUNT; ++un32Cast)
        {
            EXPECT_EQ(apfnCasts[un32Cast](hNew), un32Cast == un32Type ? hNew : nullptr)
                << un32Type << "/" << un32Cast;
        }
        DE_vDestroy(hNew);
        EXPECT_EQ(DE.eType(hNew), DE_TYPE_INVALID);
        EXPECT_EQ(DE.hFuelStation(hNew), nullptr);
    }
    EXPECT_EQ(DE.eType(nullptr), DE_TYPE_INVALID);
    DE_OBJECT hNoExtra = hEntry(1);
    EXPECT_EQ(DE_pvExtraArea(hNoExtra), nullptr);
}

TEST_F(DsrlTest, EntryReferencesToThreeLists)
{
    DE_OBJECT hNew = hEntry(1);
    int aiLists[4] = {};
    int aiElements[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(DE_bAddDsrlReference(hNew, &aiLists[i], &aiElements[i])) << i;
        EXPECT_FALSE(DE_bAddDsrlReference(hNew, &aiLists[i], &aiElements[i])) << "twice " << i;
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[i]), &aiElements[i]) << i;
    }
    EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[3]), nullptr);
    DE_vRemoveDsrlReference(hNew, &aiLists[1]);
    EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[1]), nullptr);
    EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[0]), &aiElements[0]);
    EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[2]), &aiElements[2]);
    DE_vRemoveDsrlReference(hNew, &aiLists[0]);
    DE_vRemoveDsrlReference(hNew, &aiLists[2]);
    EXPECT_EQ(DE_hFindDsrlReference(hNew, &aiLists[2]), nullptr);
}

TEST_F(DsrlTest, FavoriteFlagResults)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DE_OBJECT hNew = hEntry(1);
    DE_vSetOwner(hNew, m_hService);
    EXPECT_EQ(DE.eSetFavorite(nullptr, TRUE), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DE.eSetFavorite(hNew, FALSE), KRA_RETURN_CODE_SUCCESS);         // already so: nothing posted
    EXPECT_EQ(DE.eSetFavorite(hNew, TRUE), KRA_RETURN_CODE_NO_CURRENT_ENTRY); // no getter: no target
    EXPECT_FALSE(DE.bIsFavorite(hNew));
    // This service has no favourites support: the record is refused and freed by the poster.
    EXPECT_FALSE(DE.eClearFavorites(m_hService));
    EXPECT_EQ(tSeenCount(), 0u);
    DE_OBJECT hGone = DE_hCreate("Gone", DE_TYPE_THEATER, 4, 0, nullptr, 0);
    DE_vDestroy(hGone);
    EXPECT_EQ(DE.eSetFavorite(hGone, TRUE), KRA_RETURN_CODE_INVALID_OBJECT);
}

// ---------------------------------------------------------------------------------------------
// Result lists
// ---------------------------------------------------------------------------------------------

TEST_F(DsrlTest, CreateReachesTheServiceWithCopiesAndRefusesBadArguments)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    LOCATION_OBJECT hTarget = hCircle(40);
    DSRL_TARGET_OBJECT ahOne[1] = {hTarget};
    EXPECT_EQ(DSRL.hCreate(m_hService, nullptr, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(DSRL.hCreate(m_hService, ahOne, 0, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(DSRL.hCreate(m_hService, ahOne, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    int iNotATarget = 0;
    DSRL_TARGET_OBJECT ahBad[1] = {&iNotATarget};
    EXPECT_EQ(DSRL.hCreate(m_hService, ahBad, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    LOCATION_vDestroy(hTarget);

    DSRL_OBJECT hList = hMakeList(3, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 1; }));
    const Seen sCreate = asSeen()[0];
    EXPECT_EQ(sCreate.eAction, DSRL_ACTION_CREATE);
    EXPECT_EQ(sCreate.eKind, DSRL_KIND_TARGETS);
    EXPECT_EQ(sCreate.un32Count, 2u);
    EXPECT_TRUE(sCreate.bTargetsValid); // copies, alive after the caller freed its own
    EXPECT_EQ(sCreate.hList, hList);
    EXPECT_EQ(DSRL.eType(hList), 3u);
    EXPECT_EQ(DSRL.hDataService(hList), m_hService);
    EXPECT_EQ(DSRL.un32Capacity(hList), 3u);
    EXPECT_NE(DSRL_hImplementationArea(hList), nullptr);
    // Not READY yet: the reshaping calls and iterate answer 13.
    EXPECT_EQ(DSRL.eIterate(hList, bCollect, nullptr), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(DSRL.eSetCapacity(hList, 4), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(DSRL.eModifyTargets(hList, DSRL_MODIFY_CLEAR, nullptr, 0), KRA_RETURN_CODE_NOT_READY);

    DSRL.vDestroy(hList);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    ASSERT_EQ(tSeenCount(), 2u);
    EXPECT_EQ(asSeen()[1].eAction, DSRL_ACTION_DESTROY);
}

TEST_F(DsrlTest, LimitsTrimmingAndIterateStatuses)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    // Capacity 3 keeps up to 6 while updating (sorted: smaller keys push larger ones out), 3 when ready.
    DSRL_OBJECT hSorted = hMakeList(3, n16ByKey);
    std::vector<uint32_t> aun32Results;
    DSRL_vSetState(hSorted, DSRL_STATE_UPDATING);
    for (int iKey : {9, 8, 7, 6, 5, 4})
    {
        aun32Results.push_back(DSRL_eAddEntry(hSorted, hEntry(iKey)));
    }
    aun32Results.push_back(DSRL_eAddEntry(hSorted, hEntry(10))); // sorts after the last: refused
    aun32Results.push_back(DSRL_eAddEntry(hSorted, hEntry(1)));  // sorts first: drops 9
    EXPECT_EQ(aun32Results, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(aiKeys(hSorted), (std::vector<int>{1, 4, 5, 6, 7, 8}));
    DSRL_vSetState(hSorted, DSRL_STATE_READY);
    EXPECT_EQ(aiKeys(hSorted), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(DSRL_eAddEntry(hSorted, m_ahEntries[5]), 1u); // key 4 is in already

    std::vector<Report> asFirst;
    ASSERT_EQ(DSRL.eIterate(hSorted, bCollect, &asFirst), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asFirst.size(), 3u);
    for (const Report& s : asFirst)
    {
        EXPECT_EQ(s.eStatus, DSRL_ENTRY_STATUS_NEW);
    }
    std::vector<Report> asSecond;
    ASSERT_EQ(DSRL.eIterate(hSorted, bCollect, &asSecond), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asSecond.size(), 3u);
    EXPECT_EQ(asSecond[0].eStatus, DSRL_ENTRY_STATUS_UNCHANGED);
    EXPECT_EQ(asSecond[0].un32Sequence, asFirst[0].un32Sequence);
    EXPECT_EQ(DSRL.eIterate(hSorted, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);

    // A reported entry that leaves is reported once as removed, without its data entry; one that
    // was never reported is not reported at all.
    DSRL_vSetState(hSorted, DSRL_STATE_UPDATING);
    DE_OBJECT hLate = hEntry(2);
    ASSERT_EQ(DSRL_eAddEntry(hSorted, hLate), 0u);
    DSRL_vRemoveEntry(hSorted, hLate);
    DSRL_vRemoveEntry(hSorted, m_ahEntries[5]); // key 4, reported
    DSRL_vSetState(hSorted, DSRL_STATE_READY);
    std::vector<Report> asThird;
    ASSERT_EQ(DSRL.eIterate(hSorted, bCollect, &asThird), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asThird.size(), 3u);
    EXPECT_EQ(asThird[2].eStatus, DSRL_ENTRY_STATUS_REMOVED);
    EXPECT_EQ(asThird[2].iKey, -1);
    EXPECT_EQ(asThird[2].un32Sequence, asFirst[1].un32Sequence);
    std::vector<Report> asFourth;
    ASSERT_EQ(DSRL.eIterate(hSorted, bCollect, &asFourth), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asFourth.size(), 2u);

    // Without a sort a full list refuses further entries.
    DSRL_OBJECT hPlain = hMakeList(1, nullptr);
    std::vector<uint32_t> aun32Plain;
    vFill(hPlain, {5, 6, 7}, &aun32Plain);
    EXPECT_EQ(aun32Plain, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(aiKeys(hPlain), (std::vector<int>{5}));
}

TEST_F(DsrlTest, CapacityLimitTable)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    struct Case
    {
        uint32_t un32Capacity;
        uint32_t un32Limit;
    };
    const Case asCases[] = {
        {1, 2}, {3, 6}, {0x7FFFFFFE, 0xFFFFFFFC}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case& sCase : asCases)
    {
        DSRL_OBJECT hList = hMakeList(sCase.un32Capacity, nullptr);
        ASSERT_NE(hList, nullptr);
        EXPECT_EQ(static_cast<DSRL_STRUCT*>(hList)->un32Limit, sCase.un32Limit) << sCase.un32Capacity;
        DSRL.vDestroy(hList);
        ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    }
}

TEST_F(DsrlTest, ReshapingCapacityFilterAndSort)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DSRL_OBJECT hList = hMakeList(4, nullptr);
    vFill(hList, {4, 1, 3, 2});
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{4, 1, 3, 2}));
    const size_t tBefore = tSeenCount();

    EXPECT_EQ(DSRL.eSetCapacity(hList, 0), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DSRL.eSetCapacity(hList, 4), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(tSeenCount(), tBefore); // unchanged: nothing posted
    EXPECT_EQ(DSRL.eSetCapacity(hList, 3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{4, 1, 3})); // trimmed from its end
    EXPECT_EQ(DSRL.eSetSort(hList, n16ByKey, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(DSRL.eSetFilter(hList, bEvenOnly, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{4}));
    EXPECT_EQ(DSRL.eSetCapacity(hList, 5), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DSRL_eAddEntry(hList, hEntry(7)), 1u); // the filter refuses odd keys
    EXPECT_EQ(DSRL_eAddEntry(hList, hEntry(6)), 0u);
    EXPECT_EQ(DSRL.eState(hList), DSRL_STATE_READY);
    // Sort, filter and the larger capacity each asked the service for a refresh.
    ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 3; }));
    for (size_t i = tBefore; i < tBefore + 3; ++i)
    {
        EXPECT_EQ(asSeen()[i].eAction, DSRL_ACTION_REFRESH);
    }
}

// The application calling back into the list from its iterate function.
struct Reentry
{
    KRA_RETURN_CODE_ENUM eCapacity = KRA_RETURN_CODE_SUCCESS;
    KRA_RETURN_CODE_ENUM eSort = KRA_RETURN_CODE_SUCCESS;
    KRA_RETURN_CODE_ENUM eFilter = KRA_RETURN_CODE_SUCCESS;
    KRA_RETURN_CODE_ENUM eIterate = KRA_RETURN_CODE_SUCCESS;
    KRA_RETURN_CODE_ENUM eModify = KRA_RETURN_CODE_SUCCESS;
    int iCalls = 0;
};

BOOLEAN bReenter(DSRL_OBJECT hList, uint32_t, DSRL_ENTRY_STATUS_ENUM, DE_OBJECT, void* pvArg)
{
    auto* psReentry = static_cast<Reentry*>(pvArg);
    ++psReentry->iCalls;
    psReentry->eCapacity = DSRL.eSetCapacity(hList, 1);
    psReentry->eSort = DSRL.eSetSort(hList, n16ByKey, nullptr);
    psReentry->eFilter = DSRL.eSetFilter(hList, bEvenOnly, nullptr);
    psReentry->eIterate = DSRL.eIterate(hList, bCollect, nullptr);
    psReentry->eModify = DSRL.eModifyTargets(hList, DSRL_MODIFY_CLEAR, nullptr, 0);
    return TRUE;
}

TEST_F(DsrlTest, ChangesFromInsideIterateAnswerNotReady)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DSRL_OBJECT hList = hMakeList(4, nullptr);
    vFill(hList, {3, 1, 2});
    Reentry sReentry;
    ASSERT_EQ(DSRL.eIterate(hList, bReenter, &sReentry), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sReentry.iCalls, 3);
    EXPECT_EQ(sReentry.eCapacity, KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(sReentry.eSort, KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(sReentry.eFilter, KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(sReentry.eIterate, KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(sReentry.eModify, KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{3, 1, 2}));
}

TEST_F(DsrlTest, ModifyTargetsOperationsTable)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DSRL_OBJECT hList = hMakeList(4, nullptr);
    vFill(hList, {1});
    LOCATION_OBJECT hTarget = hCircle(42);
    DSRL_TARGET_OBJECT ahOne[1] = {hTarget};
    struct Case
    {
        uint32_t eOperation;
        uint32_t un32Count;
        KRA_RETURN_CODE_ENUM eResult;
    };
    const Case asCases[] = {
        {DSRL_MODIFY_ADD, 1, KRA_RETURN_CODE_SUCCESS},
        {DSRL_MODIFY_REPLACE, 1, KRA_RETURN_CODE_INVALID_INPUT},
        {DSRL_MODIFY_REMOVE, 1, KRA_RETURN_CODE_SUCCESS},
        {DSRL_MODIFY_CLEAR, 0, KRA_RETURN_CODE_SUCCESS},
        {4, 1, KRA_RETURN_CODE_INVALID_INPUT},
        {DSRL_MODIFY_ADD, 0, KRA_RETURN_CODE_INVALID_INPUT},
    };
    const size_t tBefore = tSeenCount();
    size_t tPosted = 0;
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(DSRL.eModifyTargets(hList, sCase.eOperation, ahOne, sCase.un32Count), sCase.eResult)
            << sCase.eOperation;
        tPosted += sCase.eResult == KRA_RETURN_CODE_SUCCESS ? 1 : 0;
    }
    LOCATION_vDestroy(hTarget);
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return tSeenCount() == tBefore + tPosted; }));
    const std::vector<Seen> asAll = asSeen();
    EXPECT_EQ(asAll[tBefore].eOperation, DSRL_MODIFY_ADD);
    EXPECT_EQ(asAll[tBefore].bModify, 1);
    EXPECT_TRUE(asAll[tBefore].bTargetsValid);
    EXPECT_EQ(asAll[tBefore + 2].un32Count, 0u);
    // The manager marked the targets changed; the flag shows once the list is READY again.
    DSRL_vSetState(hList, DSRL_STATE_UPDATING);
    EXPECT_FALSE(DSRL.bChangedFlag(hList));
    DSRL_vSetState(hList, DSRL_STATE_READY);
    EXPECT_TRUE(DSRL.bChangedFlag(hList));
    // In ERROR the post is refused.
    DSRL_vSetState(hList, DSRL_STATE_ERROR);
    EXPECT_EQ(DSRL.eModifyTargets(hList, DSRL_MODIFY_CLEAR, nullptr, 0), KRA_RETURN_CODE_ERROR);
}

// The service's accept function answering with an entry already in the list.
DE_OBJECT gahAcceptAnswer[1];
DE_OBJECT hAcceptFixed(DSRL_OBJECT, DE_OBJECT, void*)
{
    return gahAcceptAnswer[0];
}
std::vector<int> gaiRemoved;
void vRemoved(DSRL_OBJECT, DE_OBJECT hEntry, void*)
{
    gaiRemoved.push_back(*static_cast<int*>(hEntry));
}

TEST_F(DsrlTest, AcceptReplaceAndDestroyedEntries)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DSRL_OBJECT hList = hMakeList(8, n16ByKey);
    DSRL_OBJECT hOther = hMakeList(8, nullptr);
    vFill(hList, {1, 5});
    vFill(hOther, {});
    gaiRemoved.clear();
    ASSERT_TRUE(DSRL_bSetEntryRemovedCallback(hList, vRemoved, nullptr));
    ASSERT_TRUE(DSRL_bSetEntryAcceptCallback(hList, hAcceptFixed, nullptr));
    gahAcceptAnswer[0] = m_ahEntries[0]; // key 1, in the list already
    EXPECT_EQ(DSRL_eAddEntry(hList, hEntry(3)), 1u);
    gahAcceptAnswer[0] = nullptr;
    EXPECT_EQ(DSRL_eAddEntry(hList, hEntry(4)), 1u);
    ASSERT_TRUE(DSRL_bSetEntryAcceptCallback(hList, nullptr, nullptr));

    // Replace: the new entry takes the old one's place in the order and its reference.
    std::vector<Report> asReported;
    ASSERT_EQ(DSRL.eIterate(hList, bCollect, &asReported), KRA_RETURN_CODE_SUCCESS);
    DE_OBJECT hNine = hEntry(9);
    EXPECT_EQ(DSRL_eReplaceEntry(hList, m_ahEntries[0], hNine), 0u);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{5, 9}));
    EXPECT_EQ(DE_hFindDsrlReference(m_ahEntries[0], hList), nullptr);
    EXPECT_NE(DE_hFindDsrlReference(hNine, hList), nullptr);
    std::vector<Report> asAfter;
    ASSERT_EQ(DSRL.eIterate(hList, bCollect, &asAfter), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asAfter.size(), 2u);
    EXPECT_EQ(asAfter[1].eStatus, DSRL_ENTRY_STATUS_CHANGED);
    // A new entry already in the list removes the old one.
    EXPECT_EQ(DSRL_eReplaceEntry(hList, m_ahEntries[1], hNine), 1u);
    EXPECT_EQ(aiKeys(hList), (std::vector<int>{9}));

    // An entry destroyed while lists hold it leaves both lists.
    ASSERT_EQ(DSRL_eAddEntry(hOther, hNine), 0u);
    DE_vDestroy(hNine);
    EXPECT_TRUE(aiKeys(hList).empty());
    EXPECT_TRUE(aiKeys(hOther).empty());
    // A replaced entry is not a removed one: only 5 (pushed out by the replace) and 9 left.
    EXPECT_EQ(gaiRemoved, (std::vector<int>{5, 9}));
}

TEST_F(DsrlTest, SecondDeviceListRefusedAndUnsupportedKinds)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(10, DISTANCE_UNIT_TYPE_MILES);
    // This service supports neither kind.
    EXPECT_EQ(DSRL.hCreateForDeviceLocation(m_hService, hRadius, 3, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr),
              nullptr);
    EXPECT_EQ(DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr), nullptr);
    DISTANCE_vDestroy(hRadius);
}

// The manager keeps only positions stamped later than the last one: waits until the uptime
// clock's millisecond has moved on.
void vNextStamp()
{
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    ASSERT_EQ(OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds), OSAL_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor(
        [un32Seconds, un16Milliseconds]
        {
            uint32_t un32Now = 0;
            uint16_t un16Now = 0;
            (void)OSAL_eTimeGetUptime(&un32Now, &un16Now);
            return un32Now != un32Seconds || un16Now != un16Milliseconds;
        }));
}

TEST_F(DsrlTest, DeviceLocationFollowsTheReceiver)
{
    DATA_DSRL_CONFIG_STRUCT sConfig;
    ASSERT_NE(DATA_hInitDsrlConfig(&sConfig), nullptr);
    sConfig.eListType = 1;
    sConfig.bDeviceLocation = 1;
    sConfig.n32Distance = 1;
    sConfig.eDistanceUnit = DISTANCE_UNIT_TYPE_MILES;
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(10, DISTANCE_UNIT_TYPE_MILES);

    // Unknown position: the list is not passed to the service, and its destroy frees it at once.
    DSRL_OBJECT hFirst = DSRL.hCreateForDeviceLocation(m_hService, hRadius, 3, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    ASSERT_NE(hFirst, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([hFirst] { return DSRL_eState(hFirst) == DSRL_STATE_CREATED; }));
    EXPECT_EQ(DSRL.hCreateForDeviceLocation(m_hService, hRadius, 3, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr),
              nullptr); // one per service
    EXPECT_EQ(DSRL.eModifyTargets(hFirst, DSRL_MODIFY_CLEAR, nullptr, 0), KRA_RETURN_CODE_NOT_READY);
    DSRL.vDestroy(hFirst);
    ASSERT_TRUE(kernel_test::bWaitFor([hFirst] { return KRAO_bValid(hFirst) != TRUE; }));
    EXPECT_EQ(tSeenCount(), 0u);

    // Again, then the first fix: the create reaches the service with the receiver's position.
    DSRL_OBJECT hList = DSRL.hCreateForDeviceLocation(m_hService, hRadius, 3, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return DSRL_eState(hList) == DSRL_STATE_CREATED; }));
    EXPECT_EQ(tSeenCount(), 0u);
    OSAL_FIXED_OBJECT_STRUCT sLat = location_test::sFixed(40);
    OSAL_FIXED_OBJECT_STRUCT sLon = location_test::sFixed(-100);
    ASSERT_TRUE(DATA_bPostDevicePosition(&sLat, &sLon));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 1; }));
    Seen sCreate = asSeen()[0];
    EXPECT_EQ(sCreate.eAction, DSRL_ACTION_CREATE);
    EXPECT_EQ(sCreate.eKind, DSRL_KIND_DEVICE_LOCATION);
    EXPECT_EQ(sCreate.un32Count, 1u);
    EXPECT_TRUE(sCreate.bTargetsValid);
    EXPECT_EQ(DSRL.eType(hList), 1u);
    auto hDevice = static_cast<LOCATION_OBJECT>(DSRL.hDeviceLocation(hList));
    ASSERT_NE(hDevice, nullptr);
    EXPECT_NEAR(location_test::dValue(LOCATION_hLat(hDevice)), 40.0, 1e-4);

    // A move of more than a mile: a replace without bModify, the same LOCATION moved in place.
    sLat = location_test::sFixed(40.5);
    vNextStamp();
    ASSERT_TRUE(DATA_bPostDevicePosition(&sLat, &sLon));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 2; }));
    Seen sMove = asSeen()[1];
    EXPECT_EQ(sMove.eAction, DSRL_ACTION_MODIFY);
    EXPECT_EQ(sMove.eOperation, DSRL_MODIFY_REPLACE);
    EXPECT_EQ(sMove.bModify, 0);
    EXPECT_EQ(DSRL.hDeviceLocation(hList), hDevice);
    EXPECT_NEAR(location_test::dValue(LOCATION_hLat(hDevice)), 40.5, 1e-4);

    // A radius change needs a list past CREATED; it is made in place and told to the service.
    EXPECT_EQ(DSRL.eUpdateDeviceLocation(hList, hRadius), KRA_RETURN_CODE_NOT_READY);
    DSRL_vSetState(hList, DSRL_STATE_READY);
    DISTANCE_OBJECT hWider = DISTANCE_hCreate(20, DISTANCE_UNIT_TYPE_MILES);
    EXPECT_EQ(DSRL.eUpdateDeviceLocation(hList, hWider), KRA_RETURN_CODE_SUCCESS);
    DISTANCE_vDestroy(hWider);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 3; }));
    EXPECT_EQ(asSeen()[2].eOperation, DSRL_MODIFY_REPLACE);
    EXPECT_EQ(DSRL.hDeviceLocation(hList), hDevice);

    DSRL.vDestroy(hList);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 4; }));
    EXPECT_EQ(asSeen()[3].eAction, DSRL_ACTION_DESTROY);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    // Unregistered: a further move reaches nobody.
    sLat = location_test::sFixed(42);
    vNextStamp();
    ASSERT_TRUE(DATA_bPostDevicePosition(&sLat, &sLon));
    DSRL_OBJECT hAgain = DSRL.hCreateForDeviceLocation(m_hService, hRadius, 3, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    ASSERT_NE(hAgain, nullptr); // the slot was freed
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 5; }));
    EXPECT_EQ(asSeen()[4].eAction, DSRL_ACTION_CREATE); // known position now: passed at once
    DISTANCE_vDestroy(hRadius);
}

// Favourites stored as children "Fav" whose instance is the target's latitude in thousandths.
TAG_OBJECT hTagForCircle(TAG_OBJECT hFavorites, DSRL_TARGET_OBJECT hTarget)
{
    const double dLat = location_test::dValue(LOCATION_hLat(static_cast<LOCATION_OBJECT>(hTarget)));
    const std::string sInstance = std::to_string(std::lround(dLat * 1000));
    TAG_OBJECT hChild = nullptr;
    return TAG_eGet("Fav", hFavorites, &hChild, sInstance.c_str(), TRUE) == KRA_RETURN_CODE_SUCCESS ? hChild
                                                                                                    : nullptr;
}

DSRL_TARGET_OBJECT hCircleFromTag(TAG_OBJECT hTag, void*, uint32_t)
{
    const char* pacInstance = STRING_pacCStr(TAG_hInstance(hTag));
    if (pacInstance == nullptr || std::strcmp(pacInstance, "666") == 0)
    {
        return nullptr; // a child the service cannot read
    }
    OSAL_FIXED_OBJECT_STRUCT sLat = location_test::sFixed(std::atof(pacInstance) / 1000);
    OSAL_FIXED_OBJECT_STRUCT sLon = location_test::sFixed(-100);
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(1, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT hLocation = LOCATION_hCreate(&sLat, &sLon, hRadius);
    DISTANCE_vDestroy(hRadius);
    return hLocation;
}

TEST_F(DsrlTest, FavoritesAreStoredAndSurviveARestart)
{
    DATA_DSRL_CONFIG_STRUCT sConfig;
    ASSERT_NE(DATA_hInitDsrlConfig(&sConfig), nullptr);
    sConfig.eListType = 2;
    sConfig.bFavorites = 1;
    sConfig.hTagForTarget = hTagForCircle;
    sConfig.hTargetFromTag = hCircleFromTag;
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    DSRL_OBJECT hList = DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 1; }));
    EXPECT_EQ(asSeen()[0].un32Count, 0u); // nothing stored yet
    EXPECT_EQ(DSRL.un32Capacity(hList), DSRL_CAPACITY_UNBOUNDED);
    DSRL_vSetState(hList, DSRL_STATE_READY);
    LOCATION_OBJECT ahCircles[3] = {hCircle(40), hCircle(41), hCircle(0.666)};
    DSRL_TARGET_OBJECT ahAny[3] = {ahCircles[0], ahCircles[1], ahCircles[2]};
    ASSERT_EQ(DSRL.eModifyTargets(hList, DSRL_MODIFY_ADD, ahAny, 3), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 2; }));
    for (LOCATION_OBJECT hCircleTarget : ahCircles)
    {
        LOCATION_vDestroy(hCircleTarget);
    }
    DSRL.vDestroy(hList);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    DATA_vDestroyDsrlSupport(m_hService, m_hImpl);
    DATA_vDestroyService(m_hService);
    m_hService = nullptr;
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);

    // The same configuration file: the create brings the two readable favourites, no empty slot.
    {
        std::lock_guard<std::mutex> sGuard(gsSeenMutex);
        gasSeen.clear();
    }
    ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    hList = DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 1; }));
    EXPECT_EQ(asSeen()[0].un32Count, 2u);
    EXPECT_TRUE(asSeen()[0].bTargetsValid);

    // Clearing removes this service's "Favorites" tag with its children.
    DSRL_vSetState(hList, DSRL_STATE_READY);
    ASSERT_EQ(DSRL.eModifyTargets(hList, DSRL_MODIFY_CLEAR, nullptr, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tSeenCount() == 2; }));
    TAG_OBJECT hServices = nullptr;
    ASSERT_EQ(TAG_eGet("DataServices", KRA_hConfigTag(), &hServices, nullptr, FALSE),
              KRA_RETURN_CODE_SUCCESS);
    uint32_t un32Children = 99;
    ASSERT_EQ(TAG_eNumChildren(hServices, &un32Children), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Children, 0u);
}

TEST(DsrlConfigTest, SupportRefusesBadConfigurations)
{
    DATA_DSRL_CONFIG_STRUCT sConfig;
    ASSERT_EQ(DATA_hInitDsrlConfig(&sConfig), &sConfig);
    EXPECT_EQ(sConfig.eListType, DSRL_LIST_TYPE_NONE);
    EXPECT_EQ(sConfig.bFavorites, 0);
    EXPECT_EQ(DATA_hInitDsrlConfig(nullptr), nullptr);
    EXPECT_EQ(DATA_hCreateDsrlSupport(nullptr, &sConfig), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Favourites by location id, refused posts and records that find their list or service gone
// ---------------------------------------------------------------------------------------------

// Favourites stored as children "Fav" whose instance is the target's location id.
TAG_OBJECT hTagForLocId(TAG_OBJECT hFavorites, DSRL_TARGET_OBJECT hTarget)
{
    auto hLocation = static_cast<LOCATION_OBJECT>(DT_hLocation(hTarget));
    const LOC_ID tId = hLocation != nullptr ? LOCID_tId(LOCATION_hLocID(hLocation)) : LOCID_INVALID_ID;
    TAG_OBJECT hChild = nullptr;
    return tId != LOCID_INVALID_ID && TAG_eGet("Fav", hFavorites, &hChild, std::to_string(tId).c_str(),
                                               TRUE) == KRA_RETURN_CODE_SUCCESS
               ? hChild
               : nullptr;
}

LOCATION_OBJECT hLocIdPoint(LOC_ID tId)
{
    LOCID_OBJECT hLocId = LOCID_hCreate(tId);
    LOCATION_OBJECT hLocation =
        hLocId != nullptr ? LOCATION_hCreateForLocID(nullptr, nullptr, hLocId) : nullptr;
    LOCID_vDestroy(hLocId);
    return hLocation;
}

DSRL_TARGET_OBJECT hLocIdFromTag(TAG_OBJECT hTag, void*, uint32_t)
{
    const char* pacInstance = STRING_pacCStr(TAG_hInstance(hTag));
    return pacInstance != nullptr ? hLocIdPoint(static_cast<LOC_ID>(std::strtoul(pacInstance, nullptr, 10)))
                                  : nullptr;
}

DATA_DSRL_CONFIG_STRUCT sLocIdFavorites()
{
    DATA_DSRL_CONFIG_STRUCT sConfig;
    (void)DATA_hInitDsrlConfig(&sConfig);
    sConfig.eListType = 2;
    sConfig.bFavorites = 1;
    sConfig.hTagForTarget = hTagForLocId;
    sConfig.hTargetFromTag = hLocIdFromTag;
    return sConfig;
}

// The favourites a service stores in "kra.cfg"; -1 when it has no "Favorites" tag.
int iStoredFavorites(const char* pacService)
{
    TAG_OBJECT hServices = nullptr;
    TAG_OBJECT hTag = nullptr;
    uint32_t un32Children = 0;
    if (TAG_eGet("DataServices", KRA_hConfigTag(), &hServices, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hServices == nullptr ||
        TAG_eGet("Favorites", hServices, &hTag, pacService, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == nullptr || TAG_eNumChildren(hTag, &un32Children) != KRA_RETURN_CODE_SUCCESS)
    {
        return -1;
    }
    return static_cast<int>(un32Children);
}

// A service's getter: the LOCATION an entry keeps in its extra area.
DSRL_TARGET_OBJECT hLocationOfEntry(DE_OBJECT hEntry)
{
    LOCATION_OBJECT hLocation = nullptr;
    std::memcpy(&hLocation, DE_pvExtraArea(hEntry), sizeof(hLocation));
    return hLocation;
}

// The getter of an entry type for the scope of a test (the table is global).
class GetterGuard
{
  public:
    GetterGuard(DE_TYPE_ENUM eType, DE_TARGET_GETTER tnGetter) : m_eType(eType)
    {
        DE_vSetTargetGetter(eType, tnGetter);
    }
    ~GetterGuard() { DE_vSetTargetGetter(m_eType, nullptr); }
    GetterGuard(const GetterGuard&) = delete;
    GetterGuard& operator=(const GetterGuard&) = delete;

  private:
    DE_TYPE_ENUM m_eType; // the type whose getter goes again
};

// Fills the manager's queue from "DSM" with empty target records, which are dropped when handled.
uint32_t un32FillQueue(DATA_SERVICE_OBJECT hService)
{
    uint32_t un32Posted = 0;
    while (un32Posted < 4096 && DATA_bPostServiceRequest(hService, DATA_REQ_DSRL_TARGETS, nullptr) == TRUE)
    {
        ++un32Posted;
    }
    return un32Posted;
}

// A favourites list of the service, READY.
DSRL_OBJECT hFavoritesList(DATA_SERVICE_OBJECT hService)
{
    const size_t tBefore = tSeenCount();
    DSRL_OBJECT hList = DSRL.hCreateFavorites(hService, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hList, nullptr);
    EXPECT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 1; }));
    DSRL_vSetState(hList, DSRL_STATE_READY);
    return hList;
}

TEST_F(DsrlTest, AnEntrysFavoriteIsTheTargetItsServicesGetterGives)
{
    const DATA_DSRL_CONFIG_STRUCT sConfig = sLocIdFavorites();
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    DSRL_OBJECT hFavorites = hFavoritesList(m_hService);
    struct Case
    {
        DE_TYPE_ENUM eType; // an entry type whose favourite is a place
        LOC_ID tId;         // the location id of the entry's place
    };
    const Case asCases[] = {
        {DE_TYPE_FUEL_STATION, 4711}, {DE_TYPE_THEATER, 815}, {DE_TYPE_WEATHER_MSG, 0x7FFFFFFE}};
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.eType);
        GetterGuard sGetter(sCase.eType, hLocationOfEntry);
        DE_OBJECT hNew = DE_hCreate("Place", sCase.eType, sizeof(int), sizeof(LOCATION_OBJECT), nullptr, 0);
        ASSERT_NE(hNew, nullptr);
        m_ahEntries.push_back(hNew);
        DE_vSetOwner(hNew, m_hService);
        LOCATION_OBJECT hPlace = hLocIdPoint(sCase.tId);
        ASSERT_NE(hPlace, nullptr);
        std::memcpy(DE_pvExtraArea(hNew), &hPlace, sizeof(hPlace));

        const size_t tBefore = tSeenCount();
        EXPECT_EQ(DE.eSetFavorite(hNew, TRUE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(DE.bIsFavorite(hNew));
        ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 1; }));
        const Seen sAdd = asSeen()[tBefore];
        EXPECT_EQ(sAdd.eAction, DSRL_ACTION_MODIFY);
        EXPECT_EQ(sAdd.eKind, DSRL_KIND_FAVORITES);
        EXPECT_EQ(sAdd.eOperation, DSRL_MODIFY_ADD);
        EXPECT_EQ(sAdd.hList, hFavorites);
        EXPECT_EQ(sAdd.un32Count, 1u);
        EXPECT_EQ(sAdd.tFirstLocId, sCase.tId);
        EXPECT_EQ(iStoredFavorites("DsrlTest"), 1);
        // Already a favourite: nothing posted.
        EXPECT_EQ(DE.eSetFavorite(hNew, TRUE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(DE.eSetFavorite(hNew, FALSE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_FALSE(DE.bIsFavorite(hNew));
        ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 2; }));
        EXPECT_EQ(asSeen()[tBefore + 1].eOperation, DSRL_MODIFY_REMOVE);
        EXPECT_EQ(asSeen()[tBefore + 1].tFirstLocId, sCase.tId);
        EXPECT_EQ(iStoredFavorites("DsrlTest"), 0);
        LOCATION_vDestroy(hPlace);
    }

    // A getter with no place for the entry, and a place where a stock symbol belongs: no target,
    // nothing posted, the flag as it was.
    const size_t tBefore = tSeenCount();
    GetterGuard sNone(DE_TYPE_FUEL_STATION, [](DE_OBJECT) -> DSRL_TARGET_OBJECT { return nullptr; });
    GetterGuard sWrong(DE_TYPE_STOCK_MSG, hLocationOfEntry);
    for (const DE_TYPE_ENUM eType : {DE_TYPE_FUEL_STATION, DE_TYPE_STOCK_MSG})
    {
        DE_OBJECT hNew = DE_hCreate("NoPlace", eType, sizeof(int), sizeof(LOCATION_OBJECT), nullptr, 0);
        ASSERT_NE(hNew, nullptr);
        m_ahEntries.push_back(hNew);
        DE_vSetOwner(hNew, m_hService);
        LOCATION_OBJECT hPlace = hLocIdPoint(1);
        std::memcpy(DE_pvExtraArea(hNew), &hPlace, sizeof(hPlace));
        EXPECT_EQ(DE.eSetFavorite(hNew, TRUE), KRA_RETURN_CODE_NO_CURRENT_ENTRY) << eType;
        EXPECT_FALSE(DE.bIsFavorite(hNew));
        LOCATION_vDestroy(hPlace);
    }
    EXPECT_EQ(tSeenCount(), tBefore);
}

TEST_F(DsrlTest, ClearingFavoritesRemovesOnlyThisServicesTag)
{
    const DATA_DSRL_CONFIG_STRUCT sConfig = sLocIdFavorites();
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    KRA_OBJECT hOtherImpl = nullptr;
    DATA_SERVICE_OBJECT hOther = hReadyService("DsrlOther", &sConfig, &hOtherImpl, kOtherDsi);
    ASSERT_NE(hOther, nullptr);
    const DSRL_OBJECT ahLists[2] = {hFavoritesList(m_hService), hFavoritesList(hOther)};
    for (LOC_ID tId : {LOC_ID{1}, LOC_ID{2}})
    {
        LOCATION_OBJECT hPlace = hLocIdPoint(tId);
        DSRL_TARGET_OBJECT ahOne[1] = {hPlace};
        const size_t tBefore = tSeenCount();
        ASSERT_EQ(DSRL.eModifyTargets(ahLists[tId - 1], DSRL_MODIFY_ADD, ahOne, 1), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 1; }));
        LOCATION_vDestroy(hPlace);
    }
    EXPECT_EQ(iStoredFavorites("DsrlTest"), 1);
    EXPECT_EQ(iStoredFavorites(kacOtherDisplayName), 1);

    const size_t tBefore = tSeenCount();
    ASSERT_EQ(DSRL.eModifyTargets(ahLists[0], DSRL_MODIFY_CLEAR, nullptr, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 1; }));
    EXPECT_EQ(iStoredFavorites("DsrlTest"), -1);
    EXPECT_EQ(iStoredFavorites(kacOtherDisplayName), 1) << "the other service's favourites stay";

    DSRL.vDestroy(ahLists[1]);
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return KRAO_bValid(ahLists[1]) != TRUE; }));
    DATA_vDestroyDsrlSupport(hOther, hOtherImpl);
    DATA_vDestroyService(hOther);
}

TEST_F(DsrlTest, PostsRefusedByAFullQueueChangeNothingAndCanBeAskedAgain)
{
    const DATA_DSRL_CONFIG_STRUCT sConfig = sLocIdFavorites();
    ASSERT_NO_FATAL_FAILURE(vStartService(&sConfig));
    GetterGuard sGetter(DE_TYPE_FUEL_STATION, hLocationOfEntry);
    DSRL_OBJECT hList = hMakeList(4, nullptr);
    vFill(hList, {1});
    DSRL_OBJECT hFavorites = hFavoritesList(m_hService);
    DE_OBJECT hStation =
        DE_hCreate("Station", DE_TYPE_FUEL_STATION, sizeof(int), sizeof(LOCATION_OBJECT), nullptr, 0);
    ASSERT_NE(hStation, nullptr);
    m_ahEntries.push_back(hStation);
    DE_vSetOwner(hStation, m_hService);
    LOCATION_OBJECT hPlace = hLocIdPoint(99);
    std::memcpy(DE_pvExtraArea(hStation), &hPlace, sizeof(hPlace));
    LOCATION_OBJECT hTarget = hCircle(43);

    // What the application gets while the manager's queue has no room.
    struct Outcome
    {
        uint32_t un32Filled = 0;                                  // records that filled it
        DSRL_OBJECT hCreated = nullptr;                           // a create
        KRA_RETURN_CODE_ENUM eFavorite = KRA_RETURN_CODE_SUCCESS; // a favourite set
        BOOLEAN bFavorite = TRUE;                                 // the flag after it
        BOOLEAN bCleared = TRUE;                                  // a favourites clear
        KRA_RETURN_CODE_ENUM eModify = KRA_RETURN_CODE_SUCCESS;   // a targets change
        BOOLEAN bLiveAfterDestroy = FALSE;                        // the list after a destroy
    } sOut;
    vRunOnDsm(
        [&](DATA_MANAGER_STRUCT*)
        {
            sOut.un32Filled = un32FillQueue(m_hService);
            DSRL_TARGET_OBJECT ahOne[1] = {hTarget};
            sOut.hCreated =
                DSRL.hCreate(m_hService, ahOne, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            sOut.eFavorite = DE.eSetFavorite(hStation, TRUE);
            sOut.bFavorite = DE.bIsFavorite(hStation);
            sOut.bCleared = DE.eClearFavorites(m_hService);
            sOut.eModify = DSRL.eModifyTargets(hList, DSRL_MODIFY_ADD, ahOne, 1);
            DSRL.vDestroy(hList);
            sOut.bLiveAfterDestroy = KRAO_bValid(hList);
        });
    const size_t tBefore = tSeenCount();
    ASSERT_EQ(DSRL.eSetCapacity(hList, 5), KRA_RETURN_CODE_SUCCESS); // its refresh runs the code above
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gbHookRan.load(); }));
    EXPECT_GT(sOut.un32Filled, 0u);
    EXPECT_EQ(sOut.hCreated, nullptr);
    EXPECT_EQ(sOut.eFavorite, KRA_RETURN_CODE_NO_CURRENT_ENTRY);
    EXPECT_EQ(sOut.bFavorite, FALSE) << "the old flag stays";
    EXPECT_EQ(sOut.bCleared, FALSE);
    EXPECT_EQ(sOut.eModify, KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(sOut.bLiveAfterDestroy, TRUE);
    EXPECT_EQ(iStoredFavorites("DsrlTest"), 0) << "nothing stored";

    // Once the queue has drained the same requests pass; the destroy is asked again.
    EXPECT_EQ(DE.eSetFavorite(hStation, TRUE), KRA_RETURN_CODE_SUCCESS);
    DSRL.vDestroy(hList);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    const std::vector<Seen> asAll = asSeen();
    ASSERT_EQ(asAll.size(), tBefore + 3) << "only the refresh, the favourite and the destroy";
    EXPECT_EQ(asAll[tBefore].eAction, DSRL_ACTION_REFRESH);
    EXPECT_EQ(asAll[tBefore + 1].hList, hFavorites);
    EXPECT_EQ(asAll[tBefore + 1].tFirstLocId, 99u);
    EXPECT_EQ(asAll[tBefore + 2].eAction, DSRL_ACTION_DESTROY);
    EXPECT_EQ(asAll[tBefore + 2].hList, hList);
    LOCATION_vDestroy(hTarget);
    LOCATION_vDestroy(hPlace);
}

TEST_F(DsrlTest, RecordsForAListGoneOrAServiceNoLongerReadyAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    DSRL_OBJECT hTrigger = hMakeList(4, nullptr);
    vFill(hTrigger, {});
    DSRL_OBJECT hGone = hMakeList(4, nullptr);
    vFill(hGone, {1});

    // A change the application asked for, its list freed before the manager reads the record:
    // the list is looked up among the live objects, never locked.
    KRA_RETURN_CODE_ENUM eModify = KRA_RETURN_CODE_ERROR;
    vRunOnDsm(
        [&](DATA_MANAGER_STRUCT*)
        {
            eModify = DSRL.eModifyTargets(hGone, DSRL_MODIFY_CLEAR, nullptr, 0);
            DSRL_vDestroyNow(hGone);
        });
    size_t tBefore = tSeenCount();
    ASSERT_EQ(DSRL.eSetCapacity(hTrigger, 5), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gbHookRan.load(); }));
    EXPECT_EQ(eModify, KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(DSRL.eSetCapacity(hTrigger, 6), KRA_RETURN_CODE_SUCCESS); // behind the dropped record
    ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 2; }));
    for (const Seen& sSeen : {asSeen()[tBefore], asSeen()[tBefore + 1]})
    {
        EXPECT_EQ(sSeen.eAction, DSRL_ACTION_REFRESH);
        EXPECT_EQ(sSeen.hList, hTrigger);
    }

    // A create queued while the service is READY and handled once it is not: the list goes to
    // ERROR instead of waiting in INITIAL, and the service never sees it.
    DSRL_OBJECT hLate = nullptr;
    LOCATION_OBJECT hTarget = hCircle(45);
    vRunOnDsm(
        [&](DATA_MANAGER_STRUCT* psManager)
        {
            DSRL_TARGET_OBJECT ahOne[1] = {hTarget};
            hLate =
                DSRL.hCreate(m_hService, ahOne, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            DATA_vNotifyState(psManager, DATA_STATE_PENDING, DATA_ERROR_NONE);
        });
    tBefore = tSeenCount();
    ASSERT_EQ(DSRL.eSetCapacity(hTrigger, 7), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gbHookRan.load(); }));
    LOCATION_vDestroy(hTarget);
    ASSERT_NE(hLate, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([hLate] { return DSRL_eState(hLate) == DSRL_STATE_ERROR; }));
    vSetState(m_hService, DATA_STATE_READY);
    ASSERT_EQ(DSRL.eSetCapacity(hTrigger, 8), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 2; }));
    EXPECT_EQ(asSeen()[tBefore + 1].eAction, DSRL_ACTION_REFRESH) << "no create in between";
    EXPECT_EQ(asSeen()[tBefore + 1].hList, hTrigger);
}

TEST_F(DsrlTest, RecordsForARemovedServiceAreFreedUnseen)
{
    ASSERT_NO_FATAL_FAILURE(vStartService());
    KRA_OBJECT hOtherImpl = nullptr;
    DATA_SERVICE_OBJECT hOther = hReadyService("DsrlOther", nullptr, &hOtherImpl, kOtherDsi);
    ASSERT_NE(hOther, nullptr);
    LOCATION_OBJECT hTarget = hCircle(46);
    DSRL_TARGET_OBJECT ahOne[1] = {hTarget};
    DSRL_OBJECT hMarker =
        DSRL.hCreate(hOther, ahOne, 1, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hMarker, nullptr);
    ASSERT_TRUE(kernel_test::bWaitFor([hMarker] { return DSRL_eState(hMarker) == DSRL_STATE_CREATED; }));
    vFill(hMarker, {});
    DSRL_OBJECT hList = hMakeList(4, nullptr);
    vFill(hList, {1});

    // The service is removed, then a change for its list follows in the queue.
    BOOLEAN bRemoved = FALSE;
    KRA_RETURN_CODE_ENUM eModify = KRA_RETURN_CODE_ERROR;
    vRunOnDsm(
        [&](DATA_MANAGER_STRUCT*)
        {
            bRemoved = DATA_bRemoveService(m_hService);
            eModify = DSRL.eModifyTargets(hList, DSRL_MODIFY_ADD, ahOne, 1);
        });
    const size_t tBefore = tSeenCount();
    ASSERT_EQ(DSRL.eSetCapacity(hList, 5), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gbHookRan.load(); }));
    EXPECT_EQ(bRemoved, TRUE);
    EXPECT_EQ(eModify, KRA_RETURN_CODE_SUCCESS);
    m_hService = nullptr; // the removal frees it, its support and its lists
    m_hImpl = nullptr;
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    // The other service's refresh comes after the change in the queue: once it is seen, the
    // change was handled, and it reached no one.
    ASSERT_EQ(DSRL.eSetCapacity(hMarker, 5), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor([tBefore] { return tSeenCount() == tBefore + 2; }));
    EXPECT_EQ(asSeen()[tBefore].hList, hList);
    EXPECT_EQ(asSeen()[tBefore + 1].hList, hMarker);
    EXPECT_EQ(asSeen()[tBefore + 1].eAction, DSRL_ACTION_REFRESH);
    LOCATION_vDestroy(hTarget);
    DSRL.vDestroy(hMarker);
    ASSERT_TRUE(kernel_test::bWaitFor([hMarker] { return KRAO_bValid(hMarker) != TRUE; }));
    DATA_vDestroyDsrlSupport(hOther, hOtherImpl);
    DATA_vDestroyService(hOther);
}

} // namespace
