// Recording stand-ins for the tables a data service calls but a unit test does not want to run:
// the file-delivery client calls, the art service's calls into the audio services, and the three
// fuel tables (the manager's services for plug-ins, a protocol handler, a database layer). Each
// records every call with its arguments (texts copied) and answers what the test set. The tables
// are plain function pointers, so each fake keeps process-wide state: one object of each at a
// time, installed while it lives.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dataservices/include/art_service.h"
#include "dataservices/include/fuel_if.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/support/broadcast.h"

namespace ds_kit
{

// One recorded call: the slot's name, its number and handle arguments, and its texts.
struct Call
{
    std::string sName;               // slot name, as in the table
    std::vector<int64_t> aValues;    // number arguments, in order (handles as their address)
    std::vector<std::string> aTexts; // text arguments, in order
};

// The calls recorded by one fake, with the answers it gives.
class CallLog
{
  public:
    void add(Call sCall);
    // Every call, or those of one slot.
    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& sName) const;
    size_t count(const std::string& sName) const { return calls(sName).size(); }
    // What the slot answers from now on (slots answer TRUE, null or 0 until set).
    void answer(const std::string& sName, int64_t n64Value);
    int64_t answerFor(const std::string& sName, int64_t n64Default) const;
    void clear();

  private:
    mutable std::mutex m_sMutex;
    std::vector<Call> m_aCalls;
    std::map<std::string, int64_t> m_aAnswers;
};

// ---------------------------------------------------------------------------------------------
// File delivery
// ---------------------------------------------------------------------------------------------

// Installs recording file-delivery calls (DATASERVICES_vSetRfd) while it lives. Clients are
// made unless "hCreateClient" is answered 0; payloads are copied and freed (the interface owns
// them); progress is stored unless "bSetProgressIndex" is answered 0.
class FakeRfd
{
  public:
    struct Client
    {
        uint8_t un8Index = 0;                     // client index
        uint16_t un16Version = 0;                 // current version
        uint32_t un32VersionWidth = 0;            // version width
        RFDINT_UPDATE_CALLBACK eUpdate = nullptr; // update callback
        RFDINT_CALLBACKS_STRUCT sCallbacks = {};  // optional callbacks (null when none given)
        void* pvArg = nullptr;                    // service argument
        std::vector<Bytes> aPayloads;             // payloads put
        std::vector<uint32_t> aProgress;          // progress indexes set
        bool bDestroyed = false;                  // destroyed
    };

    FakeRfd();
    ~FakeRfd();
    FakeRfd(const FakeRfd&) = delete;
    FakeRfd& operator=(const FakeRfd&) = delete;

    CallLog& log();
    // The clients made, in order (copies taken under the fake's lock).
    std::vector<Client> clients() const;
    // Calls a client's update callback as the client task would.
    uint32_t update(size_t tClient, uint32_t eState, OSAL_FILE_OBJECT hFile, uint16_t un16Version,
                    uint32_t un32Progress) const;
};

// ---------------------------------------------------------------------------------------------
// Audio services seen by the art service
// ---------------------------------------------------------------------------------------------

// Installs recording calls into the audio services (ART_SERVICE_vDecoderServicesSet) while it
// lives. hAllocateEvent allocates on the handler the test gives (setHandler), so the test's
// dispatch sees the posted payloads; without one it gives null. hCCache answers the cache set
// with setCache; hChannel and hCategory the member set with setMember (null otherwise).
class FakeArtDecoders
{
  public:
    FakeArtDecoders();
    ~FakeArtDecoders();
    FakeArtDecoders(const FakeArtDecoders&) = delete;
    FakeArtDecoders& operator=(const FakeArtDecoders&) = delete;

    CallLog& log();
    void setHandler(KRAE_OBJECT hHandler);
    void setCache(KRA_OBJECT hCache);
    void setMember(uint16_t un16Id, KRA_OBJECT hMember);
};

// ---------------------------------------------------------------------------------------------
// Fuel tables
// ---------------------------------------------------------------------------------------------

// Recording fuel tables. Manager services: texts and logo directories handed over are destroyed
// after being copied into the log, data buffers freed, prices copied; station look-ups answer
// the handle set with answer(). The protocol and database tables record the same way; the
// database's bUpdateStation frees the record's texts as the real layers do.
class FakeFuel
{
  public:
    FakeFuel();
    ~FakeFuel();
    FakeFuel(const FakeFuel&) = delete;
    FakeFuel& operator=(const FakeFuel&) = delete;

    CallLog& log();
    // The manager's services as plug-ins are handed them.
    const FUEL_MANAGER_SERVICES_STRUCT* manager() const;
    // A protocol handler (no DSI of its own, version width 7, no products).
    const FUEL_PROTOCOL_INTERFACE_STRUCT* protocol() const;
    // A database layer.
    const FUEL_DB_INTERFACE_STRUCT* database() const;
    // The price lists handed to bUpdateStationPrices and bSetStationPrices, in order.
    std::vector<std::vector<FUEL_PRICE_RECORD_STRUCT>> prices() const;
};

} // namespace ds_kit
