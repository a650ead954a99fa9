// The shared data-service contracts: the tables have the slots their users count on (plug-ins
// receive the manager's services as one record), the decoder-event payload fits an event, and
// the joins that library start makes stand empty, and safe, until they are made.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/kra_event.h"
#include "dataservices/include/art_service.h"
#include "dataservices/include/fuel_if.h"
#include "dataservices/include/movie_internal.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/include/stocks_if.h"
#include "dataservices/include/weather_if.h"
#include "dataservices/support/environment.h"

namespace
{

// Every slot of these tables is one function pointer, so their sizes count the slots.
constexpr size_t kSlot = sizeof(void (*)());

// These checks run at compile time and count in units of one function pointer, so they hold for
// any pointer width. Adding, removing or splitting a slot stops the build here until the count and
// the users of the table are brought into line.
static_assert(sizeof(FUEL_MANAGER_SERVICES_STRUCT) == 20 * kSlot, "manager entries 3 to 22");
// The record of 20 slots starts after entries 0, 1 and 2 and so ends with entry 22. That leaves 8
// of the 31 entries behind it.
static_assert(offsetof(FUEL_MANAGER_INTERFACE_STRUCT, sServices) == 3 * kSlot,
              "the plug-ins' record starts at entry 3");
static_assert(sizeof(FUEL_MANAGER_INTERFACE_STRUCT) == 31 * kSlot, "31 manager entries");
static_assert(sizeof(FUEL_DB_INTERFACE_STRUCT) == 19 * kSlot, "19 database slots");
// The check below subtracts the offset of hCreate from the whole size, which counts the slots only
// if the descriptor fields all lie in front of it.
static_assert(offsetof(FUEL_PROTOCOL_INTERFACE_STRUCT, hCreate) >
                  offsetof(FUEL_PROTOCOL_INTERFACE_STRUCT, un32NumProducts),
              "the descriptor comes before the slots");
static_assert(sizeof(FUEL_PROTOCOL_INTERFACE_STRUCT) - offsetof(FUEL_PROTOCOL_INTERFACE_STRUCT, hCreate) ==
                  8 * kSlot,
              "eight protocol slots");
static_assert(sizeof(TAB_WEATHER_SERVICE_INTERFACE_STRUCT) == 27 * kSlot, "27 weather service slots");
// The span begins at the buffer-size field, so that field and any padding behind it count towards
// the 18.
static_assert(sizeof(WEATHER_PROTOCOL_INTERFACE_STRUCT) -
                      offsetof(WEATHER_PROTOCOL_INTERFACE_STRUCT, un32BufferSize) ==
                  18 * kSlot,
              "18 weather protocol slots");
static_assert(sizeof(STOCKS_SERVICE_INTERFACE_STRUCT) == 17 * kSlot, "17 stocks service slots");
// Measured from the buffer-size field as well, which therefore takes part in the count of 10.
static_assert(sizeof(MOVIES_PROTOCOL_INTERFACE_STRUCT) -
                      offsetof(MOVIES_PROTOCOL_INTERFACE_STRUCT, tBufferSize) ==
                  10 * kSlot,
              "10 movie protocol slots");
static_assert(sizeof(ART_SERVICE_HANDLER_SERVICES_STRUCT) == 9 * kSlot, "art slots 11 to 19");
// Letting the art event outgrow an event's payload area stops the build here instead of failing
// when an event is posted.
static_assert(KRAE_PAYLOAD_FITS<ART_SERVICE_DECODER_EVENT_STRUCT>,
              "the art event travels in an event's payload");

// The joined interfaces outlive a single test, so a test that sets one puts the empty form back
// before it ends. The others rely on finding that form.
class ContractsTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(ds_kit::StartOsal()); }
};

uint32_t eNeverCalled(RFDINT_CLIENT_OBJECT, uint32_t, OSAL_FILE_OBJECT, uint16_t, uint32_t, void*)
{
    // ADD_FAILURE records the failure without returning, so it can stand in a function that has a
    // result to give.
    ADD_FAILURE() << "no client exists to call it";
    return RFDINT_UPDATE_RESULT_FAILED;
}

TEST_F(ContractsTest, FileDeliveryBeforeItIsJoinedMakesNoClientAndLosesNoBlock)
{
    const DATASERVICES_RFD_STRUCT* psRfd = DATASERVICES_psRfd();
    ASSERT_NE(psRfd, nullptr);
    int iArg = 0;
    EXPECT_EQ(psRfd->hCreateClient(1, 3, 7, eNeverCalled, nullptr, &iArg), nullptr);

    // A payload handed over belongs to the interface: the empty form frees it.
    ds_kit::BufferPool sPool(64, 4);
    OSAL_BUFFER_OBJECT hPayload = sPool.buffer({1, 2, 3});
    ASSERT_NE(hPayload, nullptr);
    EXPECT_EQ(sPool.blocksInUse(), 1u);
    // The answer is FALSE and yet the block is gone: after this call the caller must not free the
    // payload, whatever the result.
    EXPECT_FALSE(psRfd->bPutPayload(nullptr, hPayload));
    EXPECT_EQ(sPool.blocksInUse(), 0u);
    EXPECT_FALSE(psRfd->bPutPayload(nullptr, nullptr));

    EXPECT_FALSE(psRfd->bSetProgressIndex(nullptr, 4));
    psRfd->vDestroyClient(nullptr);
    EXPECT_EQ(psRfd->eDecideUpdate(12, 12, 13, 8, FALSE), 0u) << "no file set is collected";
}

// Returns the caller's own argument as the client, so a test can tell by the address that this
// provider was reached.
RFDINT_CLIENT_OBJECT hJoinedClient(uint8_t, uint16_t, uint32_t, RFDINT_UPDATE_CALLBACK,
                                   const RFDINT_CALLBACKS_STRUCT*, void* pvArg)
{
    return pvArg;
}

TEST_F(ContractsTest, FileDeliveryJoinKeepsTheEmptyFormInSlotsLeftOpen)
{
    // Kept to show by address, at the end, that clearing the join brings back the very same table.
    const DATASERVICES_RFD_STRUCT* psEmpty = DATASERVICES_psRfd();
    // Only the client creation has a provider yet.
    const DATASERVICES_RFD_STRUCT sJoined = {hJoinedClient, nullptr, nullptr, nullptr, nullptr};
    // Joined with four null slots, which must be filled from the empty form. The table is fetched
    // again afterwards, as the earlier pointer belongs to the unjoined state.
    DATASERVICES_vSetRfd(&sJoined);
    const DATASERVICES_RFD_STRUCT* psRfd = DATASERVICES_psRfd();
    int iArg = 0;
    EXPECT_EQ(psRfd->hCreateClient(0, 1, 7, eNeverCalled, nullptr, &iArg), &iArg);
    // Fatal checks, because the calls below go through these slots and a null one would end the
    // whole test program.
    ASSERT_NE(psRfd->bPutPayload, nullptr);
    ASSERT_NE(psRfd->bSetProgressIndex, nullptr);
    ASSERT_NE(psRfd->vDestroyClient, nullptr);
    ASSERT_NE(psRfd->eDecideUpdate, nullptr);
    ds_kit::BufferPool sPool(64, 4);
    // The open slot still takes ownership of the payload, here with a client that is not null.
    EXPECT_FALSE(psRfd->bPutPayload(&iArg, sPool.buffer({1})));
    EXPECT_EQ(sPool.blocksInUse(), 0u);
    EXPECT_FALSE(psRfd->bSetProgressIndex(&iArg, 1));
    psRfd->vDestroyClient(&iArg);

    // Null undoes the join for the tests that follow.
    DATASERVICES_vSetRfd(nullptr);
    EXPECT_EQ(DATASERVICES_psRfd(), psEmpty);
    EXPECT_EQ(DATASERVICES_psRfd()->hCreateClient(0, 1, 7, eNeverCalled, nullptr, &iArg), nullptr);
}

TEST_F(ContractsTest, AudioCallsOfTheArtServiceBeforeTheyAreJoinedFindNothing)
{
    const ART_DECODER_SERVICES_STRUCT* psCalls = ART_SERVICE_psDecoderServices();
    ASSERT_NE(psCalls, nullptr);
    int iDecoder = 0;
    // Starts as a valid address, so the null found after the call must have been written by it.
    void* pvPayload = &iDecoder;
    EXPECT_EQ(psCalls->hAllocateEvent(&iDecoder, 53, 0, &pvPayload), nullptr);
    EXPECT_EQ(pvPayload, nullptr) << "no payload area is handed out without an event";
    EXPECT_EQ(psCalls->hAllocateEvent(&iDecoder, 53, 0, nullptr), nullptr);
    EXPECT_EQ(psCalls->hCCache(&iDecoder), nullptr);
    EXPECT_EQ(psCalls->hChannel(&iDecoder, 7), nullptr);
    EXPECT_EQ(psCalls->hCategory(&iDecoder, 7), nullptr);
    // These calls return nothing; the test is that they come back with no provider behind them.
    psCalls->vSetArtService(&iDecoder, nullptr, ART_SERVICE_SCOPE_ALL);
    psCalls->vUpdateChannelArt(&iDecoder, TRUE);
    psCalls->vUpdateCategoryArt(&iDecoder, TRUE);
    psCalls->vUpdateContentArt(&iDecoder);

    // A provider that has landed fills its slots; the others keep finding nothing.
    ART_DECODER_SERVICES_STRUCT sPartial = {};
    // Giving back the decoder itself makes the provider's answer recognisable. The lambda captures
    // nothing, which is what allows it to become a plain function pointer.
    sPartial.hCCache = [](KRA_OBJECT hDecoder) -> KRA_OBJECT { return hDecoder; };
    ART_SERVICE_vDecoderServicesSet(&sPartial);
    const ART_DECODER_SERVICES_STRUCT* psJoined = ART_SERVICE_psDecoderServices();
    EXPECT_EQ(psJoined->hCCache(&iDecoder), &iDecoder);
    EXPECT_EQ(psJoined->hChannel(&iDecoder, 7), nullptr);
    EXPECT_EQ(psJoined->hAllocateEvent(&iDecoder, 53, 0, nullptr), nullptr);
    psJoined->vUpdateContentArt(&iDecoder);

    // Clears the partial join, and the comparison by address confirms that the empty table is in
    // place again.
    ART_SERVICE_vDecoderServicesSet(nullptr);
    EXPECT_EQ(ART_SERVICE_psDecoderServices(), psCalls);
}

} // namespace
