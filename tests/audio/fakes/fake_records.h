// Test double of the module link's indication records: records taken from a real response store,
// so that they carry the reference count consumers must drop exactly once. A test fills the body
// from the layouts and hands the record on; held() tells whether every reference came back.
#pragma once

#include <cstdint>

#include "link/vqr_ind.h"

namespace audio_fakes
{

class RecordBuilder
{
  public:
    // A store of un32Depth records (the MODULE's store holds 32).
    explicit RecordBuilder(uint32_t un32Depth = 32)
        : m_psStore(VQR_psResponseStoreCreate("FakeInd", un32Depth))
    {
    }
    ~RecordBuilder() { VQR_vResponseStoreDestroy(m_psStore); }
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;

    bool bReady() const { return m_psStore != nullptr; }

    // A record of the code with the status byte and a cleared body, holding one reference (the
    // one the MODULE hands to a consumer); null when the store is full.
    VQR_INDICATION_RECORD_STRUCT* psTake(uint16_t un16Code, uint8_t un8Status = 0,
                                         uint8_t un8TransactionId = 0)
    {
        VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(m_psStore, un16Code, un8TransactionId);
        if (psRecord != nullptr)
        {
            psRecord->un8Status = un8Status;
        }
        return psRecord;
    }

    // Records still referenced by someone.
    uint32_t un32Held() const { return VQR_un32ResponseStoreHeld(m_psStore); }

  private:
    VQR_RESPONSE_STORE_STRUCT* m_psStore; // the store the records come from
};

} // namespace audio_fakes
