// The record of what the audio services' lower modules call in the services above them.
#include "audio/audio_seams.h"

#include <atomic>

namespace
{

// The registered record, or null for none.
std::atomic<const AUDIO_SEAMS_STRUCT*> gpsSeams{nullptr};

} // namespace

void AUDIO_vSeamsSet(const AUDIO_SEAMS_STRUCT* psSeams)
{
    gpsSeams.store(psSeams, std::memory_order_release);
}

const AUDIO_SEAMS_STRUCT& AUDIO_sSeams(void)
{
    static constexpr AUDIO_SEAMS_STRUCT sNone{};
    const AUDIO_SEAMS_STRUCT* psSeams = gpsSeams.load(std::memory_order_acquire);
    return (psSeams != nullptr) ? *psSeams : sNone;
}
