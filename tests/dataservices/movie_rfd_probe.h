// The kit's recording file-delivery calls, seen through a narrow window: the kit's fake pulls in
// the data services' stand-in handle types, which clash with the real location headers that the
// movie tests include, so it lives in a translation unit of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dataservices/include/rfd_client_if.h"
#include "dataservices/support/broadcast.h"

namespace movie_fake
{

// What one registered client was given.
struct RfdClient
{
    uint8_t un8Index = 0;                     // client index
    uint16_t un16Version = 0;                 // current version
    uint32_t un32VersionWidth = 0;            // version width
    RFDINT_UPDATE_CALLBACK eUpdate = nullptr; // update callback
    bool bOwnDecision = false;                // optional callbacks were given
    void* pvArg = nullptr;                    // service argument
    std::vector<ds_kit::Bytes> aPayloads;     // payloads put
    std::vector<uint32_t> aProgress;          // progress indexes set
};

// Installs the recording calls while it lives.
class RfdProbe
{
  public:
    RfdProbe();
    ~RfdProbe();
    RfdProbe(const RfdProbe&) = delete;
    RfdProbe& operator=(const RfdProbe&) = delete;

    std::vector<RfdClient> clients() const;
    // Further clients are refused.
    void refuseClients();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace movie_fake
