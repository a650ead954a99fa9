// A data-service manager fed without a module.
#include "dataservices/support/dsm_injector.h"

#include <cstring>

#include "core/kra.h"
#include "core/kra_event.h"
#include "data/demux.h"
#include "data/dsm_service.h"
#include "dataservices/support/environment.h"
#include "osal/test_task_support.h"

namespace ds_kit
{

namespace
{

constexpr uint32_t kPoolBlockBytes = 64;
constexpr uint32_t kPoolBlocks = 1024;

} // namespace

// If the OSAL does not start, both handles stay null and started() reports false, so callers check
// that before using the object.
DsmInjector::DsmInjector()
{
    if (!StartOsal())
    {
        return;
    }
    // Zeroed first, so a peer entry that the fill call leaves alone stays zero.
    DATA_PEERS_STRUCT sPeers = {};
    RDS_vFillPeers(&sPeers);
    DATA_vSetPeers(&sPeers);
    KRAE_OBJECT hHandler = nullptr;
    m_psRoot = DATA_hInitialize(&hHandler, nullptr);
    if (OSAL_eBlockPoolCreate(&m_hPool, "ds-kit:dsm", kPoolBlockBytes, kPoolBlocks, 0) != OSAL_SUCCESS)
    {
        // Reset explicitly, because started() judges the pool by this handle alone.
        m_hPool = nullptr;
    }
}

// Takes over the existing root instead of initializing one, so the library must be running
// already. Without a root no pool is made.
DsmInjector::DsmInjector(JoinRunning)
{
    m_psRoot = DATA_hRoot();
    if (m_psRoot != nullptr &&
        OSAL_eBlockPoolCreate(&m_hPool, "ds-kit:dsm", kPoolBlockBytes, kPoolBlocks, 0) != OSAL_SUCCESS)
    {
        m_hPool = nullptr;
    }
}

bool DsmInjector::attach(const char* pacDevice)
{
    // The address of m_iModule is what gets handed over, not its value. The class cannot be
    // copied, so the address holds for the object's life.
    return DATA_bAttachModule(pacDevice, &m_iModule, nullptr) == TRUE;
}

bool DsmInjector::monitored(DATA_SERVICE_OBJECT hService) const
{
    return kernel_test::bWaitFor([&] { return DATA_bHasPayloadDemux(hService) == TRUE; });
}

// The notification is made under the service's lock. The state is read back afterwards, so a
// transition that did not take effect returns false.
bool DsmInjector::ready(DATA_SERVICE_OBJECT hService) const
{
    if (DATA_bLock(hService) != TRUE)
    {
        return false;
    }
    DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE);
    DATA_vUnlock(hService);
    return DATA_eServiceState(hService) == DATA_STATE_READY;
}

// The payload is copied as raw bytes into the event's own storage, so T must be trivially copyable
// and be the struct that belongs to the event type. False means no event could be allocated or the
// post was refused.
template <typename T> bool DsmInjector::post(uint32_t un32Type, const T& rPayload)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DATA_hAllocateEvent(un32Type, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
    if (psEvent == nullptr)
    {
        return false;
    }
    std::memcpy(pvPayload, &rPayload, sizeof(T));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

bool DsmInjector::status(uint16_t un16Dsi, uint32_t un32Status, const std::vector<uint16_t>& rDmis)
{
    constexpr uint16_t kDsiStatusCode = 0x0500;
    // Checked before the record is touched, since the loop below writes into a fixed array.
    if (rDmis.size() > VQR_DATA_SERVICE_DMIS_MAX)
    {
        return false;
    }
    // The record is reused between calls; clearing it keeps DMIs of an earlier, longer list from
    // staying behind the new ones.
    std::memset(static_cast<void*>(&m_sRecord), 0, sizeof(m_sRecord));
    m_sRecord.un16Code = kDsiStatusCode;
    m_sRecord.uBody.sDataService.un16Dsi = un16Dsi;
    m_sRecord.uBody.sDataService.un32State = un32Status;
    m_sRecord.uBody.sDataService.un8Count = static_cast<uint8_t>(rDmis.size());
    for (size_t tAt = 0; tAt < rDmis.size(); ++tAt)
    {
        m_sRecord.uBody.sDataService.aun16Dmis[tAt] = rDmis[tAt];
    }
    // The post is synchronous, so the record is read before it changes again.
    const DATA_STATUS_EVENT_STRUCT sEvent = {&m_sRecord};
    return post(KRAE_EVENT_TYPE_INDICATION, sEvent);
}

// The buffer belongs to this function until the post succeeds. Both failure paths after allocation
// free it; after a successful post it is not touched here again.
bool DsmInjector::payload(uint16_t un16Dsi, bool bWholeAu, const Bytes& rBytes)
{
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    if (hBuffer == nullptr)
    {
        return false;
    }
    // A partial write counts as failure, so a truncated payload is never posted.
    if (OSAL_tBufferWriteTail(hBuffer, rBytes.data(), rBytes.size(), FALSE) != rBytes.size())
    {
        (void)OSAL_eBufferFree(hBuffer);
        return false;
    }
    const DATA_PAYLOAD_EVENT_STRUCT sEvent = {un16Dsi, bWholeAu ? 1u : 0u, hBuffer, m_hPool};
    if (!post(KRAE_EVENT_TYPE_DATA_PAYLOAD, sEvent))
    {
        (void)OSAL_eBufferFree(hBuffer);
        return false;
    }
    return true;
}

// Frames are posted one at a time in order. The first failure stops the loop, with the earlier
// frames already delivered. SdtpFrames throws for a stream id above 1023 or a tMaxBody of 0.
bool DsmInjector::frames(uint16_t un16Dsi, uint16_t un16Stream, const Bytes& rAu, size_t tMaxBody)
{
    for (const Bytes& rFrame : SdtpFrames(un16Stream, rAu, tMaxBody))
    {
        if (!payload(un16Dsi, false, rFrame))
        {
            return false;
        }
    }
    return true;
}

bool bRunningLibrary(uint8_t un8Discovery, TempDir** ppoDir, DsmInjector** ppoDsm, FakeSrh** ppoSrh)
{
    static TempDir* spoDir = nullptr;
    static DsmInjector* spoDsm = nullptr;
    static FakeSrh* spoSrh = nullptr;
    // spoSrh is set last, after every step has worked, so it doubles as the mark of a finished
    // start. Later calls skip the block, and their discovery value has no effect.
    if (spoSrh == nullptr)
    {
        if (!StartOsal() || !SetClock())
        {
            return false;
        }
        spoDir = new TempDir();
        if (KRA_eInitialize(spoDir->path("data").c_str(), nullptr, nullptr, nullptr) !=
            KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
        // Must follow KRA_eInitialize, because this constructor only picks up a root that already
        // exists.
        spoDsm = new DsmInjector(DsmInjector::JoinRunning{});
        if (!spoDsm->started())
        {
            return false;
        }
        auto* poSrh = new FakeSrh(un8Discovery);
        if (!poSrh->registered() || !spoDsm->attach())
        {
            return false;
        }
        spoSrh = poSrh;
    }
    *ppoDir = spoDir;
    *ppoDsm = spoDsm;
    *ppoSrh = spoSrh;
    return true;
}

// The callback takes a plain function pointer and a void*, so the lambda captures nothing and the
// work travels as the pointer. The const_cast only fits that parameter; the lambda restores const.
// The caller's object need only live until this call returns.
void OnDsm(const std::function<void()>& fnWork)
{
    (void)KRA_hCallDsmLocked(
        [](DATA_ROOT_STRUCT*, void* pvWork) -> void*
        {
            (*static_cast<const std::function<void()>*>(pvWork))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&fnWork));
}

} // namespace ds_kit
