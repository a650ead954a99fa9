// A running movie service for the movie tests: the library started once per process on a private
// directory, the data-service manager fed by the kit's injector (no module), and per test a fresh
// "movies_ref.db" fixture (changed by the test's own statements before the start) under which the
// real service is started and made READY. The movie objects and the MOVIES1 protocol then resolve
// ratings, find movies, ask for wanted states and take the reference paths from that service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/location.h"
#include "data/dsm.h"
#include "data/dsrl.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_service.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/query_rows.h"

namespace movie_world
{

inline constexpr uint8_t kDiscovery = 3;             // the test module's hardware-description value
inline constexpr uint16_t kDmi = 41;                 // the DMI the movie DSI announces
inline constexpr uint32_t kHarbor = (32u << 16) | 1; // Harbor Cinema 8, 40.5 N 73.75 W
inline constexpr uint32_t kBay = (32u << 16) | 2;    // Bay Twin, 40.25 N 74 W
inline constexpr uint32_t kDenver = (6u << 16) | 1;  // Mile High Screens, 39.75 N 105 W

// Degrees in the theatres' fixed point.
int32_t Raw(double dDegrees);

// Runs the function on the manager's lock, as the "DSM" task runs the service.
using ds_kit::OnDsm;

// Rows of the database at the path, read through a connection of the caller's own.
ds_kit::TextRows RowsOf(const std::string& sPath, const std::string& sSql);

// The fixture's ratings changed to those the protocol tests name: (1, 0) reads "NR" (the code
// table makes it Canada's unrated) and Quebec's G (3, 1) is added.
extern const std::vector<std::string> kProtocolRatings;

class ServiceTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the service; null when refused.
    DATA_SERVICE_OBJECT hStart(const DATA_SERVICE_OPTIONS_STRUCT* psOptions = nullptr);
    // Starts the service and announces its DSI, so the ready handler opens the databases.
    void vStartReady(const DATA_SERVICE_OPTIONS_STRUCT* psOptions = nullptr);
    // Started without a file-delivery client (option bit 1), for tests that make their own.
    void vStartPlain();
    void vStop();
    // Waits until the manager handled everything posted before.
    void vBarrier();
    MOVIE_SERVICE_OBJECT* psService() const { return MOVIE_SERVICE_psObject(m_hService); }
    // The implementation object: the parent of the current movies and show times.
    KRA_OBJECT hImpl() const { return psService()->psImpl; }

    // Runs the statements on the reference fixture (before the start).
    void vOnReference(const std::vector<std::string>& rSql);
    void vExecute(const std::string& sPath, const std::string& sSql);
    std::string sReference() const { return m_sMovies + "/" + MOVIE_SERVICE_REF_DB_NAME; }
    std::string sSpare() const { return m_sMovies + "/" + MOVIE_SERVICE_REF_DB_B_NAME; }

    // Puts movies the test made under hImpl() into the current movie set, where the service finds
    // them by MVID; they stay the test's and are taken out again by vTakeCurrentMovies.
    void vPutCurrentMovies(const std::vector<MOVIE_OBJECT>& rMovies);
    void vTakeCurrentMovies();

    // ---- lists ----
    static LOCATION_OBJECT hCircle(double dLat, double dLon, int32_t n32Miles);
    static LOCATION_OBJECT hTheaterTarget(uint32_t un32Id);
    // A list of the targets (copied by the list; these are destroyed), waited for until it is done.
    DSRL_OBJECT hList(std::vector<LOCATION_OBJECT> ahTargets);
    static bool bSettled(DSRL_OBJECT hList);
    void vModify(DSRL_OBJECT hList, uint32_t eOperation, std::vector<LOCATION_OBJECT> ahTargets);
    void vDestroyList(DSRL_OBJECT hList);
    // The theatre ids of the list's entries, in list order.
    static std::vector<uint32_t> aIds(DSRL_OBJECT hList);

    static ds_kit::DsmInjector* gpDsm;
    static ds_kit::FakeSrh* gpSrh;
    static ds_kit::TempDir* gpDir;
    std::string m_sMovies;
    DATA_SERVICE_OBJECT m_hService = nullptr;
    std::vector<DSRL_OBJECT> m_ahLists;
    std::vector<MOVIE_OBJECT> m_ahCurrent; // the test's movies in the current set
};

} // namespace movie_world
