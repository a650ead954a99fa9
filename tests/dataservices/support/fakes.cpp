// Recording stand-ins for the file-delivery calls, the art service's audio calls and the fuel
// tables.
#include "dataservices/support/fakes.h"

#include <algorithm>
#include <stdexcept>

#include "core/kra_string.h"
#include "dataservices/support/environment.h"

namespace ds_kit
{

// Replaces three groups of interfaces with functions that log their call and then return an answer
// the test set beforehand, or a default. The tables hold plain function pointers, so each fake
// keeps its state behind a file-level pointer that is valid from its constructor to its
// destructor, and a second fake of the same kind is refused meanwhile. The file-delivery and art
// fakes install their tables themselves; the fuel fake only hands its tables out. CallLog locks
// itself, and a separate mutex in each state guards the remaining data.
void CallLog::add(Call sCall)
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    m_aCalls.push_back(std::move(sCall));
}

// The copy is made under the lock, so a test can walk the result while another task goes on
// logging.
std::vector<Call> CallLog::calls() const
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    return m_aCalls;
}

// Keeps the order of the calls and compares the whole name: asking for "bStoreText" does not
// return what was logged as "db.bStoreText".
std::vector<Call> CallLog::calls(const std::string& sName) const
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    std::vector<Call> aOut;
    std::copy_if(m_aCalls.begin(), m_aCalls.end(), std::back_inserter(aOut),
                 [&](const Call& rCall) { return rCall.sName == sName; });
    return aOut;
}

// The value holds for every later call of that name until it is replaced or cleared; a call does
// not use it up.
void CallLog::answer(const std::string& sName, int64_t n64Value)
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    m_aAnswers[sName] = n64Value;
}

int64_t CallLog::answerFor(const std::string& sName, int64_t n64Default) const
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    const auto sAt = m_aAnswers.find(sName);
    // A set 0 is an answer like any other: after answer("bAddLogo", 0) the call returns FALSE
    // although its default is TRUE.
    return sAt == m_aAnswers.end() ? n64Default : sAt->second;
}

// The set answers go together with the calls, so a test that clears between two steps has to set
// its answers again.
void CallLog::clear()
{
    std::lock_guard<std::mutex> sGuard(m_sMutex);
    m_aCalls.clear();
    m_aAnswers.clear();
}

namespace
{

// Turns a handle into a number for the log. Null becomes 0, and a test finds a handle again by
// converting its own pointer the same way.
int64_t Word(const void* pvHandle)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pvHandle));
}

// Copies by the string's stored size rather than up to a terminator. A null STRING and an empty
// one both become empty text, so the log cannot tell them apart.
std::string Text(STRING_OBJECT hString)
{
    return hString == nullptr ? std::string() : std::string(STRING_pacCStr(hString), STRING_tSize(hString));
}

// Handed-over STRINGs are the receiver's: the fake lets them go after copying them.
void Drop(STRING_OBJECT hString)
{
    if (hString != nullptr)
    {
        STRING_vDestroyInternal(hString);
    }
}

// The cast narrows the stored 64-bit value to the result type, so the answer must fit it: 256 set
// for a uint8_t result arrives as 0.
template <typename T> T Answer(CallLog& rLog, const std::string& sName, int64_t n64Default)
{
    return static_cast<T>(rLog.answerFor(sName, n64Default));
}

// Without a set answer the handle is null, so a test that needs success must first set a non-zero
// word under this name.
template <typename T> T HandleAnswer(CallLog& rLog, const std::string& sName)
{
    return reinterpret_cast<T>(static_cast<uintptr_t>(rLog.answerFor(sName, 0)));
}

// ---------------------------------------------------------------------------------------------
// File delivery
// ---------------------------------------------------------------------------------------------

struct RfdState
{
    // Has its own lock and is used both with and without sMutex held.
    CallLog sLog;
    // Guards aClients and the fields of its clients. A function may take the log's lock while
    // holding this one, as bRfdPut does; the log never takes this one, so the order cannot be
    // reversed.
    mutable std::mutex sMutex;
    std::deque<FakeRfd::Client> aClients; // stable addresses: a client's handle is its address
};
// Null while no FakeRfd lives. The functions below use it without a test, so they may run only
// during that life.
RfdState* gpsRfd = nullptr;

// Compares addresses only and never reads through hClient, so a foreign or stale handle gives null
// instead of a bad access. The caller must hold sMutex, because the list is walked here.
FakeRfd::Client* psClient(RFDINT_CLIENT_OBJECT hClient)
{
    for (FakeRfd::Client& rClient : gpsRfd->aClients)
    {
        if (&rClient == hClient)
        {
            return &rClient;
        }
    }
    return nullptr;
}

RFDINT_CLIENT_OBJECT hRfdCreate(uint8_t un8Index, uint16_t un16Version, uint32_t un32Width,
                                RFDINT_UPDATE_CALLBACK eUpdate, const RFDINT_CALLBACKS_STRUCT* psCallbacks,
                                void* pvArg)
{
    // Logged before anything is decided, so refused creations show up in the log as well.
    gpsRfd->sLog.add({"hCreateClient", {un8Index, un16Version, un32Width, Word(pvArg)}, {}});
    // Three things refuse a client: an answer of 0 set by the test, a missing update callback, and
    // an index above the maximum. None of them adds an entry to aClients.
    if (Answer<int64_t>(gpsRfd->sLog, "hCreateClient", 1) == 0 || eUpdate == nullptr ||
        un8Index > RFDINT_CLIENT_INDEX_MAX)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
    FakeRfd::Client sClient;
    sClient.un8Index = un8Index;
    sClient.un16Version = un16Version;
    sClient.un32VersionWidth = un32Width;
    sClient.eUpdate = eUpdate;
    // The callbacks are copied, so the caller's structure need not outlive this call; a null
    // pointer becomes a zero-filled set.
    sClient.sCallbacks = psCallbacks != nullptr ? *psCallbacks : RFDINT_CALLBACKS_STRUCT{};
    sClient.pvArg = pvArg;
    gpsRfd->aClients.push_back(sClient);
    return &gpsRfd->aClients.back();
}

BOOLEAN bRfdPut(RFDINT_CLIENT_OBJECT hClient, OSAL_BUFFER_OBJECT hPayload)
{
    // The bytes must be copied before the buffer is freed below. The payload is consumed in every
    // case, also when the call then returns FALSE.
    const Bytes aBytes = hPayload != nullptr ? BytesOf(hPayload) : Bytes();
    if (hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(hPayload);
    }
    gpsRfd->sLog.add({"bPutPayload", {Word(hClient), static_cast<int64_t>(aBytes.size())}, {}});
    std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
    FakeRfd::Client* psFound = psClient(hClient);
    if (psFound == nullptr || psFound->bDestroyed || hPayload == nullptr)
    {
        return FALSE;
    }
    // Kept before the answer is looked up: a test that sets "bPutPayload" to 0 makes the caller
    // see FALSE, yet still finds the payload at the client.
    psFound->aPayloads.push_back(aBytes);
    return Answer<BOOLEAN>(gpsRfd->sLog, "bPutPayload", TRUE);
}

BOOLEAN bRfdProgress(RFDINT_CLIENT_OBJECT hClient, uint32_t un32Progress)
{
    gpsRfd->sLog.add({"bSetProgressIndex", {Word(hClient), un32Progress}, {}});
    // Unlike a refused payload, a refused progress index is not kept at the client; only the log
    // shows it.
    if (Answer<int64_t>(gpsRfd->sLog, "bSetProgressIndex", 1) == 0)
    {
        return FALSE;
    }
    std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
    FakeRfd::Client* psFound = psClient(hClient);
    if (psFound == nullptr || psFound->bDestroyed)
    {
        return FALSE;
    }
    psFound->aProgress.push_back(un32Progress);
    return TRUE;
}

void vRfdDestroy(RFDINT_CLIENT_OBJECT hClient)
{
    gpsRfd->sLog.add({"vDestroyClient", {Word(hClient)}, {}});
    std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
    FakeRfd::Client* psFound = psClient(hClient);
    if (psFound != nullptr)
    {
        // The entry is marked, not erased. Its address stays valid, the positions used by update()
        // do not shift, and a test can still inspect the client; later payloads and progress calls
        // for it return FALSE.
        psFound->bDestroyed = true;
    }
}

constexpr DATASERVICES_RFD_STRUCT kFakeRfd = {
    hRfdCreate,   // hCreateClient
    bRfdPut,      // bPutPayload
    bRfdProgress, // bSetProgressIndex
    vRfdDestroy,  // vDestroyClient
    nullptr,      // eDecideUpdate: the empty form (tests of decisions use the real interface)
};

} // namespace

FakeRfd::FakeRfd()
{
    // The table functions find their state through one file-level pointer, so two fakes would
    // share or overwrite it.
    if (gpsRfd != nullptr)
    {
        throw std::logic_error("one file-delivery fake at a time");
    }
    // The state must exist before the table is installed, since the first call through the table
    // already uses it.
    gpsRfd = new RfdState();
    DATASERVICES_vSetRfd(&kFakeRfd);
}

FakeRfd::~FakeRfd()
{
    // The reverse order of the constructor: the table is taken out first, so that new calls no
    // longer reach the state deleted next.
    DATASERVICES_vSetRfd(nullptr);
    delete gpsRfd;
    gpsRfd = nullptr;
}

// The reference points into the state and ends with the fake.
CallLog& FakeRfd::log()
{
    return gpsRfd->sLog;
}

// Returns copies in order of creation, destroyed clients included. Later calls do not change a
// list already fetched.
std::vector<FakeRfd::Client> FakeRfd::clients() const
{
    std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
    return {gpsRfd->aClients.begin(), gpsRfd->aClients.end()};
}

// Plays the file-delivery side by calling the stored update callback of the client at position
// tClient, counted from 0 in order of creation. The callback receives the real client handle, so
// it can use it with the functions of the fake table. An unknown position answers FAILED without a
// call.
uint32_t FakeRfd::update(size_t tClient, uint32_t eState, OSAL_FILE_OBJECT hFile, uint16_t un16Version,
                         uint32_t un32Progress) const
{
    RFDINT_UPDATE_CALLBACK eUpdate = nullptr;
    void* pvArg = nullptr;
    RFDINT_CLIENT_OBJECT hClient = nullptr;
    {
        // The lock covers only the copying. The callback runs without it, because it may set the
        // progress index, and bRfdProgress takes this same non-recursive mutex; holding it here
        // would deadlock.
        std::lock_guard<std::mutex> sGuard(gpsRfd->sMutex);
        if (tClient >= gpsRfd->aClients.size())
        {
            return RFDINT_UPDATE_RESULT_FAILED;
        }
        eUpdate = gpsRfd->aClients[tClient].eUpdate;
        pvArg = gpsRfd->aClients[tClient].pvArg;
        hClient = &gpsRfd->aClients[tClient];
    }
    return eUpdate(hClient, eState, hFile, un16Version, un32Progress, pvArg);
}

// ---------------------------------------------------------------------------------------------
// Audio services seen by the art service
// ---------------------------------------------------------------------------------------------

namespace
{

struct ArtState
{
    CallLog sLog;
    std::mutex sMutex;
    KRAE_OBJECT hHandler = nullptr;
    KRA_OBJECT hCache = nullptr;
    // One map serves both channels and categories: a member set for id 5 is returned by hChannel
    // and by hCategory alike.
    std::map<uint16_t, KRA_OBJECT> aMembers;
};
// Null while no FakeArtDecoders lives; the functions of the art table use it without a test.
ArtState* gpsArt = nullptr;

KRAE_EVENT_STRUCT* hArtAllocate(KRA_OBJECT hDecoder, uint32_t un32EventId, uint32_t un32Flags,
                                void** ppvPayload)
{
    gpsArt->sLog.add({"hAllocateEvent", {Word(hDecoder), un32EventId, un32Flags}, {}});
    // The handler is copied under the lock and used after it is released, so the event allocation
    // does not run with sMutex held.
    KRAE_OBJECT hHandler = nullptr;
    {
        std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
        hHandler = gpsArt->hHandler;
    }
    // Without a handler the allocation fails cleanly for the caller: a null event and, where asked
    // for, a null payload.
    if (hHandler == nullptr)
    {
        if (ppvPayload != nullptr)
        {
            *ppvPayload = nullptr;
        }
        return nullptr;
    }
    // With a handler set, this is a real event of that handler, so what the art service posts can
    // be received by the test.
    return KRAE_hAllocateEvent(hHandler, un32EventId, ppvPayload, un32Flags);
}

KRA_OBJECT hArtCache(KRA_OBJECT hDecoder)
{
    gpsArt->sLog.add({"hCCache", {Word(hDecoder)}, {}});
    std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
    return gpsArt->hCache;
}

void vArtSet(KRA_OBJECT hCache, ART_SERVICE_OBJECT hService, uint32_t eScope)
{
    gpsArt->sLog.add({"vSetArtService", {Word(hCache), Word(hService), eScope}, {}});
}

// Shared by the channel and category lookups; pacName only decides the name under which the call
// is logged. An id that was not set gives null, as does one set to null.
KRA_OBJECT hArtMember(const char* pacName, KRA_OBJECT hCache, uint16_t un16Id)
{
    gpsArt->sLog.add({pacName, {Word(hCache), un16Id}, {}});
    std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
    const auto sAt = gpsArt->aMembers.find(un16Id);
    return sAt == gpsArt->aMembers.end() ? nullptr : sAt->second;
}

KRA_OBJECT hArtChannel(KRA_OBJECT hCache, uint16_t un16Id)
{
    return hArtMember("hChannel", hCache, un16Id);
}

KRA_OBJECT hArtCategory(KRA_OBJECT hCache, uint16_t un16Id)
{
    return hArtMember("hCategory", hCache, un16Id);
}

void vArtChannel(KRA_OBJECT hChannel, BOOLEAN bNotify)
{
    gpsArt->sLog.add({"vUpdateChannelArt", {Word(hChannel), bNotify ? 1 : 0}, {}});
}

void vArtCategory(KRA_OBJECT hCategory, BOOLEAN bUpdate)
{
    gpsArt->sLog.add({"vUpdateCategoryArt", {Word(hCategory), bUpdate ? 1 : 0}, {}});
}

void vArtContent(KRA_OBJECT hChannel)
{
    gpsArt->sLog.add({"vUpdateContentArt", {Word(hChannel)}, {}});
}

// The entries are matched by position. hChannel and hCategory have the same signature, and so do
// vUpdateChannelArt and vUpdateCategoryArt, so swapping either pair would still compile.
constexpr ART_DECODER_SERVICES_STRUCT kFakeArt = {
    hArtAllocate, // hAllocateEvent
    hArtCache,    // hCCache
    vArtSet,      // vSetArtService
    hArtChannel,  // hChannel
    hArtCategory, // hCategory
    vArtChannel,  // vUpdateChannelArt
    vArtCategory, // vUpdateCategoryArt
    vArtContent,  // vUpdateContentArt
};

} // namespace

FakeArtDecoders::FakeArtDecoders()
{
    if (gpsArt != nullptr)
    {
        throw std::logic_error("one art-decoder fake at a time");
    }
    gpsArt = new ArtState();
    ART_SERVICE_vDecoderServicesSet(&kFakeArt);
}

FakeArtDecoders::~FakeArtDecoders()
{
    // Uninstalled before the state goes, since the table functions read gpsArt.
    ART_SERVICE_vDecoderServicesSet(nullptr);
    delete gpsArt;
    gpsArt = nullptr;
}

CallLog& FakeArtDecoders::log()
{
    return gpsArt->sLog;
}

// Takes effect with the next allocation; null makes allocations fail again.
void FakeArtDecoders::setHandler(KRAE_OBJECT hHandler)
{
    std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
    gpsArt->hHandler = hHandler;
}

void FakeArtDecoders::setCache(KRA_OBJECT hCache)
{
    std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
    gpsArt->hCache = hCache;
}

void FakeArtDecoders::setMember(uint16_t un16Id, KRA_OBJECT hMember)
{
    std::lock_guard<std::mutex> sGuard(gpsArt->sMutex);
    // Setting the same id again replaces the earlier member.
    gpsArt->aMembers[un16Id] = hMember;
}

// ---------------------------------------------------------------------------------------------
// Fuel tables
// ---------------------------------------------------------------------------------------------

namespace
{

struct FuelState
{
    CallLog sLog;
    std::mutex sMutex;
    // One entry for each price call, in order, filled by both bMgrUpdatePrices and bMgrSetPrices.
    std::vector<std::vector<FUEL_PRICE_RECORD_STRUCT>> aPrices;
};
// Null while no FakeFuel lives. The three fuel tables are constants that outlast it, but their
// functions must not be called then.
FuelState* gpsFuel = nullptr;

CallLog& FuelLog()
{
    return gpsFuel->sLog;
}

// Common path of most fuel functions: log the call, then return the answer set under the same
// name, TRUE by default. Functions without a result use it for the logging and discard the answer.
BOOLEAN bFuel(const char* pacName, std::vector<int64_t> aValues, std::vector<std::string> aTexts = {})
{
    FuelLog().add({pacName, std::move(aValues), std::move(aTexts)});
    return Answer<BOOLEAN>(FuelLog(), pacName, TRUE);
}

// Copies the records, because the caller's list need not last beyond the call. A null list or null
// records still add an empty entry, which keeps the entries in step with the calls.
void vKeepPrices(const FUEL_PRICE_LIST_STRUCT* psPrices)
{
    std::vector<FUEL_PRICE_RECORD_STRUCT> aCopy;
    if (psPrices != nullptr && psPrices->psRecords != nullptr)
    {
        aCopy.assign(psPrices->psRecords, psPrices->psRecords + psPrices->un32Count);
    }
    std::lock_guard<std::mutex> sGuard(gpsFuel->sMutex);
    gpsFuel->aPrices.push_back(std::move(aCopy));
}

// Manager services.
BOOLEAN bMgrCheckPriceHash(DATA_SERVICE_OBJECT hService, uint32_t un32Hash, int16_t n16Region,
                           uint8_t un8Version)
{
    return bFuel("bCheckPriceHash", {Word(hService), un32Hash, n16Region, un8Version});
}
BOOLEAN bMgrUpdatePrices(DATA_SERVICE_OBJECT hService, uint32_t un32StationId,
                         FUEL_PRICE_LIST_STRUCT* psPrices)
{
    vKeepPrices(psPrices);
    return bFuel("bUpdateStationPrices",
                 {Word(hService), un32StationId, psPrices != nullptr ? psPrices->un32Count : -1});
}
BOOLEAN bMgrUpdateAvailability(DATA_SERVICE_OBJECT hService, uint32_t un32Time, uint32_t un32StationId,
                               const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords, uint32_t un32Count)
{
    // Four leading numbers are followed by five for each record, and each record adds two texts.
    // Two records give 14 numbers and 4 texts, with the type of the second record at index 4 + 5 =
    // 9.
    std::vector<int64_t> aValues = {Word(hService), un32Time, un32StationId, un32Count};
    std::vector<std::string> aTexts;
    // A null array skips the loop, while the count passed by the caller is still logged.
    for (uint32_t un32At = 0; pasRecords != nullptr && un32At < un32Count; ++un32At)
    {
        const FUEL_AVAILABILITY_RECORD_STRUCT& rRecord = pasRecords[un32At];
        aValues.insert(aValues.end(), {rRecord.un8Type, rRecord.un32Value, rRecord.an16Values[0],
                                       rRecord.an16Values[1], rRecord.an16Values[2]});
        aTexts.push_back(Text(rRecord.hText));
        aTexts.push_back(Text(rRecord.hSecondText));
    }
    return bFuel("bUpdateStationAvailability", std::move(aValues), std::move(aTexts));
}
void vMgrEndRegion(DATA_SERVICE_OBJECT hService)
{
    (void)bFuel("vEndRegion", {Word(hService)});
}
BOOLEAN bMgrBeginText(DATA_SERVICE_OBJECT hService, uint8_t un8Version)
{
    return bFuel("bBeginTextUpdate", {Word(hService), un8Version});
}
BOOLEAN bMgrStoreText(DATA_SERVICE_OBJECT hService, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    // A null entry is logged with -1 in place of the id, which an id of eight bits cannot take.
    if (psText == nullptr)
    {
        return bFuel("bStoreText", {Word(hService), -1});
    }
    // The entry is only read here and its strings stay with the caller, unlike in bMgrSetText.
    return bFuel("bStoreText", {Word(hService), psText->un8Id, psText->bIsBrand},
                 {Text(psText->hText), Text(psText->hSecondText)});
}
void vMgrEndText(DATA_SERVICE_OBJECT hService, uint8_t un8Version)
{
    (void)bFuel("vEndTextUpdate", {Word(hService), un8Version});
}
BOOLEAN bMgrUpdateLogo(DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psLogo, uint32_t bRemove,
                       OSAL_BUFFER_OBJECT hData)
{
    // The size is taken before the buffer is freed. -1 stands for no buffer, so that it differs
    // from an empty one, which logs 0.
    const int64_t n64Bytes = hData != nullptr ? static_cast<int64_t>(OSAL_tBufferGetSize(hData)) : -1;
    if (hData != nullptr)
    {
        (void)OSAL_eBufferFree(hData);
    }
    // The short form has four numbers and the full one eight, so bRemove is at index 2 here and at
    // index 6 below.
    if (psLogo == nullptr)
    {
        return bFuel("bUpdateLogo", {Word(hService), -1, bRemove, n64Bytes});
    }
    return bFuel("bUpdateLogo", {Word(hService), psLogo->un16LogoId, psLogo->eLogoType, psLogo->un8Version,
                                 psLogo->un8Flag, psLogo->bSecondDirectory, bRemove, n64Bytes});
}
BOOLEAN bMgrAddRegionOfInterest(DATA_SERVICE_OBJECT hService, int16_t n16Region, void* pvContext)
{
    return bFuel("bAddRegionOfInterest", {Word(hService), n16Region, Word(pvContext)});
}
BOOLEAN bMgrSetLogoPaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT hDirectoryA, STRING_OBJECT hDirectoryB)
{
    // The call is logged, and the texts copied with it, before both strings are destroyed.
    const BOOLEAN bResult = bFuel("bSetLogoPaths", {Word(hService)}, {Text(hDirectoryA), Text(hDirectoryB)});
    Drop(hDirectoryA);
    Drop(hDirectoryB);
    return bResult;
}
BOOLEAN bMgrSetText(DATA_SERVICE_OBJECT hService, FUEL_TEXT_ENTRY_STRUCT* psText)
{
    if (psText == nullptr)
    {
        return bFuel("bSetText", {Word(hService), -1});
    }
    const BOOLEAN bResult = bFuel("bSetText", {Word(hService), psText->un8Id, psText->bIsBrand},
                                  {Text(psText->hText), Text(psText->hSecondText)});
    Drop(psText->hText);
    Drop(psText->hSecondText);
    // The strings are gone, so the entry's handles are cleared; a caller that cleans up its entry
    // afterwards cannot destroy them twice.
    psText->hText = nullptr;
    psText->hSecondText = nullptr;
    return bResult;
}
BOOLEAN bMgrAddLogo(DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psLogo)
{
    if (psLogo == nullptr)
    {
        return bFuel("bAddLogo", {Word(hService), -1});
    }
    return bFuel("bAddLogo", {Word(hService), psLogo->un16LogoId, psLogo->eLogoType, psLogo->un8Version,
                              psLogo->un8Flag, psLogo->bSecondDirectory});
}
BOOLEAN bMgrAddRegion(DATA_SERVICE_OBJECT hService, int16_t n16Region)
{
    return bFuel("bAddRegion", {Word(hService), n16Region});
}
BOOLEAN bMgrInTargetArea(DATA_SERVICE_OBJECT hService, int32_t n32Lat, int32_t n32Lon,
                         uint8_t* pbOutsideExact)
{
    // The flag has an answer name of its own, apart from the result: by default the position is in
    // the area and the flag is 0.
    if (pbOutsideExact != nullptr)
    {
        *pbOutsideExact = Answer<uint8_t>(FuelLog(), "bOutsideExact", 0);
    }
    return bFuel("bInTargetArea", {Word(hService), n32Lat, n32Lon});
}
BOOLEAN bMgrInTargets(DATA_SERVICE_OBJECT hService, uint32_t un32Key, int32_t n32Lat, int32_t n32Lon)
{
    return bFuel("bInTargets", {Word(hService), un32Key, n32Lat, n32Lon});
}
// Two separate answers steer this call: "hFindStation" is the returned handle, null by default,
// and "bNew" is the flag, 0 by default.
FUEL_STATION_OBJECT hMgrFindStation(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint32_t un32StationId,
                                    uint8_t* pbNew)
{
    FuelLog().add({"hFindStation", {Word(hService), n16Region, un32StationId}, {}});
    if (pbNew != nullptr)
    {
        *pbNew = Answer<uint8_t>(FuelLog(), "bNew", 0);
    }
    return HandleAnswer<FUEL_STATION_OBJECT>(FuelLog(), "hFindStation");
}
FUEL_STATION_OBJECT hMgrCreateStation(DATA_SERVICE_OBJECT hService, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    if (psRecord == nullptr)
    {
        FuelLog().add({"hCreateStation", {Word(hService), -1}, {}});
    }
    else
    {
        // Logs twelve numbers and six texts. The strings are copied but not destroyed, so the
        // record stays as the caller passed it.
        FuelLog().add({"hCreateStation",
                       {Word(hService), psRecord->n16Region, psRecord->un32StationId, psRecord->n16State,
                        static_cast<int64_t>(psRecord->un64Phone), psRecord->un16LogoId, psRecord->n32Lat,
                        psRecord->n32Lon, psRecord->un32Amenities, psRecord->un8NumTypes,
                        psRecord->un32NumPrices, psRecord->un32PriceTime},
                       {Text(psRecord->hInfo), Text(psRecord->hBrand), Text(psRecord->hName),
                        Text(psRecord->hAddress), Text(psRecord->hCity), Text(psRecord->hZip)}});
    }
    return HandleAnswer<FUEL_STATION_OBJECT>(FuelLog(), "hCreateStation");
}
BOOLEAN bMgrSetPrices(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation,
                      FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version)
{
    vKeepPrices(psPrices);
    // The records themselves are not in this log entry; they are found through prices().
    return bFuel("bSetStationPrices", {Word(hService), Word(hStation), un8Version});
}
BOOLEAN bMgrAddStation(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation, uint8_t bOutsideExact)
{
    return bFuel("bAddStation", {Word(hService), Word(hStation), bOutsideExact});
}
BOOLEAN bMgrSelectRegion(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint8_t un8Version)
{
    return bFuel("bSelectRegion", {Word(hService), n16Region, un8Version});
}

// Filled by position, so the order must follow the structure's members.
constexpr FUEL_MANAGER_SERVICES_STRUCT kFakeManager = {
    bMgrCheckPriceHash,      // 3
    bMgrUpdatePrices,        // 4
    bMgrUpdateAvailability,  // 5
    vMgrEndRegion,           // 6
    bMgrBeginText,           // 7
    bMgrStoreText,           // 8
    vMgrEndText,             // 9
    bMgrUpdateLogo,          // 10
    bMgrAddRegionOfInterest, // 11
    bMgrSetLogoPaths,        // 12
    bMgrSetText,             // 13
    bMgrAddLogo,             // 14
    bMgrAddRegion,           // 15
    bMgrInTargetArea,        // 16
    bMgrInTargets,           // 17
    hMgrFindStation,         // 18
    hMgrCreateStation,       // 19
    bMgrSetPrices,           // 20
    bMgrAddStation,          // 21
    bMgrSelectRegion,        // 22
};

// Protocol handler.
FUEL_PROTOCOL_OBJECT hProtoCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb)
{
    // The name carries the prefix "protocol." in the log and in the answers, which keeps it apart
    // from manager and database calls with similar names.
    FuelLog().add({"protocol.hCreate", {Word(hService), Word(hManager), Word(hDb)}, {}});
    return HandleAnswer<FUEL_PROTOCOL_OBJECT>(FuelLog(), "protocol.hCreate");
}
void vProtoDestroy(FUEL_PROTOCOL_OBJECT hProtocol)
{
    (void)bFuel("protocol.vDestroy", {Word(hProtocol)});
}
BOOLEAN bProtoProductState(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct)
{
    if (psProduct == nullptr)
    {
        return bFuel("protocol.bProductState", {Word(hProtocol), -1});
    }
    return bFuel("protocol.bProductState",
                 {Word(hProtocol), psProduct->un32ProductId, psProduct->un32Old, psProduct->un32New});
}
BOOLEAN bProtoProductDsi(uint32_t un32ProductId, uint32_t un32Mask, DATA_DSI_INFO_STRUCT* psDsi)
{
    // The DSI and the buffer size have answer names of their own. They are filled in whatever the
    // result is, so a test that makes this call return FALSE still gets written fields.
    if (psDsi != nullptr)
    {
        psDsi->un16Dsi = Answer<uint16_t>(FuelLog(), "protocol.dsi", DATA_DSI_NONE);
        psDsi->un32AuBufferSize = Answer<uint32_t>(FuelLog(), "protocol.auBufferSize", 0);
        psDsi->bAllDmis = 1;
    }
    return bFuel("protocol.bProductDsi", {un32ProductId, un32Mask});
}
uint32_t eProtoProductState(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId, uint16_t un16Dsi,
                            uint32_t un32DsiState, const uint16_t*, uint8_t un8DmiCount)
{
    FuelLog().add(
        {"protocol.eProductState", {Word(hService), un32ProductId, un16Dsi, un32DsiState, un8DmiCount}, {}});
    // A product counts as enabled unless the test says otherwise.
    return Answer<uint32_t>(FuelLog(), "protocol.eProductState", DATA_PRODUCT_ENABLED);
}
BOOLEAN bProtoProcess(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload)
{
    // The payload is only peeked at: it is neither freed nor is the caller's pointer cleared. A
    // missing payload logs as size 0.
    const Bytes aBytes = phPayload != nullptr && *phPayload != nullptr ? BytesOf(*phPayload) : Bytes();
    // The bytes are stored as a text of explicit length, so zero bytes inside the payload are kept
    // and can be compared.
    return bFuel("protocol.bProcessAccessUnit", {Word(hProtocol), static_cast<int64_t>(aBytes.size())},
                 {std::string(aBytes.begin(), aBytes.end())});
}
BOOLEAN bProtoRegions(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext)
{
    return bFuel("protocol.bRegionsOfInterest", {Word(hProtocol), Word(hLocation), Word(pvContext)});
}
// Only the return code can be steered; the output array is left unwritten.
KRA_RETURN_CODE_ENUM eProtoAmenities(uint32_t un32Capacity, FUEL_AMENITY_STRUCT*, uint32_t un32Amenities)
{
    FuelLog().add({"protocol.eDecodeAmenities", {un32Capacity, un32Amenities}, {}});
    return Answer<KRA_RETURN_CODE_ENUM>(FuelLog(), "protocol.eDecodeAmenities", KRA_RETURN_CODE_SUCCESS);
}

// The product list is empty here, so products are answered only through the functions.
constexpr FUEL_PROTOCOL_INTERFACE_STRUCT kFakeProtocol = {
    DATA_NO_DSI,        // un32Dsi
    7,                  // un32VersionWidth
    nullptr,            // pasProducts
    0,                  // un32NumProducts
    hProtoCreate,       // 0
    vProtoDestroy,      // 1
    bProtoProductState, // 2
    bProtoProductDsi,   // 3
    eProtoProductState, // 4
    bProtoProcess,      // 5
    bProtoRegions,      // 6
    eProtoAmenities,    // 7
};

// Database layer.
FUEL_DB_OBJECT hDbOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory,
                       uint32_t* pun32Error)
{
    // The directory text is copied before it may be dropped below.
    FuelLog().add({"db.hOpen", {Word(hService), Word(hManager)}, {Text(hRefDirectory)}});
    FUEL_DB_OBJECT hDb = HandleAnswer<FUEL_DB_OBJECT>(FuelLog(), "db.hOpen");
    // With no answer set the handle is null, so opening fails with error 1 by default. The
    // directory text is then not destroyed and remains the caller's.
    if (hDb == nullptr && pun32Error != nullptr)
    {
        *pun32Error = Answer<uint32_t>(FuelLog(), "db.error", 1);
    }
    if (hDb != nullptr)
    {
        // On success the database object owns the directory text.
        Drop(hRefDirectory);
    }
    return hDb;
}
void vDbClose(FUEL_DB_OBJECT hDb)
{
    (void)bFuel("db.vClose", {Word(hDb)});
}
BOOLEAN bDbVersionEqual(FUEL_DB_OBJECT hDb, uint8_t un8Version)
{
    return bFuel("db.bVersionEqual", {Word(hDb), un8Version});
}
// Returns the code itself by default: code 3 gives type 3 unless "db.eType" is set, and then every
// code gives that one value.
uint32_t eDbType(uint32_t un32Code)
{
    FuelLog().add({"db.eType", {un32Code}, {}});
    return Answer<uint32_t>(FuelLog(), "db.eType", un32Code);
}
BOOLEAN bDbQueryStations(FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region,
                         uint32_t un32StationId)
{
    return bFuel("db.bQueryStations", {Word(hDb), Word(hLocation), n16Region, un32StationId});
}
// The station id is signed here, so -1 is logged as -1; the unsigned id of bDbQueryStations cannot
// be negative in the log.
BOOLEAN bDbQueryPrices(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId)
{
    return bFuel("db.bQueryPrices", {Word(hDb), n16Region, n32StationId});
}
BOOLEAN bDbVersionDiffers(FUEL_DB_OBJECT hDb, uint8_t un8Version)
{
    return bFuel("db.bVersionDiffers", {Word(hDb), un8Version});
}
BOOLEAN bDbSetVersion(FUEL_DB_OBJECT hDb, uint32_t bClear, uint8_t un8Version)
{
    return bFuel("db.bSetVersion", {Word(hDb), bClear, un8Version});
}
BOOLEAN bDbStoreText(void* pvDb, void* pvConnection, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    if (psText == nullptr)
    {
        return bFuel("db.bStoreText", {Word(pvDb), Word(pvConnection), -1});
    }
    return bFuel("db.bStoreText", {Word(pvDb), Word(pvConnection), psText->un8Id, psText->bIsBrand},
                 {Text(psText->hText), Text(psText->hSecondText)});
}
BOOLEAN bDbStoreLogo(FUEL_DB_OBJECT hDb, uint32_t bRemove, const FUEL_LOGO_RECORD_STRUCT* psLogo)
{
    return bFuel("db.bStoreLogo", {Word(hDb), bRemove, psLogo != nullptr ? psLogo->un16LogoId : -1});
}
void vDbTransaction(FUEL_DB_OBJECT hDb, uint32_t bBegin)
{
    (void)bFuel("db.vTransaction", {Word(hDb), bBegin});
}
BOOLEAN bDbStorePrices(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation)
{
    return bFuel("db.bStorePrices", {Word(hDb), Word(hStation)});
}
uint8_t un8DbRefVersion(FUEL_DB_OBJECT hDb)
{
    FuelLog().add({"db.un8RefVersion", {Word(hDb)}, {}});
    return Answer<uint8_t>(FuelLog(), "db.un8RefVersion", 0);
}
// Hands out no paths: both outputs are cleared and the result is FALSE, whatever is set under
// "db.bRefPaths". The call is still logged.
BOOLEAN bDbRefPaths(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    if (phInUse != nullptr)
    {
        *phInUse = nullptr;
    }
    if (phOther != nullptr)
    {
        *phOther = nullptr;
    }
    (void)bFuel("db.bRefPaths", {Word(hDb)});
    return FALSE;
}
// Only the size of the text buffer is logged; the buffer itself is neither read nor written, and
// no SQL is run.
BOOLEAN bDbInvalidateRef(SQL_OBJECT hSql, char*, size_t tSize)
{
    return bFuel("db.bInvalidateRef", {Word(hSql), static_cast<int64_t>(tSize)});
}
BOOLEAN bDbSetRefVersion(SQL_OBJECT hSql, char*, size_t tSize, uint8_t un8Version)
{
    return bFuel("db.bSetRefVersion", {Word(hSql), static_cast<int64_t>(tSize), un8Version});
}
BOOLEAN bDbEnsureRegion(SQL_OBJECT hSql, char*, size_t tSize, int16_t n16Region)
{
    return bFuel("db.bEnsureRegion", {Word(hSql), static_cast<int64_t>(tSize), n16Region});
}
BOOLEAN bDbEndRefTransaction(SQL_OBJECT hSql)
{
    return bFuel("db.bEndRefTransaction", {Word(hSql)});
}
BOOLEAN bDbUpdateStation(SQL_OBJECT hSql, char**, size_t*, FUEL_STATION_RECORD_STRUCT* psRecord,
                         uint8_t un8Operation, uint8_t bAmenities)
{
    if (psRecord == nullptr)
    {
        return bFuel("db.bUpdateStation", {Word(hSql), -1, un8Operation, bAmenities});
    }
    // Five texts are logged; hInfo is not among them, although it is destroyed below with the
    // others.
    const BOOLEAN bResult =
        bFuel("db.bUpdateStation",
              {Word(hSql), psRecord->n16Region, psRecord->un32StationId, un8Operation, bAmenities},
              {Text(psRecord->hBrand), Text(psRecord->hName), Text(psRecord->hAddress), Text(psRecord->hCity),
               Text(psRecord->hZip)});
    // The record's six strings are taken over here, so each is destroyed and its handle cleared in
    // the caller's record. This must follow the logging, which reads five of them.
    for (STRING_OBJECT* phText : {&psRecord->hInfo, &psRecord->hBrand, &psRecord->hName, &psRecord->hAddress,
                                  &psRecord->hCity, &psRecord->hZip})
    {
        Drop(*phText);
        *phText = nullptr;
    }
    return bResult;
}

// Filled by position. bDbVersionEqual and bDbVersionDiffers have the same signature, so the
// compiler would not notice if they changed places.
constexpr FUEL_DB_INTERFACE_STRUCT kFakeDb = {
    hDbOpen,              // 0
    vDbClose,             // 1
    bDbVersionEqual,      // 2
    eDbType,              // 3
    bDbQueryStations,     // 4
    bDbQueryPrices,       // 5
    bDbVersionDiffers,    // 6
    bDbSetVersion,        // 7
    bDbStoreText,         // 8
    bDbStoreLogo,         // 9
    vDbTransaction,       // 10
    bDbStorePrices,       // 11
    un8DbRefVersion,      // 12
    bDbRefPaths,          // 13
    bDbInvalidateRef,     // 14
    bDbSetRefVersion,     // 15
    bDbEnsureRegion,      // 16
    bDbEndRefTransaction, // 17
    bDbUpdateStation,     // 18
};

} // namespace

FakeFuel::FakeFuel()
{
    if (gpsFuel != nullptr)
    {
        throw std::logic_error("one fuel fake at a time");
    }
    // Nothing is installed here, unlike in the other two fakes: the test passes the tables on
    // through manager(), protocol() and database().
    gpsFuel = new FuelState();
}

FakeFuel::~FakeFuel()
{
    // The tables remain valid addresses afterwards, but whatever was given them must have stopped
    // calling by now.
    delete gpsFuel;
    gpsFuel = nullptr;
}

CallLog& FakeFuel::log()
{
    return gpsFuel->sLog;
}

const FUEL_MANAGER_SERVICES_STRUCT* FakeFuel::manager() const
{
    return &kFakeManager;
}

const FUEL_PROTOCOL_INTERFACE_STRUCT* FakeFuel::protocol() const
{
    return &kFakeProtocol;
}

const FUEL_DB_INTERFACE_STRUCT* FakeFuel::database() const
{
    return &kFakeDb;
}

// Returns a copy taken under the lock, with one inner list for each price call in the order they
// came.
std::vector<std::vector<FUEL_PRICE_RECORD_STRUCT>> FakeFuel::prices() const
{
    std::lock_guard<std::mutex> sGuard(gpsFuel->sMutex);
    return gpsFuel->aPrices;
}

} // namespace ds_kit
