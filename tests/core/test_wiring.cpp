// The library start joins the data-service manager to the modules it works with: after
// initialising, the manager's table of neighbours reaches the payload demultiplexer (which also
// gives back unclaimed DSI status indications) and the hardware-description read; after
// uninitialising the table is empty again, so a later start installs it afresh.
#include <gtest/gtest.h>

#include "core/kra.h"
#include "data/dsm.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

TEST(LibraryWiring, StartInstallsTheDataServiceNeighboursAndStopClearsThem)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    cfg_test::TempDir oDir;
    ASSERT_FALSE(oDir.sPath().empty());
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        ASSERT_EQ(KRA_eInitialize(oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS)
            << "round " << nRound;
        const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
        EXPECT_NE(psPeers->hCreateDataContext, nullptr);
        EXPECT_NE(psPeers->vDestroyDataContext, nullptr);
        EXPECT_NE(psPeers->vHandleEvent, nullptr);
        EXPECT_NE(psPeers->hCreate, nullptr);
        EXPECT_NE(psPeers->vDestroy, nullptr);
        EXPECT_NE(psPeers->eAddDsi, nullptr);
        EXPECT_NE(psPeers->eRemoveDsi, nullptr);
        EXPECT_NE(psPeers->eSetDmis, nullptr);
        EXPECT_NE(psPeers->vIndicationRelease, nullptr);
        EXPECT_EQ(psPeers->bReadDiscoveryValue, &KRA_bReadDiscoveryValue);
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(DATA_psPeers()->hCreateDataContext, nullptr);
        EXPECT_EQ(DATA_psPeers()->vIndicationRelease, nullptr);
        EXPECT_EQ(DATA_psPeers()->bReadDiscoveryValue, nullptr);
    }
}

} // namespace
