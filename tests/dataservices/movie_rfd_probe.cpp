// The kit's recording file-delivery calls (see movie_rfd_probe.h).
#include "dataservices/movie_rfd_probe.h"

#include "dataservices/support/fakes.h"

namespace movie_fake
{

// Each probe owns one kit fake behind a pointer, which keeps the fake's types out of the header;
// clients() copies its records into plain rows, and refuseClients() sets what later creations
// answer.
struct RfdProbe::Impl
{
    ds_kit::FakeRfd oRfd; // the kit's fake
};

RfdProbe::RfdProbe() : m_pImpl(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
RfdProbe::~RfdProbe() = default;

std::vector<RfdClient> RfdProbe::clients() const
{
    std::vector<RfdClient> aClients;
    for (const ds_kit::FakeRfd::Client& rClient : m_pImpl->oRfd.clients())
    {
        // Either optional callback alone sets bOwnDecision.
        aClients.push_back({rClient.un8Index, rClient.un16Version, rClient.un32VersionWidth, rClient.eUpdate,
                            rClient.sCallbacks.eFileSetDecision != nullptr ||
                                rClient.sCallbacks.vBaseVersionMissing != nullptr,
                            rClient.pvArg, rClient.aPayloads, rClient.aProgress});
    }
    return aClients;
}

void RfdProbe::refuseClients()
{
    m_pImpl->oRfd.log().answer("hCreateClient", 0);
}

} // namespace movie_fake
