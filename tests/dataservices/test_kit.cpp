// The test kit's surroundings against the library: a delivered update file handed to an update
// callback part by part (also resumed), the recording file-delivery calls that own what they
// are given, the "srh:" device's hardware-description answer, the clock, and a data-service
// manager fed without a module (frames joined into units that carry the DSI prefix the kit
// builds, timed events fired at once).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/kra.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "osal/osal_file.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

using ds_kit::Bytes;

// Base of the kit's tests. The OSAL has to run before a test opens files or takes buffers; SetUp
// asks for it before each test and nothing here stops it again.
class KitTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(ds_kit::StartOsal()); }
};

// ---------------------------------------------------------------------------------------------
// Update files
// ---------------------------------------------------------------------------------------------

struct Reader
{
    std::vector<uint32_t> aStates;   // update states seen
    std::vector<uint32_t> aProgress; // progress indexes seen
    std::vector<uint16_t> aVersions; // file versions seen
    Bytes aRead;                     // bytes read so far
};

// Reads four bytes per part; done when the file ends.
uint32_t eReadInParts(RFDINT_CLIENT_OBJECT, uint32_t eState, OSAL_FILE_OBJECT hFile, uint16_t un16Version,
                      uint32_t un32Progress, void* pvArg)
{
    auto* psReader = static_cast<Reader*>(pvArg);
    psReader->aStates.push_back(eState);
    psReader->aProgress.push_back(un32Progress);
    psReader->aVersions.push_back(un16Version);
    uint8_t aun8Part[4] = {};
    // Only a full part asks for another call. Ten bytes are read as 4, 4 and 2, so the third call
    // reports the end. A length divisible by four would need one more call, which reads nothing.
    const size_t tRead = OSAL_tFread(aun8Part, 1, sizeof(aun8Part), hFile);
    // Only the bytes really read are kept; the rest of the part is padding from its
    // initialisation.
    psReader->aRead.insert(psReader->aRead.end(), aun8Part, aun8Part + tRead);
    return tRead == sizeof(aun8Part) ? RFDINT_UPDATE_RESULT_MORE : RFDINT_UPDATE_RESULT_DONE;
}

// Applies a ten-byte file with the four-byte reader, once as a first attempt and once as a resumed
// one, and then tries a file that has been removed.
TEST_F(KitTest, UpdateFileIsAppliedPartByPart)
{
    ds_kit::TempDir sDir;
    const Bytes aContent = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const ds_kit::UpdateFile sFile(sDir, aContent);

    struct Case
    {
        uint32_t un32Progress; // 0: a first attempt; else resumed after an interruption
    };
    // Both attempts must look alike to the callback except for the progress index. The index is
    // handed over unchanged in each of the three calls, while the state goes from 0 on the first
    // call to 1 on the later ones.
    for (const Case& rCase : {Case{0}, Case{2}})
    {
        Reader sReader;
        uint32_t un32Calls = 0;
        EXPECT_EQ(sFile.apply(eReadInParts, &sReader, 304, rCase.un32Progress, &un32Calls),
                  RFDINT_UPDATE_RESULT_DONE);
        EXPECT_EQ(un32Calls, 3u);
        EXPECT_EQ(sReader.aStates, (std::vector<uint32_t>{0, 1, 1}));
        EXPECT_EQ(sReader.aProgress, std::vector<uint32_t>(3, rCase.un32Progress));
        EXPECT_EQ(sReader.aVersions, std::vector<uint16_t>(3, 304));
        EXPECT_EQ(sReader.aRead, aContent) << "the file is read from its start in every attempt";
    }

    // A file that is gone fails without a call.
    std::filesystem::remove(sFile.path());
    Reader sReader;
    // Starts at 7 so that the expected 0 proves apply wrote the count even though it failed.
    uint32_t un32Calls = 7;
    EXPECT_EQ(sFile.apply(eReadInParts, &sReader, 1, 0, &un32Calls), RFDINT_UPDATE_RESULT_FAILED);
    EXPECT_EQ(un32Calls, 0u);
}

// ---------------------------------------------------------------------------------------------
// Recording fakes
// ---------------------------------------------------------------------------------------------

TEST_F(KitTest, RecordingFileDeliveryOwnsWhatItIsGiven)
{
    // The pool's count of used blocks shows who freed a payload: it has to be back at 0 after
    // accepted and refused payloads alike.
    ds_kit::BufferPool sPool(64, 8);
    ds_kit::FakeRfd sRfd;
    const DATASERVICES_RFD_STRUCT* psRfd = DATASERVICES_psRfd();
    Reader sReader;
    const RFDINT_CALLBACKS_STRUCT sCallbacks = {nullptr, nullptr};
    RFDINT_CLIENT_OBJECT hClient = psRfd->hCreateClient(1, 4, 7, eReadInParts, &sCallbacks, &sReader);
    ASSERT_NE(hClient, nullptr);
    EXPECT_EQ(psRfd->hCreateClient(8, 4, 7, eReadInParts, nullptr, &sReader), nullptr) << "index above 7";

    EXPECT_TRUE(psRfd->bPutPayload(hClient, sPool.buffer({0x13, 0x37})));
    EXPECT_EQ(sPool.blocksInUse(), 0u) << "the payload belongs to the interface";
    EXPECT_TRUE(psRfd->bSetProgressIndex(hClient, 2));
    // From here the log answers this call with 0. The refused index 3 is therefore missing from
    // the client's recorded progress below, which holds only the 2.
    sRfd.log().answer("bSetProgressIndex", 0);
    EXPECT_FALSE(psRfd->bSetProgressIndex(hClient, 3));
    psRfd->vDestroyClient(hClient);
    EXPECT_FALSE(psRfd->bPutPayload(hClient, sPool.buffer({1})));
    EXPECT_EQ(sPool.blocksInUse(), 0u) << "a refused payload is freed too";

    // The destroyed client stays in the record with its flag set. The refused index 8 made no
    // client, yet its call was logged, hence one client but two logged creations.
    const std::vector<ds_kit::FakeRfd::Client> aClients = sRfd.clients();
    ASSERT_EQ(aClients.size(), 1u);
    EXPECT_EQ(aClients[0].un8Index, 1);
    EXPECT_EQ(aClients[0].un16Version, 4);
    EXPECT_EQ(aClients[0].un32VersionWidth, 7u);
    EXPECT_EQ(aClients[0].aPayloads, (std::vector<Bytes>{{0x13, 0x37}}));
    EXPECT_EQ(aClients[0].aProgress, (std::vector<uint32_t>{2}));
    EXPECT_TRUE(aClients[0].bDestroyed);
    EXPECT_EQ(sRfd.log().count("hCreateClient"), 2u);

    // The update callback is reached as the client task would reach it.
    ds_kit::TempDir sDir;
    const ds_kit::UpdateFile sFile(sDir, {1, 2});
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.path().c_str(), "rb");
    ASSERT_NE(hFile, nullptr);
    // The 0 picks the client by its place in the record, not by its un8Index of 1. The two-byte
    // file is shorter than a part, so one call finishes it, and the bytes land in the Reader given
    // at creation.
    EXPECT_EQ(sRfd.update(0, RFDINT_UPDATE_STATE_START, hFile, 5, 0), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(sReader.aRead, (Bytes{1, 2}));
    EXPECT_EQ(OSAL_iFclose(hFile), 0);

    // Index 2 is within the range, so this refusal can only come from the prepared answer.
    sRfd.log().answer("hCreateClient", 0);
    EXPECT_EQ(psRfd->hCreateClient(2, 4, 7, eReadInParts, nullptr, &sReader), nullptr);
}

// Drives the recording manager and database tables as a caller would, checking for each call what
// was logged and which texts or buffers were taken from the caller.
TEST_F(KitTest, RecordingFuelTablesKeepCopiesAndReleaseWhatTheyTake)
{
    ds_kit::FakeFuel sFuel;
    const FUEL_MANAGER_SERVICES_STRUCT* psManager = sFuel.manager();
    // Only the address of this variable matters; it stands in as a service handle that the log can
    // be compared with.
    int iService = 0;

    FUEL_TEXT_ENTRY_STRUCT sText = {4, 1, STRING_hCreate("Brand", 0), nullptr};
    ASSERT_NE(sText.hText, nullptr);
    EXPECT_TRUE(psManager->bSetText(&iService, &sText));
    EXPECT_EQ(sText.hText, nullptr) << "the manager took the text";
    const std::vector<ds_kit::Call> aTexts = sFuel.log().calls("bSetText");
    ASSERT_EQ(aTexts.size(), 1u);
    // The log keeps the service pointer and the numbers as integers and the texts apart from them,
    // with a null text recorded as an empty one.
    EXPECT_EQ(aTexts[0].aValues, (std::vector<int64_t>{reinterpret_cast<intptr_t>(&iService), 4, 1}));
    EXPECT_EQ(aTexts[0].aTexts, (std::vector<std::string>{"Brand", ""}));

    FUEL_PRICE_RECORD_STRUCT asPrices[2] = {};
    asPrices[0].un8FuelType = 1;
    asPrices[0].un32Price = 349;
    asPrices[1].un8FuelType = 2;
    asPrices[1].bUnavailable = 1;
    FUEL_PRICE_LIST_STRUCT sList = {2, asPrices};
    // The prepared refusal affects only the returned value: the price list is still recorded, as
    // the checks that follow show.
    sFuel.log().answer("bUpdateStationPrices", FALSE);
    EXPECT_FALSE(psManager->bUpdateStationPrices(&iService, 9, &sList));
    ASSERT_EQ(sFuel.prices().size(), 1u);
    EXPECT_EQ(sFuel.prices()[0][0].un32Price, 349u);
    EXPECT_EQ(sFuel.prices()[0][1].bUnavailable, 1u);

    int iStation = 0;
    // The returned handle and the bNew output have separate prepared answers, so a test can pair
    // an existing station with either flag.
    sFuel.log().answer("hFindStation", reinterpret_cast<intptr_t>(&iStation));
    sFuel.log().answer("bNew", 1);
    uint8_t bNew = 0;
    EXPECT_EQ(psManager->hFindStation(&iService, 12, 3, &bNew), &iStation);
    EXPECT_EQ(bNew, 1);

    ds_kit::BufferPool sPool(64, 4);
    const FUEL_LOGO_RECORD_STRUCT sLogo = {7, FUEL_LOGO_HIGH, 1, 0, 0};
    EXPECT_TRUE(psManager->bUpdateLogo(&iService, &sLogo, 0, sPool.buffer({1, 2, 3})));
    EXPECT_EQ(sPool.blocksInUse(), 0u) << "the logo data is freed in every case";

    FUEL_STATION_RECORD_STRUCT sRecord = {};
    sRecord.n16Region = 12;
    sRecord.un32StationId = 3;
    sRecord.hName = STRING_hCreate("Station", 0);
    EXPECT_TRUE(
        sFuel.database()->bUpdateStation(nullptr, nullptr, nullptr, &sRecord, FUEL_STATION_UPDATE, 1));
    EXPECT_EQ(sRecord.hName, nullptr) << "the database layer frees the record's texts";
    // Database calls share the log with the manager's and are told apart by the "db." prefix.
    EXPECT_EQ(sFuel.log().calls("db.bUpdateStation")[0].aTexts[1], "Station");
}

// ---------------------------------------------------------------------------------------------
// Device, clock and the data-service manager
// ---------------------------------------------------------------------------------------------

TEST_F(KitTest, SrhAnswersTheHardwareDescription)
{
    ds_kit::FakeSrh sSrh(5);
    ASSERT_TRUE(sSrh.registered());
    OSAL_FILE_OBJECT hFile = OSAL_hFopen("srh:", "r");
    ASSERT_NE(hFile, nullptr);
    // The value is changed while the file stays open, so each request has to read the current one
    // instead of a value taken at the open.
    for (const uint8_t un8Value : {uint8_t{5}, uint8_t{1}, uint8_t{33}})
    {
        sSrh.set(un8Value);
        uint8_t un8Read = 0;
        EXPECT_EQ(OSAL_iIoctl(hFile, KRA_DISCOVERY_IOCTL, &un8Read), 0);
        EXPECT_EQ(un8Read, un8Value);
    }
    EXPECT_NE(OSAL_iIoctl(hFile, KRA_DISCOVERY_IOCTL + 1, nullptr), 0) << "other requests are refused";
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
}

// Guards gaUnits and gaTimers, which the service callback fills while the test reads them. They
// live at file level because vService ignores its callback argument.
std::mutex gsSeenLock;
std::vector<Bytes> gaUnits;  // access units the service received
std::vector<void*> gaTimers; // timed-event arguments it received

void vService(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void*)
{
    std::lock_guard<std::mutex> sGuard(gsSeenLock);
    if (un32Event == DATA_EVENT_PAYLOAD)
    {
        // The callback owns the payload: its bytes are copied out first, because the buffer must
        // not be read after it is freed.
        auto hAu = static_cast<OSAL_BUFFER_OBJECT>(pvData);
        gaUnits.push_back(ds_kit::BytesOf(hAu));
        DATA_vFreePayload(hAu);
    }
    else if (un32Event == DATA_EVENT_TIMER)
    {
        gaTimers.push_back(pvData);
    }
}

// Takes gsSeenLock itself, so it must not be called with the lock held; std::mutex is not
// recursive.
size_t tUnits()
{
    std::lock_guard<std::mutex> sGuard(gsSeenLock);
    return gaUnits.size();
}

// The order of the setup counts: clock, manager, registration, service start, device attached,
// then monitored and ready. Only after that are frames and payloads fed, and delivery is awaited
// because the callback runs apart from the test.
TEST_F(KitTest, ManagerFedWithoutModuleDeliversUnitsAndTimedEvents)
{
    ASSERT_TRUE(ds_kit::SetClock());
    uint32_t un32Now = 0;
    ASSERT_EQ(OSAL_eTimeGet(&un32Now), OSAL_SUCCESS);
    EXPECT_GE(un32Now, ds_kit::kTestTime);

    ds_kit::DsmInjector sDsm;
    ASSERT_TRUE(sDsm.started());
    DATA_REGISTRATION_STRUCT sRecord;
    // Fills the uninitialised record, so it has to come before the fields set below.
    DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = "srh:";
    sRecord.pacServiceName = "KitService";
    sRecord.tDsi = 500;
    sRecord.un32EventMask = DATA_EVENT_STATE | DATA_EVENT_PAYLOAD | DATA_EVENT_TIMER;
    sRecord.vEventCallback = vService;
    sRecord.bPrefixDsi = 1; // as fuel, EV charging and art: the manager writes the DSI in front
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(sDsm.attach());
    ASSERT_TRUE(sDsm.monitored(hService));
    ASSERT_TRUE(sDsm.ready(hService));

    Bytes aUnit(500);
    for (size_t tAt = 0; tAt < aUnit.size(); ++tAt)
    {
        // The values wrap after 255, so byte 256 is 0 again. Pieces of 200 bytes start at
        // different values, which makes swapped or repeated frames visible.
        aUnit[tAt] = static_cast<uint8_t>(tAt);
    }
    // 500 bytes in pieces of 200 make frames of 200, 200 and 100 bytes, which must arrive as one
    // unit.
    ASSERT_TRUE(sDsm.frames(500, 9, aUnit, 200)) << "three frames";
    ASSERT_TRUE(sDsm.payload(500, true, {0xAA, 0xBB}));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return tUnits() == 2; }));
    {
        // The inner block releases the lock before the test waits for the timed event, whose
        // callback needs the same lock.
        std::lock_guard<std::mutex> sGuard(gsSeenLock);
        EXPECT_EQ(gaUnits[0], ds_kit::WithDsiPrefix(500, aUnit)) << "the kit's prefix is the manager's";
        EXPECT_EQ(gaUnits[1], ds_kit::WithDsiPrefix(500, {0xAA, 0xBB}));
    }

    // A timed event fires at once, with its argument, however long its period.
    int iArgument = 0;
    DATA_TIMED_EVENT_STRUCT* psTimed = DATA_hCreateTimedEvent(hService, &iArgument);
    ASSERT_NE(psTimed, nullptr);
    ASSERT_TRUE(DATA_bStartTimer(psTimed, TRUE, FALSE, 432000));
    ASSERT_TRUE(ds_kit::FireTimedEvent(psTimed));
    ASSERT_TRUE(kernel_test::bWaitFor(
        []
        {
            std::lock_guard<std::mutex> sGuard(gsSeenLock);
            return !gaTimers.empty();
        }));
    {
        std::lock_guard<std::mutex> sGuard(gsSeenLock);
        EXPECT_EQ(gaTimers, (std::vector<void*>{&iArgument}));
    }
    EXPECT_FALSE(ds_kit::FireTimedEvent(nullptr));
    // Firing by hand does not disarm the timer, so it is still there to be stopped.
    EXPECT_TRUE(DATA_bStopTimer(psTimed));
}

} // namespace
