// Feeds a running data-service manager as the module link would, without a module: the link is
// attached without a connection, DSI status indications arrive as event 56 and access units or
// frames as event 55, each posted on the manager's secondary queue and awaited until dispatched.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "data/dsm.h"
#include "dataservices/support/broadcast.h"
#include "link/vqr_ind.h"
#include "osal/osal_buffer.h"

namespace ds_kit
{

class DsmInjector
{
  public:
    // Starts the OSAL and the manager with the payload demultiplexer as its peer.
    DsmInjector();
    // Feeds the manager library start made (its peers, the hardware-description read among them,
    // stay as library start set them).
    struct JoinRunning
    {
    };
    explicit DsmInjector(JoinRunning);
    DsmInjector(const DsmInjector&) = delete;
    DsmInjector& operator=(const DsmInjector&) = delete;

    bool started() const { return m_psRoot != nullptr && m_hPool != nullptr; }
    DATA_ROOT_STRUCT* root() const { return m_psRoot; }

    // Attaches the link of the device without a connection; TRUE when attached.
    bool attach(const char* pacDevice = "srh:");
    // Waits until the service's demultiplexer exists (it monitors the service's DSI).
    bool monitored(DATA_SERVICE_OBJECT hService) const;
    // Moves the service to READY (no module can confirm a DMI filter here).
    bool ready(DATA_SERVICE_OBJECT hService) const;
    // A DSI status indication {DSI, status, DMIs}.
    bool status(uint16_t un16Dsi, uint32_t un32Status, const std::vector<uint16_t>& rDmis);
    // A payload of the DSI: a whole access unit or one frame.
    bool payload(uint16_t un16Dsi, bool bWholeAu, const Bytes& rBytes);
    // An access unit of the DSI as the frames of one stream.
    bool frames(uint16_t un16Dsi, uint16_t un16Stream, const Bytes& rAu, size_t tMaxBody);

  private:
    template <typename T> bool post(uint32_t un32Type, const T& rPayload);

    DATA_ROOT_STRUCT* m_psRoot = nullptr;
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    int m_iModule = 0;                        // stands for the module the link would attach
    VQR_INDICATION_RECORD_STRUCT m_sRecord{}; // the indication being handed over
};

class TempDir;
class FakeSrh;

// One library for the whole test program, started by the first call and left running until the
// process ends: a data directory, the library, this feeder joined to its manager, a stand-in
// module unit with the discovery value, the link attached. Later calls hand out the same parts.
// False when the library could not be started.
bool bRunningLibrary(uint8_t un8Discovery, TempDir** ppoDir, DsmInjector** ppoDsm, FakeSrh** ppoSrh);

// Runs the work on the manager's task, under its lock, and returns when it has run.
void OnDsm(const std::function<void()>& fnWork);

} // namespace ds_kit
