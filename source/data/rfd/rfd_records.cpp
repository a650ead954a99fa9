// The file-delivery receiver's shared records: roots, waits, exit flag and error exit.
#include "data/rfd/rfd_records.h"

#include <cstring>

namespace
{

// The two roots; plain zero-initialised texts, written before any receiver exists.
char gacStorageRoot[RFD_PATH_BYTES];
char gacConsumerRoot[RFD_PATH_BYTES];

// Atomic so that RFDR_SetWaits can change a wait while another thread reads it. The three are
// independent, so a reader may meet one new value beside an old one.
std::atomic<int32_t> gn32MessageWaitMs{RFDR_MESSAGE_WAIT_MS};
std::atomic<int32_t> gn32IdleWaitMs{RFDR_IDLE_WAIT_MS};
std::atomic<int32_t> gn32InitWaitMs{RFDR_INIT_WAIT_MS};

// Dropping negative values lets one call change a single wait: (5, -1, -1) sets the message wait
// to 5 ms and keeps the other two. Zero is stored like any other value.
void vSetWait(std::atomic<int32_t>& rn32Wait, int32_t n32Ms)
{
    if (n32Ms >= 0)
    {
        rn32Wait.store(n32Ms);
    }
}

} // namespace

RFD_STATUS RFD_SetReceiverRoots(const char* pacDataDirectory)
{
    if (pacDataDirectory == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    // Both paths are composed in local buffers first; written straight into the globals, a second
    // path that does not fit would leave one root new and the other old.
    char acStorage[RFD_PATH_BYTES];
    char acConsumer[RFD_PATH_BYTES];
    if (RFD_FormatString(acStorage, sizeof acStorage, "%s/rfd/rfdr_w", pacDataDirectory) != RFD_STATUS_OK ||
        RFD_FormatString(acConsumer, sizeof acConsumer, "%s/rfd/consum_w", pacDataDirectory) != RFD_STATUS_OK)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    // These are plain copies without a lock, and the getters hand out pointers to the same arrays,
    // so no other thread may be using a root while this runs.
    std::memcpy(gacStorageRoot, acStorage, sizeof acStorage);
    std::memcpy(gacConsumerRoot, acConsumer, sizeof acConsumer);
    return RFD_STATUS_OK;
}

const char* RFD_GetStorageRoot(void)
{
    return gacStorageRoot;
}

const char* RFD_GetConsumerRoot(void)
{
    return gacConsumerRoot;
}

void RFDR_SetWaits(int32_t n32MessageMs, int32_t n32IdleMs, int32_t n32InitMs)
{
    vSetWait(gn32MessageWaitMs, n32MessageMs);
    vSetWait(gn32IdleWaitMs, n32IdleMs);
    vSetWait(gn32InitWaitMs, n32InitMs);
}

int32_t RFDR_GetMessageWait(void)
{
    return gn32MessageWaitMs.load();
}

int32_t RFDR_GetIdleWait(void)
{
    return gn32IdleWaitMs.load();
}

int32_t RFDR_GetInitWait(void)
{
    return gn32InitWaitMs.load();
}

bool RFDR_IsExitRequested(const RFDR_PROCESSOR_CONTROL_STRUCT* psControl)
{
    // A control without a flag reads as "not requested", so a caller that has no control simply
    // runs to its end.
    if (psControl == nullptr || psControl->pun8ExitFlag == nullptr)
    {
        return false;
    }
    return std::atomic_ref<uint8_t>(*psControl->pun8ExitFlag).load() != 0;
}

void RFDR_SetExitFlag(RFDR_PROCESSOR_CONTROL_STRUCT* psControl, uint8_t un8Value)
{
    if (psControl != nullptr && psControl->pun8ExitFlag != nullptr)
    {
        std::atomic_ref<uint8_t>(*psControl->pun8ExitFlag).store(un8Value);
    }
}

void RFDR_SignalErrorExit(RFD_EVENT_HANDLE hErrorEvent)
{
    (void)RFD_DebugPrint("RFDR: signalling error exit\n");
    (void)RFD_SetEvent(hErrorEvent);
}

void RFDR_SetBlockCarouselId(RFDR_COLLECTOR_STRUCT* psCollector, int32_t n32CarouselId)
{
    if (psCollector == nullptr)
    {
        return;
    }
    if (psCollector->psBuffer != nullptr)
    {
        psCollector->psBuffer->sConfig.n32BlockCarouselId = n32CarouselId;
    }
    // Stored even when the collector has no buffer, so the intake copy does not depend on one.
    psCollector->n32BlockCarouselId.store(n32CarouselId);
}

RFD_STATUS RFDR_FragmentDirectory(const RFD_CLIENT_STRUCT* psClient, uint32_t un32Index,
                                  char acPath[RFD_PATH_BYTES])
{
    // Bad arguments share the status of a path that does not fit, so a caller cannot tell the two
    // apart. The index is checked before asFiles is read.
    if (psClient == nullptr || acPath == nullptr || un32Index >= RFD_MAX_FILES)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    // File id 42 gives "<client directory>/00042". The largest 16-bit id, 65535, also has five
    // digits, so the last part of the path has a fixed length.
    return RFD_FormatString(acPath, RFD_PATH_BYTES, "%s/%05d", psClient->acDirectory,
                            static_cast<int>(psClient->sFsetInfo.asFiles[un32Index].un16FileId));
}

// Filled by position: the order must match the numbered fields of the struct.
const RFDR_RECORDS_INTERFACE_STRUCT RFDR_RECORDS = {
    RFD_SetReceiverRoots, RFD_GetStorageRoot,   RFD_GetConsumerRoot,     RFDR_SetWaits,
    RFDR_GetMessageWait,  RFDR_GetIdleWait,     RFDR_GetInitWait,        RFDR_IsExitRequested,
    RFDR_SetExitFlag,     RFDR_SignalErrorExit, RFDR_SetBlockCarouselId, RFDR_FragmentDirectory,
};
