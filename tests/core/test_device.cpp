// The receiver position on a running data-service manager: positions posted as requests (with
// their time stamps) are applied on "DSM", which calls the registrations by the distance each has
// covered since its last call-back; a call-back may unregister registrations while the walk runs.
// Then the whole library: a position set from the application's task reaches a registration on
// "DSM", and each stop leaves no localization record behind.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "core/kra.h"
#include "core/localization.h"
#include "data/dsm.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

constexpr double kDegreesPerMile = 180.0 / M_PI / 3959.0;
constexpr uint8_t kBits = 24;

OSAL_FIXED_OBJECT_STRUCT sDegrees(double d)
{
    return {static_cast<int32_t>(std::lround(d * (1 << kBits))), kBits};
}

// One call-back as seen by the registrant.
struct Call
{
    LOCATION_OBJECT hLocation;
    uint8_t un8Reason;
    double dMiles; // -1 without a DISTANCE
    void* pvArgument;
    std::thread::id tThread;
};

std::mutex gsCallsMutex;
std::vector<Call> gasCalls;

void vRecord(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance, void* pvArgument)
{
    OSAL_FIXED_OBJECT hMiles = DISTANCE_hValue(hDistance, DISTANCE_UNIT_TYPE_MILES);
    const double dMiles = hMiles == nullptr
                              ? -1.0
                              : std::ldexp(static_cast<double>(hMiles->FixedValue), -hMiles->FractionalBits);
    std::lock_guard<std::mutex> sGuard(gsCallsMutex);
    gasCalls.push_back({hLocation, un8Reason, dMiles, pvArgument, std::this_thread::get_id()});
}

std::vector<Call> asTakeCalls()
{
    std::lock_guard<std::mutex> sGuard(gsCallsMutex);
    std::vector<Call> asCalls;
    asCalls.swap(gasCalls);
    return asCalls;
}

// Registrations that a call-back removes while the walk runs.
DEVICE_REGISTRATION_OBJECT ghSelf = nullptr;
DEVICE_REGISTRATION_OBJECT ghNext = nullptr;

void vUnregisterBoth(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance,
                     void* pvArgument)
{
    vRecord(hLocation, un8Reason, hDistance, pvArgument);
    DEVICE_vUnregister(ghSelf);
    DEVICE_vUnregister(ghNext);
}

// A call-back that registers another registration while the walk runs.
KRA_OBJECT ghDeviceForAdd = nullptr;
DEVICE_REGISTRATION_OBJECT ghAdded = nullptr;
int giAddedArgument = 0;

void vRegisterAnother(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance,
                      void* pvArgument)
{
    vRecord(hLocation, un8Reason, hDistance, pvArgument);
    if (ghAdded == nullptr)
    {
        ghAdded = DEVICE_hRegisterInternal(ghDeviceForAdd, 0, DISTANCE_UNIT_TYPE_MILES, nullptr, vRecord,
                                           &giAddedArgument);
    }
}

class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        DATA_PEERS_STRUCT sPeers = {};
        DEVICE_vFillPeers(&sPeers);
        DATA_vSetPeers(&sPeers);
        m_psRoot = DATA_hInitialize(&m_hHandler, &m_hDevice);
        ASSERT_NE(m_psRoot, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        (void)asTakeCalls();
    }
    void TearDown() override
    {
        DATA_vUninitialize(m_psRoot);
        EXPECT_TRUE(kernel_test::bWaitFor([&] { return KRAO_bValid(m_psRoot) != TRUE; }));
        DATA_vSetPeers(nullptr);
    }

    // Posts a position with the given stamp and waits until "DSM" has served it.
    void vPost(double dLat, double dLon, uint32_t un32Seconds)
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(KRAE_EVENT_TYPE_DATA_REQUEST, 0, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        auto* psRequest = static_cast<DATA_REQUEST_STRUCT*>(pvPayload);
        std::memset(psRequest, 0, sizeof(*psRequest));
        psRequest->eCode = DATA_REQ_DEVICE_POSITION;
        psRequest->uArgs.sPosition = {sDegrees(dLat), sDegrees(dLon), un32Seconds, 0};
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
        vFlush();
    }
    void vFlush()
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(
            KRAE_EVENT_TYPE_DATA_REQUEST, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_LOW, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        static_cast<DATA_REQUEST_STRUCT*>(pvPayload)->eCode = 99; // served after what came before
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    }
    DEVICE_REGISTRATION_OBJECT hRegister(int32_t n32Miles, LOCATION_OBJECT hLocation, DEVICE_CALLBACK tn,
                                         void* pvArgument)
    {
        EXPECT_TRUE(KRAO_bLock(m_hDevice, KRAO_LOCK_WAIT_FOREVER));
        DEVICE_REGISTRATION_OBJECT h = DEVICE_hRegisterInternal(m_hDevice, n32Miles, DISTANCE_UNIT_TYPE_MILES,
                                                                hLocation, tn, pvArgument);
        KRAO_vUnlock(m_hDevice);
        return h;
    }
    double dDeviceLat()
    {
        LOCATION_OBJECT hProbe = LOCATION_hCreateForDevice(nullptr);
        EXPECT_TRUE(KRAO_bLock(m_hDevice, KRAO_LOCK_WAIT_FOREVER));
        const bool bCopied = DEVICE_bCopyPosition(m_hDevice, hProbe) == TRUE;
        KRAO_vUnlock(m_hDevice);
        OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hProbe);
        const double d =
            bCopied && hLat != nullptr ? std::ldexp(hLat->FixedValue, -hLat->FractionalBits) : NAN;
        LOCATION_vDestroy(hProbe);
        return d;
    }

    DATA_ROOT_STRUCT* m_psRoot = nullptr;
    KRAE_OBJECT m_hHandler = nullptr;
    KRA_OBJECT m_hDevice = nullptr;
};

TEST_F(DeviceTest, ThresholdsCountFromTheLastCallBackAndStaleStampsAreDropped)
{
    int iMine = 0;
    int iOther = 0;
    LOCATION_OBJECT hMine = LOCATION_hCreateForDevice(nullptr);
    DEVICE_REGISTRATION_OBJECT hOneMile = hRegister(1, hMine, vRecord, &iMine);
    DEVICE_REGISTRATION_OBJECT hTenMiles = hRegister(10, nullptr, vRecord, &iOther);
    ASSERT_NE(hOneMile, nullptr);
    ASSERT_NE(hTenMiles, nullptr);
    EXPECT_EQ(DEVICE_hRegisterInternal(m_hDevice, 1, DISTANCE_UNIT_TYPE_MILES, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(DEVICE_hRegisterInternal(m_hDevice, -1, DISTANCE_UNIT_TYPE_MILES, nullptr, vRecord, nullptr),
              nullptr);

    // First fix: everyone, reason 1, zero miles, on "DSM", in registration order.
    const double dLat = 40.0;
    vPost(dLat, -100, 10);
    std::vector<Call> asCalls = asTakeCalls();
    ASSERT_EQ(asCalls.size(), 2u);
    EXPECT_EQ(asCalls[0].pvArgument, &iMine);
    EXPECT_EQ(asCalls[0].hLocation, hMine);
    EXPECT_EQ(asCalls[1].pvArgument, &iOther);
    for (const Call& sCall : asCalls)
    {
        EXPECT_EQ(sCall.un8Reason, DEVICE_REASON_FIRST_FIX);
        EXPECT_EQ(sCall.dMiles, 0.0);
        EXPECT_NE(sCall.tThread, std::this_thread::get_id());
    }
    EXPECT_NEAR(dDeviceLat(), dLat, 1e-6);

    // The same position calls nobody; half a mile calls nobody; 0.6 more calls the one-mile
    // registration with the distance from its last call-back.
    vPost(dLat, -100, 11);
    EXPECT_TRUE(asTakeCalls().empty());
    vPost(dLat + 0.5 * kDegreesPerMile, -100, 12);
    EXPECT_TRUE(asTakeCalls().empty());
    vPost(dLat + 1.1 * kDegreesPerMile, -100, 13);
    asCalls = asTakeCalls();
    ASSERT_EQ(asCalls.size(), 1u);
    EXPECT_EQ(asCalls[0].pvArgument, &iMine);
    EXPECT_EQ(asCalls[0].un8Reason, DEVICE_REASON_MOVED);
    EXPECT_NEAR(asCalls[0].dMiles, 1.1, 0.01);

    // A position whose stamp is not newer is dropped.
    vPost(45, -90, 13);
    vPost(45, -90, 12);
    EXPECT_TRUE(asTakeCalls().empty());
    EXPECT_NEAR(dDeviceLat(), dLat + 1.1 * kDegreesPerMile, 1e-6);

    // A registration made while the position is known starts from it.
    int iLate = 0;
    DEVICE_REGISTRATION_OBJECT hLate = hRegister(1, nullptr, vRecord, &iLate);
    ASSERT_NE(hLate, nullptr);
    vPost(dLat + 1.6 * kDegreesPerMile, -100, 14);
    EXPECT_TRUE(asTakeCalls().empty());

    // Replacing a registrant's location calls it at once with reason 4 and no distance, on this task.
    LOCATION_OBJECT hOtherPlace = LOCATION_hCreateForDevice(nullptr);
    ASSERT_TRUE(DEVICE_bSetRegistrationLocation(hLate, 1, hOtherPlace));
    asCalls = asTakeCalls();
    ASSERT_EQ(asCalls.size(), 1u);
    EXPECT_EQ(asCalls[0].un8Reason, DEVICE_REASON_LOCATION_REPLACED);
    EXPECT_EQ(asCalls[0].dMiles, -1.0);
    EXPECT_EQ(asCalls[0].tThread, std::this_thread::get_id());
    EXPECT_EQ(DEVICE_hRegistrationLocation(hLate), hOtherPlace);
    ASSERT_TRUE(DEVICE_bSetRegistrationLocation(hLate, 2, hMine));
    EXPECT_TRUE(asTakeCalls().empty());

    DEVICE_vUnregister(hOneMile);
    DEVICE_vUnregister(hTenMiles);
    DEVICE_vUnregister(hLate);
    vPost(10, -100, 20);
    EXPECT_TRUE(asTakeCalls().empty());
    LOCATION_vDestroy(hMine);
    LOCATION_vDestroy(hOtherPlace);
}

TEST_F(DeviceTest, ACallBackMayUnregisterItselfAndTheNextDuringTheWalk)
{
    int iFirst = 0;
    int iLast = 0;
    DEVICE_REGISTRATION_OBJECT hFirst = hRegister(0, nullptr, vRecord, &iFirst);
    ghSelf = hRegister(0, nullptr, vUnregisterBoth, nullptr);
    ghNext = hRegister(0, nullptr, vRecord, &iLast);
    DEVICE_REGISTRATION_OBJECT hLast = hRegister(0, nullptr, vRecord, &iLast);
    ASSERT_NE(ghNext, nullptr);
    vPost(40, -100, 1);
    std::vector<Call> asCalls = asTakeCalls();
    // The first, the remover, then not the removed next one, then the last.
    ASSERT_EQ(asCalls.size(), 3u);
    EXPECT_EQ(asCalls[0].pvArgument, &iFirst);
    EXPECT_EQ(asCalls[1].pvArgument, nullptr);
    EXPECT_EQ(asCalls[2].pvArgument, &iLast);
    // Both are gone after the walk.
    EXPECT_FALSE(KRAO_bValid(ghSelf));
    EXPECT_FALSE(KRAO_bValid(ghNext));
    vPost(41, -100, 2);
    EXPECT_EQ(asTakeCalls().size(), 2u);
    DEVICE_vUnregister(hFirst);
    DEVICE_vUnregister(hLast);
    DEVICE_vUnregister(nullptr);
}

TEST_F(DeviceTest, ARegistrationMadeDuringTheWalkStartsAtTheNextUpdate)
{
    ghDeviceForAdd = m_hDevice;
    ghAdded = nullptr;
    int iAdder = 0;
    DEVICE_REGISTRATION_OBJECT hAdder = hRegister(0, nullptr, vRegisterAnother, &iAdder);
    ASSERT_NE(hAdder, nullptr);
    vPost(40, -100, 1);
    std::vector<Call> asCalls = asTakeCalls();
    ASSERT_EQ(asCalls.size(), 1u); // the new one is not visited by the walk that made it
    ASSERT_NE(ghAdded, nullptr);
    vPost(40.1, -100, 2);
    asCalls = asTakeCalls();
    ASSERT_EQ(asCalls.size(), 2u);
    EXPECT_EQ(asCalls[1].pvArgument, &giAddedArgument);
    EXPECT_EQ(asCalls[1].un8Reason, DEVICE_REASON_MOVED); // it started from the position known then
    EXPECT_NEAR(asCalls[1].dMiles, 0.1 / kDegreesPerMile, 0.05);
    DEVICE_vUnregister(hAdder);
    DEVICE_vUnregister(ghAdded);
}

TEST(DeviceLibraryTest, PositionFromTheApplicationReachesDsmAndStopsLeaveNoLocalization)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    cfg_test::TempDir oDir;
    ASSERT_FALSE(oDir.sPath().empty());
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        OSAL_FIXED_OBJECT_STRUCT sLat = sDegrees(40 + iRound);
        OSAL_FIXED_OBJECT_STRUCT sLon = sDegrees(-100);
        EXPECT_FALSE(DEVICE_bGetPosition(&sLat, &sLon)); // no library yet
        ASSERT_EQ(KRA_eInitialize(oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_NE(KRA_hDevice(), nullptr);
        (void)asTakeCalls();
        int iArgument = 0;
        DISTANCE_OBJECT hMile = DISTANCE_hCreate(1, DISTANCE_UNIT_TYPE_MILES);
        EXPECT_EQ(DEVICE_hRegister(nullptr, nullptr, vRecord, nullptr), nullptr);
        EXPECT_EQ(DEVICE_hRegister(hMile, nullptr, nullptr, nullptr), nullptr);
        DEVICE_REGISTRATION_OBJECT hReg = DEVICE_hRegister(hMile, nullptr, vRecord, &iArgument);
        DISTANCE_vDestroy(hMile); // the registration holds its own copy
        ASSERT_NE(hReg, nullptr);
        EXPECT_FALSE(DEVICE_bSetPosition(&sLat, nullptr));
        ASSERT_TRUE(DEVICE_bSetPosition(&sLat, &sLon));
        ASSERT_TRUE(kernel_test::bWaitFor(
            []
            {
                std::lock_guard<std::mutex> sGuard(gsCallsMutex);
                return !gasCalls.empty();
            }));
        std::vector<Call> asCalls = asTakeCalls();
        ASSERT_EQ(asCalls.size(), 1u);
        EXPECT_EQ(asCalls[0].pvArgument, &iArgument);
        EXPECT_EQ(asCalls[0].un8Reason, DEVICE_REASON_FIRST_FIX);
        EXPECT_NE(asCalls[0].tThread, std::this_thread::get_id());
        OSAL_FIXED_OBJECT_STRUCT sGotLat = {};
        OSAL_FIXED_OBJECT_STRUCT sGotLon = {};
        ASSERT_TRUE(DEVICE_bGetPosition(&sGotLat, &sGotLon));
        EXPECT_EQ(OSAL_n16FixedCompare(&sGotLat, &sLat), 0);
        EXPECT_EQ(OSAL_n16FixedCompare(&sGotLon, &sLon), 0);
        DEVICE_vUnregister(hReg);

        EXPECT_EQ(LOCALIZATION_un32Setting3(), 1u);
        EXPECT_TRUE(LOCALIZATION_bExists());
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_FALSE(LOCALIZATION_bExists()) << "round " << iRound;
    }
}

} // namespace
