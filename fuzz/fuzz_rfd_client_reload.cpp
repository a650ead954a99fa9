// Fuzz target: a receiver client's stored state reloaded from arbitrary file bytes. The input
// describes a file set of one or two fragments of the parity code (or gives "fset.dat" raw) and
// fills each fragment's processing state, decode state, configuration, lists and block buffers,
// and may leave any protected directory mid-change. A receiver then opens the tree and runs one
// round: the open never fails on what it finds, leaves every protected directory complete with
// a valid backup, holds only states 1 to 6, and no memory stays allocated after the delete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/rfd/rfd_processor.h"
#include "data/rfd/rfd_receiver.h"
#include "data/rfd/rfd_transaction.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

namespace fs = std::filesystem;

std::string gsData;         // the data directory of the runs
uint32_t gun32Baseline = 0; // named blocks before any input

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    // Every run syncs a few hundred files: a RAM-backed tree where there is one.
    std::string sTemplate =
        fs::is_directory("/dev/shm") ? "/dev/shm/fuzz-rfd-client-XXXXXX" : "/tmp/fuzz-rfd-client-XXXXXX";
    const char* pacDir = mkdtemp(sTemplate.data());
    if (pacDir == nullptr)
    {
        return false;
    }
    gsData = pacDir;
    // The tree goes with the process (libFuzzer ends through exit).
    std::atexit(
        []
        {
            std::error_code sIgnored;
            fs::remove_all(gsData, sIgnored);
        });
    std::error_code sError;
    fs::create_directories(gsData + "/rfd/consum_w", sError);
    RFDR_SetWaits(0, 0, 10000);
    if (sError || RFD_SetReceiverRoots(gsData.c_str()) != RFD_STATUS_OK)
    {
        return false;
    }
    // A first open makes the other clients' trees, so each input only rebuilds "fuel".
    RFD_RECEIVER_HANDLE hReceiver = nullptr;
    if (RFD_CreateReceiverExt(&hReceiver, TRUE) != RFD_STATUS_OK ||
        RFD_StartReceiver(hReceiver) != RFD_STATUS_OK)
    {
        return false;
    }
    (void)RFD_DeleteReceiver(hReceiver);
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

struct Input
{
    const uint8_t* pun8At;  // next unread byte
    const uint8_t* pun8End; // end of the input
    uint32_t un32Byte() { return pun8At < pun8End ? *pun8At++ : 0; }
    std::string sTake(size_t tBytes)
    {
        const size_t tTake = std::min<size_t>(tBytes, static_cast<size_t>(pun8End - pun8At));
        std::string sOut(reinterpret_cast<const char*>(pun8At), tTake);
        pun8At += tTake;
        return sOut;
    }
};

void vWrite(const std::string& sPath, const std::string& sData)
{
    FILE* psFile = std::fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(sData.data(), 1, sData.size(), psFile) == sData.size());
    std::fclose(psFile);
}

// A protected directory complete and backed up, or left mid-change.
void vSeal(const std::string& sDirectory, bool bMidChange)
{
    FUZZ_CHECK(RFD_StorageTransactionComplete(sDirectory.c_str(), FALSE, FALSE) == RFD_STATUS_OK);
    if (fs::is_directory(sDirectory + "/bak"))
    {
        FUZZ_CHECK(RFD_BackupDirectoryContents(sDirectory.c_str()) == RFD_STATUS_OK);
    }
    if (bMidChange)
    {
        FUZZ_CHECK(RFD_StorageTransactionStart(sDirectory.c_str()) == RFD_STATUS_OK);
    }
}

void vExpectSound(const std::string& sDirectory)
{
    FUZZ_CHECK(RFD_IsStorageTransactionComplete(sDirectory.c_str()) == TRUE);
    FUZZ_CHECK(RFD_IsBackupStorageValid(sDirectory.c_str()) == TRUE);
    FUZZ_CHECK(RFD_IsBackupStorageInSync(sDirectory.c_str()) == TRUE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    Input sIn{pun8Data, pun8Data + tSize};
    const uint32_t un32Flags = sIn.un32Byte();
    const std::string sClient = gsData + "/rfd/rfdr_w/fuel";
    std::error_code sError;
    fs::remove_all(sClient, sError);
    fs::create_directories(sClient + "/bak", sError);

    RFD_FSET_INFO_STRUCT sFset{};
    sFset.acName[0] = 'F';
    sFset.un8BlkCarouselId = 5;
    sFset.un32CompType = un32Flags >> 7;
    sFset.un8NumFiles = static_cast<uint8_t>(1 + (un32Flags >> 6 & 1));
    for (uint32_t i = 0; i < sFset.un8NumFiles; ++i)
    {
        RFD_FILE_INFO_STRUCT& rs = sFset.asFiles[i];
        rs.un16FileId = static_cast<uint16_t>(1 + i);
        rs.un16BlkLen = static_cast<uint16_t>(4 + sIn.un32Byte() % 60);
        rs.un32FileSize = 1 + (sIn.un32Byte() | sIn.un32Byte() << 8) % 2000;
        rs.un32Crc = sIn.un32Byte();
        sFset.n32Size += static_cast<int32_t>(rs.un32FileSize);
    }
    uint8_t aun8Fset[RFD_FSET_INFO_BYTES];
    RFD_FileSetInfoToBytes(&sFset, aun8Fset);
    std::string sFsetBytes(reinterpret_cast<const char*>(aun8Fset), sizeof aun8Fset);
    if ((un32Flags & 1) != 0)
    {
        sFsetBytes = sIn.sTake(RFD_FSET_INFO_BYTES);
    }
    vWrite(sClient + "/fset.dat", sFsetBytes);
    for (uint32_t i = 0; i < sFset.un8NumFiles; ++i)
    {
        char acId[8];
        std::snprintf(acId, sizeof acId, "%05u", i + 1);
        const std::string sFragment = sClient + "/" + acId;
        for (const char* pacSub : {"/collect/bak", "/process/bak"})
        {
            fs::create_directories(sFragment + pacSub, sError);
        }
        vWrite(sFragment + "/process/proc_st.dat", sIn.sTake(4));
        vWrite(sFragment + "/process/dec_st.tmp", sIn.sTake(20));
        vWrite(sFragment + "/process/cdec_cfg.dat", sIn.sTake(12));
        vWrite(sFragment + "/collect/dec_st.dat", sIn.sTake(20));
        std::string sList = sIn.sTake(sIn.un32Byte() * 4);
        sList.resize(1024, '\0');
        vWrite(sFragment + "/collect/src_list.dat", sList);
        vWrite(sFragment + "/collect/chk_list.dat", sIn.sTake(sIn.un32Byte() * 4));
        vWrite(sFragment + "/collect/src_blks.dat", sIn.sTake(sIn.un32Byte() * 4));
        vWrite(sFragment + "/collect/chk_blks.dat", sIn.sTake(sIn.un32Byte() * 4));
        vSeal(sFragment + "/collect", (un32Flags & 2) != 0);
        vSeal(sFragment + "/process", (un32Flags & 4) != 0);
        vSeal(sFragment, (un32Flags & 8) != 0);
    }
    vSeal(sClient, (un32Flags & 16) != 0);

    RFD_RECEIVER_HANDLE hReceiver = nullptr;
    FUZZ_CHECK(RFD_CreateReceiverExt(&hReceiver, TRUE) == RFD_STATUS_OK);
    FUZZ_CHECK(RFD_StartReceiver(hReceiver) == RFD_STATUS_OK);
    const RFD_CLIENT_STRUCT& rsClient = hReceiver->psClients->asClients[0];
    vExpectSound(sClient);
    for (uint32_t i = 0; i < rsClient.sFsetInfo.un8NumFiles; ++i)
    {
        const RFD_FILE_PROCESS_INFO_STRUCT* psInfo = rsClient.apsProcessInfo[i];
        FUZZ_CHECK(psInfo != nullptr);
        FUZZ_CHECK(psInfo->un32State >= 1 && psInfo->un32State <= 6);
        FUZZ_CHECK((psInfo->psDecode != nullptr) == (psInfo->un32State <= 2));
        char acId[8];
        std::snprintf(acId, sizeof acId, "%05u", rsClient.sFsetInfo.asFiles[i].un16FileId);
        vExpectSound(sClient + "/" + acId + "/collect");
        vExpectSound(sClient + "/" + acId + "/process");
    }
    BOOLEAN bExit = FALSE;
    (void)RFD_RunReceiver(hReceiver, &bExit);
    FUZZ_CHECK(RFD_DeleteReceiver(hReceiver) == RFD_STATUS_OK);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == gun32Baseline);
    return 0;
}
