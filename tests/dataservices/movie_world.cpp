// A running movie service for the movie tests (see movie_world.h).
#include "dataservices/movie_world.h"

#include <filesystem>

#include "core/kra.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/locid.h"
#include "data/sql.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "dataservices/support/fixtures.h"
#include "osal/osal_fixed.h"
#include "osal/test_task_support.h"

namespace movie_world
{

// Runs the real movie service on a private directory. The suite set-up fills these three shared
// pointers, SetUp rebuilds the reference database, and a test may then change it before calling
// vStartReady. TearDown undoes things in reverse: lists, borrowed movies, service. The service
// works on the manager's task, so the helpers wait, with vBarrier for posted events and with
// bWaitFor for an object to become ready or invalid.
ds_kit::DsmInjector* ServiceTest::gpDsm = nullptr;
ds_kit::FakeSrh* ServiceTest::gpSrh = nullptr;
ds_kit::TempDir* ServiceTest::gpDir = nullptr;

// The update needs the fixture to hold row (1, 0) already; without it the statement succeeds and
// changes nothing.
const std::vector<std::string> kProtocolRatings = {
    "update Ratings set RatingText = 'NR' where SystemCode = 1 and RatingCode = 0;",
    "insert into Ratings values ( 3, 'Quebec', 1, 'G' );"};

int32_t Raw(double dDegrees)
{
    // The cast cuts what is left below one fixed-point unit toward zero, for negative longitudes
    // too.
    return static_cast<int32_t>(dDegrees * static_cast<double>(1u << THEATER_COORDINATE_BITS));
}

ds_kit::TextRows RowsOf(const std::string& sPath, const std::string& sSql)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, nullptr);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a failed
    // open yields no rows.
    EXPECT_NE(hSql, nullptr) << sPath;
    ds_kit::TextRows a = hSql != nullptr ? ds_kit::QueryRows(hSql, sSql) : ds_kit::TextRows{};
    SQL_vClose(hSql);
    return a;
}

void ServiceTest::SetUpTestSuite()
{
    ASSERT_TRUE(ds_kit::bRunningLibrary(kDiscovery, &gpDir, &gpDsm, &gpSrh));
}

void ServiceTest::SetUp()
{
    // Stops here when the suite set-up failed, before gpDir is used.
    ASSERT_NE(gpDsm, nullptr);
    ASSERT_TRUE(ds_kit::SetClock());
    m_sMovies = gpDir->path("data") + "/" + MOVIE_SERVICE_SUBDIRECTORY;
    // Clears the databases an earlier test left, the spare one included.
    std::filesystem::remove_all(m_sMovies);
    std::filesystem::create_directories(m_sMovies);
    ASSERT_TRUE(ds_kit::BuildFixture("movies_ref", sReference()));
}

void ServiceTest::TearDown()
{
    for (DSRL_OBJECT hList : m_ahLists)
    {
        // vDestroyList leaves its handle in m_ahLists, so lists already gone are skipped here.
        if (KRAO_bValid(hList) == TRUE)
        {
            DSRL.vDestroy(hList);
            EXPECT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
        }
    }
    m_ahLists.clear();
    // Must precede vStop, because the movies are taken out of the running service's own list.
    vTakeCurrentMovies();
    vStop();
}

DATA_SERVICE_OBJECT ServiceTest::hStart(const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    m_hService = MOVIE_SERVICE.hStart("srh:", 0x7, nullptr, nullptr, psOptions);
    return m_hService;
}

void ServiceTest::vStartReady(const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    // A failed ASSERT leaves only this helper, not the calling test, which goes on unless it
    // checks for the failure.
    ASSERT_NE(hStart(psOptions), nullptr);
    ASSERT_TRUE(gpDsm->monitored(m_hService));
    ASSERT_TRUE(gpDsm->status(MOVIES_DSI, 0, {kDmi}));
    // Without a module the service stays INITIAL; READY comes on the manager's lock.
    ASSERT_TRUE(gpDsm->ready(m_hService));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return MOVIE_SERVICE.eState(m_hService) == DATA_STATE_READY; }))
        << MOVIE_SERVICE.eState(m_hService) << " error " << MOVIE_SERVICE.eErrorCode(m_hService);
    // Lets work posted during the start finish before the test looks at the service.
    vBarrier();
}

void ServiceTest::vStartPlain()
{
    const DATA_SERVICE_OPTIONS_STRUCT sOptions = {DATA_OPTION_NO_DEFAULT, nullptr, 0};
    vStartReady(&sOptions);
}

void ServiceTest::vStop()
{
    if (m_hService != nullptr && DATA_bIsValidService(m_hService) == TRUE)
    {
        DATA_SERVICE_OBJECT hService = m_hService;
        // Read before the removal, since the service object cannot be asked for it afterwards.
        KRA_OBJECT hImplementation = psService()->psImpl;
        (void)MOVIE_SERVICE.bRemove(hService);
        EXPECT_TRUE(kernel_test::bWaitFor([hService] { return DATA_bIsValidService(hService) != TRUE; }));
        // Everything the service made under its implementation object went with it.
        EXPECT_NE(KRAO_bValid(hImplementation), TRUE)
            << KRAO_un32ChildCount(hImplementation) << " children left";
    }
    // Makes a second call harmless, such as TearDown's after a test stopped the service itself.
    m_hService = nullptr;
}

void ServiceTest::vBarrier()
{
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    // The stop-timer request only serves as a marker: posted with the SYNC flag, it returns once
    // the manager has handled it, and so everything queued earlier.
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_STOP_TIMER, DATA_hManager(m_hService),
                                                       KRAE_ALLOC_FLAG_SYNC, &psRequest);
    ASSERT_NE(psEvent, nullptr);
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));
}

void ServiceTest::vOnReference(const std::vector<std::string>& rSql)
{
    for (const std::string& sSql : rSql)
    {
        vExecute(sReference(), sSql);
    }
}

void ServiceTest::vExecute(const std::string& sPath, const std::string& sSql)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, nullptr);
    ASSERT_NE(hSql, nullptr) << sPath;
    // EXPECT lets the connection be closed even when the statement fails.
    EXPECT_TRUE(SQL_bExecuteCommand(hSql, sSql.c_str())) << sSql;
    SQL_vClose(hSql);
}

void ServiceTest::vPutCurrentMovies(const std::vector<MOVIE_OBJECT>& rMovies)
{
    ASSERT_NE(psService(), nullptr);
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService()->psImpl;
    // The manager's task uses the same list, so it is changed only under the implementation
    // object's lock.
    ASSERT_TRUE(KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER));
    for (MOVIE_OBJECT hMovie : rMovies)
    {
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        // An ASSERT here would return with the lock still held.
        EXPECT_EQ(OSAL_eLinkedListAdd(psImpl->psMovies->hList, &hEntry, hMovie), OSAL_SUCCESS);
        m_ahCurrent.push_back(hMovie);
    }
    KRAO_vUnlock(psImpl);
}

void ServiceTest::vTakeCurrentMovies()
{
    // Without a service there is no list to clean, so the handles are just forgotten.
    if (m_ahCurrent.empty() || psService() == nullptr)
    {
        m_ahCurrent.clear();
        return;
    }
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService()->psImpl;
    ASSERT_TRUE(KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER));
    for (MOVIE_OBJECT hMovie : m_ahCurrent)
    {
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        if (OSAL_eLinkedListLinearSearch(
                psImpl->psMovies->hList, &hEntry,
                [](void* pvData, void* pvKey) -> int16_t { return pvData == pvKey ? 0 : 1; },
                hMovie) == OSAL_SUCCESS)
        {
            EXPECT_EQ(OSAL_eLinkedListRemove(hEntry), OSAL_SUCCESS);
        }
    }
    KRAO_vUnlock(psImpl);
    m_ahCurrent.clear();
}

// The caller owns the location and destroys it, or passes it to hList or vModify, which do so.
LOCATION_OBJECT ServiceTest::hCircle(double dLat, double dLon, int32_t n32Miles)
{
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(dLat), THEATER_COORDINATE_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(dLon), THEATER_COORDINATE_BITS};
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(n32Miles, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT h = LOCATION_hCreate(&sLat, &sLon, hRadius);
    DISTANCE_vDestroy(hRadius);
    EXPECT_NE(h, nullptr);
    return h;
}

// The target holds only the LOCID, with no coordinates; kBay, for example, is (32 << 16) | 2 =
// 2097154.
LOCATION_OBJECT ServiceTest::hTheaterTarget(uint32_t un32Id)
{
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32Id, LOCID_TYPE_THEATER, nullptr);
    LOCATION_OBJECT h = LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_NE(h, nullptr);
    return h;
}

DSRL_OBJECT ServiceTest::hList(std::vector<LOCATION_OBJECT> ahTargets)
{
    std::vector<DSRL_TARGET_OBJECT> ahAny(ahTargets.begin(), ahTargets.end());
    DSRL_OBJECT hNew = DSRL.hCreate(m_hService, ahAny.data(), static_cast<uint32_t>(ahAny.size()), 10,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (LOCATION_OBJECT h : ahTargets)
    {
        LOCATION_vDestroy(h);
    }
    EXPECT_NE(hNew, nullptr);
    if (hNew != nullptr)
    {
        // Recorded before the wait, so TearDown destroys the list even if it never settles.
        m_ahLists.push_back(hNew);
        EXPECT_TRUE(bSettled(hNew));
    }
    return hNew;
}

bool ServiceTest::bSettled(DSRL_OBJECT hList)
{
    return kernel_test::bWaitFor(
        [hList]
        {
            // An error or a vanished list also ends the wait, so true does not mean READY.
            const DSRL_STATE_ENUM e = DSRL_eState(hList);
            return e == DSRL_STATE_READY || e == DSRL_STATE_ERROR || KRAO_bValid(hList) != TRUE;
        });
}

void ServiceTest::vModify(DSRL_OBJECT hList, uint32_t eOperation, std::vector<LOCATION_OBJECT> ahTargets)
{
    std::vector<DSRL_TARGET_OBJECT> ahAny(ahTargets.begin(), ahTargets.end());
    ASSERT_EQ(DSRL.eModifyTargets(hList, eOperation, ahAny.data(), static_cast<uint32_t>(ahAny.size())),
              KRA_RETURN_CODE_SUCCESS);
    for (LOCATION_OBJECT h : ahTargets)
    {
        LOCATION_vDestroy(h);
    }
    // The list may still be READY from before the change, and bSettled would then return at once;
    // the barrier lets the manager take up the change first.
    vBarrier();
    ASSERT_TRUE(bSettled(hList));
}

void ServiceTest::vDestroyList(DSRL_OBJECT hList)
{
    DSRL.vDestroy(hList);
    ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    vBarrier();
}

std::vector<uint32_t> ServiceTest::aIds(DSRL_OBJECT hList)
{
    std::vector<uint32_t> a;
    OnDsm(
        [&]
        {
            (void)DSRL_eIterateAll(
                hList,
                [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry,
                   void* pv) -> BOOLEAN
                {
                    LOCID_OBJECT hLocId = LOCATION_hLocID(THEATER.hLocation(hEntry));
                    if (eStatus != DSRL_ENTRY_STATUS_REMOVED && hLocId != nullptr)
                    {
                        static_cast<std::vector<uint32_t>*>(pv)->push_back(LOCID_tId(hLocId));
                    }
                    return TRUE;
                },
                &a);
        });
    return a;
}

} // namespace movie_world
