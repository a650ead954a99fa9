// Test double of the whole MODULE file (link/module.cpp): include it in exactly one file of a test
// program, which then never links the real one. One ModuleDouble at a time stands for the module:
// a library object the test makes ready or not, with its two options, its capability bits
// (bit 2: engineering data), its event handler (when the test gives one) and its decoder list.
// Every other handle is no module: calls answer as the real file does for a foreign handle.
// What the audio services never reach (unit attach, firmware, packages, posts of the link)
// answers "not available" and does nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/decoder.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "link/module.h"

namespace audio_fakes
{

class ModuleDouble
{
  public:
    ModuleDouble() : m_hObject(KRAO_hCreate("MODULE", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK))
    {
        if (m_hObject != KRA_INVALID_OBJECT)
        {
            // Created with KRAO_OWN_LOCK, the object is unlocked at once so that the double does
            // not go on holding its lock. psOf only compares the handle and needs no lock.
            KRAO_vUnlock(m_hObject);
        }
        // Set even when no object could be created; psCurrent() then still finds the double, so
        // MODULE_bChildReleased keeps logging.
        gpsCurrent = this;
    }
    ~ModuleDouble()
    {
        // Cleared before the object goes, so that a call with the old handle from here on is
        // answered as for a foreign one and no longer reaches the fields.
        gpsCurrent = nullptr;
        if (m_hObject != KRA_INVALID_OBJECT)
        {
            KRAO_vDestroy(m_hObject);
        }
    }
    ModuleDouble(const ModuleDouble&) = delete;
    ModuleDouble& operator=(const ModuleDouble&) = delete;

    MODULE_OBJECT h() const { return m_hObject; }

    // The double without a handle check, for MODULE_bChildReleased, which also logs handles that
    // are not the module's.
    static ModuleDouble* psCurrent() { return gpsCurrent; }
    // Gate of the entry points that depend on the handle: the double for its own handle, null for
    // anything else. The handle is only compared and never dereferenced, so a stale or foreign one
    // may be passed. The null test keeps a null handle from matching a double whose own object is
    // null.
    static ModuleDouble* psOf(KRA_OBJECT hModule)
    {
        return gpsCurrent != nullptr && hModule != nullptr && hModule == gpsCurrent->m_hObject ? gpsCurrent
                                                                                               : nullptr;
    }

    // Read by MODULE_eState only; the ...Enabled queries below do not look at it, so options and
    // capability bits take effect in any state.
    MODULE_STATE_ENUM eState = MODULE_STATE_INITIAL; // MODULE_eState; ready: MODULE_STATE_READY
    BOOLEAN bOptionA = FALSE;                        // decoder services (MODULE_bDecoderServicesEnabled)
    BOOLEAN bOptionB = FALSE;                        // buffered favourites
    uint32_t un32Capability = 0;                     // MODULE_CAPABILITY_... bits of the version data
    // While FALSE, decoder services and buffered favourites follow their option alone, but
    // engineering data stays off.
    BOOLEAN bVersionValid = FALSE;                   // whether the capability bits count
    // Borrowed: the destructor does not destroy it. While null, MODULE_hAllocateEvent hands out no
    // event.
    KRAE_OBJECT hHandler = nullptr;                  // MODULE_hEventHandler / MODULE_hAllocateEvent
    std::vector<KRA_OBJECT> ahDecoders;              // the decoder list
    std::vector<uint32_t> aun32Notified;             // every MODULE_bNotify
    std::vector<uint32_t> aun32ForwardedTypes;       // the forwarded types in order
    TAG_OBJECT hTag = nullptr;                       // MODULE_hTag
    // One MODULE_bChildReleased: the module handle it was given and the child value.
    struct ChildRelease
    {
        void* pvModule;     // the handle (also a foreign one)
        uint32_t un32Child; // the child value
    };
    std::vector<ChildRelease> asChildReleases; // every MODULE_bChildReleased, in order
    std::vector<uint32_t> aun32MonitorModes;   // every MODULE_eStatusMonitorRequest mode, in order
    KRA_RETURN_CODE_ENUM eMonitorAnswer = KRA_RETURN_CODE_NOT_AVAILABLE; // what such a request answers
    bool bDetachOnRemove = false;             // MODULE_bDecoderRemove answers with DECODER_bModuleDetached
    std::vector<KRA_OBJECT> ahDecodersDone;   // every MODULE_bDecoderDone decoder, in order
    BOOLEAN bDecoderDoneAnswer = FALSE;       // what MODULE_bDecoderDone answers
    MODULE_VERSION_OBJECT hVersion = nullptr; // MODULE_hVersion (the test makes and destroys it)

    // Every call the module's logs hold is made under this mutex (decoder tasks call in).
    std::mutex oMutex;

    // Ready with the options and capability bits (version data valid).
    void vReady(BOOLEAN bA, BOOLEAN bB, uint32_t un32Bits)
    {
        // The capability bits count from here on, so an option without its bit is off:
        // vReady(TRUE, TRUE, 0) leaves decoder services and buffered favourites both disabled,
        // while setting the two options by hand with bVersionValid still FALSE enables both.
        bOptionA = bA;
        bOptionB = bB;
        un32Capability = un32Bits;
        bVersionValid = TRUE;
        eState = MODULE_STATE_READY;
    }

  private:
    inline static ModuleDouble* gpsCurrent = nullptr; // the double in use
    KRA_OBJECT m_hObject;                             // its library object
};

} // namespace audio_fakes

// ---------------------------------------------------------------------------------------------
// The module file's entry points
// ---------------------------------------------------------------------------------------------

namespace
{
using audio_fakes::ModuleDouble;
// Value-initialised, so members without an initialiser of their own are zero or null.
MODULE_RADIO_OPERATIONS_STRUCT gsNoRadioOperations{}; // the glue of a test without one
// Kept outside the double, so it outlives each ModuleDouble: operations set by one test stay in
// force for the next until they are replaced or set to null.
const MODULE_RADIO_OPERATIONS_STRUCT* gpsRadioOperations = nullptr;
} // namespace

void MODULE_vSetRadioOperations(const MODULE_RADIO_OPERATIONS_STRUCT* psOperations)
{
    // Only the pointer is kept, so the caller's struct must live as long as it is set. Null goes
    // back to the empty operations.
    gpsRadioOperations = psOperations;
}
void MODULE_vJoinRadioGlue(void) {}
// Never returns null, so a caller can read the struct without testing the pointer first.
const MODULE_RADIO_OPERATIONS_STRUCT* MODULE_psRadioOperations(void)
{
    return gpsRadioOperations != nullptr ? gpsRadioOperations : &gsNoRadioOperations;
}
// Hands out no module for any arguments; a test takes its handle from ModuleDouble::h() instead.
MODULE_OBJECT MODULE_hGet(KRA_OBJECT, const char*, uint32_t, KRAU_CALLBACK, void*)
{
    return nullptr;
}
// No references are counted; the object lives exactly as long as its ModuleDouble.
void MODULE_vRelease(MODULE_OBJECT) {}
MODULE_STATE_ENUM MODULE_eState(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? ps->eState : MODULE_STATE_INVALID;
}
MODULE_ERROR_CODE_ENUM MODULE_eErrorCode(MODULE_OBJECT)
{
    return MODULE_ERROR_NONE;
}
uint32_t MODULE_tEventMask(MODULE_OBJECT)
{
    return 0;
}
KRA_RETURN_CODE_ENUM MODULE_eModifyRegisteredEventMask(MODULE_OBJECT hModule, uint32_t, uint32_t)
{
    // The handle is still told apart here: the double's own gets "not available", any other
    // "invalid object".
    return ModuleDouble::psOf(hModule) != nullptr ? KRA_RETURN_CODE_NOT_AVAILABLE
                                                  : KRA_RETURN_CODE_INVALID_OBJECT;
}
BOOLEAN MODULE_bNotify(MODULE_OBJECT hModule, uint32_t un32Bits)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->aun32Notified.push_back(un32Bits);
    return TRUE;
}
int16_t MODULE_n16GmtOffset(MODULE_OBJECT)
{
    return 0;
}
KRA_RETURN_CODE_ENUM MODULE_eGmtOffsetSet(MODULE_OBJECT, int16_t)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_eReserved(MODULE_OBJECT)
{
    return KRA_RETURN_CODE_NOT_SUPPORTED;
}
KRA_RETURN_CODE_ENUM MODULE_eUnsupported(MODULE_OBJECT)
{
    return KRA_RETURN_CODE_NOT_SUPPORTED;
}
STRING_OBJECT MODULE_hESN(MODULE_OBJECT)
{
    return nullptr;
}
KRA_RETURN_CODE_ENUM MODULE_eSubscription(MODULE_OBJECT, uint32_t*, uint8_t*, uint32_t*, STRING_OBJECT,
                                          STRING_OBJECT)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_eFirmwareUpdate(MODULE_OBJECT, const char*)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_eUpdateProgress(MODULE_OBJECT, uint8_t*)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_eStatusReport(MODULE_OBJECT, MODULE_STATUS_REPORT_STRUCT*)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_ePackage(MODULE_OBJECT, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t*)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
BOOLEAN MODULE_bChildReleased(void* pvModule, uint32_t un32Child)
{
    // psCurrent rather than psOf, so that a release with a foreign handle is logged too. Such a
    // call leaves an entry in asChildReleases and still answers FALSE; without a double nothing is
    // logged.
    ModuleDouble* ps = ModuleDouble::psCurrent();
    if (ps == nullptr)
    {
        return FALSE;
    }
    const std::lock_guard<std::mutex> oGuard(ps->oMutex);
    ps->asChildReleases.push_back({pvModule, un32Child});
    return ModuleDouble::psOf(pvModule) != nullptr ? TRUE : FALSE;
}
BOOLEAN MODULE_bAttach(MODULE_OBJECT, KRA_OBJECT, const char*, uintptr_t)
{
    return FALSE;
}
BOOLEAN MODULE_bUnitStops(MODULE_OBJECT)
{
    return FALSE;
}
BOOLEAN MODULE_bDecoderRemove(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr)
    {
        return FALSE;
    }
    {
        // The guard's scope ends before the decoder is called below. std::mutex is not recursive,
        // so a decoder that called back into a function locking oMutex would otherwise lock it
        // twice on one thread.
        const std::lock_guard<std::mutex> oGuard(ps->oMutex);
        const auto it = std::find(ps->ahDecoders.begin(), ps->ahDecoders.end(), hDecoder);
        if (it == ps->ahDecoders.end())
        {
            return FALSE;
        }
        // Removes the first match only; a decoder added twice is still listed once afterwards.
        ps->ahDecoders.erase(it);
    }
    // Reached only for a decoder that was in the list, and after it has left it, so a lookup made
    // during the detach no longer finds that entry.
    if (ps->bDetachOnRemove)
    {
        (void)DECODER_bModuleDetached(hDecoder);
    }
    return TRUE;
}
BOOLEAN MODULE_bPostError(MODULE_OBJECT, int32_t)
{
    return FALSE;
}
BOOLEAN MODULE_bPostReady(MODULE_OBJECT, void*)
{
    return FALSE;
}
BOOLEAN MODULE_bLinkStopped(MODULE_OBJECT)
{
    return FALSE;
}
BOOLEAN MODULE_bDecoderDone(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr)
    {
        return FALSE;
    }
    const std::lock_guard<std::mutex> oGuard(ps->oMutex);
    // Logged whatever the answer will be; ahDecoders is left as it is, since only
    // MODULE_bDecoderRemove takes entries out.
    ps->ahDecodersDone.push_back(hDecoder);
    return ps->bDecoderDoneAnswer;
}
BOOLEAN MODULE_bPostRelease(MODULE_OBJECT, uintptr_t)
{
    return FALSE;
}
BOOLEAN MODULE_bPostTime(MODULE_OBJECT, uint32_t, uint32_t, uint16_t)
{
    return FALSE;
}
KRA_RETURN_CODE_ENUM MODULE_eRestart(MODULE_OBJECT)
{
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}
KRA_RETURN_CODE_ENUM MODULE_eStatusMonitorRequest(MODULE_OBJECT hModule, KRA_OBJECT, uint32_t un32Mode)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr)
    {
        // The same code as the default of eMonitorAnswer, so a test that must tell the two cases
        // apart looks at aun32MonitorModes, which grows only for the double's own handle.
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    const std::lock_guard<std::mutex> oGuard(ps->oMutex);
    ps->aun32MonitorModes.push_back(un32Mode);
    return ps->eMonitorAnswer;
}
KRAE_EVENT_STRUCT* MODULE_hAllocateEvent(MODULE_OBJECT hModule, uint32_t un32Type, uint32_t un32Flags,
                                         void** ppvPayload)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr || ps->hHandler == nullptr)
    {
        // The payload pointer is cleared on failure, so a caller never reads a leftover value from
        // it.
        if (ppvPayload != nullptr)
        {
            *ppvPayload = nullptr;
        }
        return nullptr;
    }
    return KRAE_hAllocateEvent(ps->hHandler, un32Type, ppvPayload, un32Flags);
}
KRAE_OBJECT MODULE_hEventHandler(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? ps->hHandler : nullptr;
}
BOOLEAN MODULE_bDecoderAdd(MODULE_OBJECT hModule, KRA_OBJECT hDecoder)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr || hDecoder == nullptr)
    {
        return FALSE;
    }
    const std::lock_guard<std::mutex> oGuard(ps->oMutex);
    // No check for duplicates: adding one decoder twice makes the count 2, and it takes two
    // removals to empty the list.
    ps->ahDecoders.push_back(hDecoder);
    return TRUE;
}
KRA_OBJECT MODULE_hFindDecoder(MODULE_OBJECT hModule, const char* pacName)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr || pacName == nullptr)
    {
        return nullptr;
    }
    // Held across DECODER_pacName, so that function must not call back into one that locks oMutex.
    const std::lock_guard<std::mutex> oGuard(ps->oMutex);
    for (KRA_OBJECT hDecoder : ps->ahDecoders)
    {
        const char* pacOwn = DECODER_pacName(hDecoder);
        // Exact, case-sensitive match, and the first in the order of adding wins. A decoder whose
        // name comes back null is skipped.
        if (pacOwn != nullptr && std::strcmp(pacOwn, pacName) == 0)
        {
            return hDecoder;
        }
    }
    return nullptr;
}
uint32_t MODULE_un32DecoderCount(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? static_cast<uint32_t>(ps->ahDecoders.size()) : 0;
}
void MODULE_vProgressSet(MODULE_OBJECT, uint8_t, uint32_t) {}
void MODULE_vStatusReportSet(MODULE_OBJECT, const MODULE_STATUS_REPORT_STRUCT*) {}
BOOLEAN MODULE_bPackageDataSet(MODULE_OBJECT, uint32_t, const void*)
{
    return FALSE;
}
BOOLEAN MODULE_bRadioContextSet(MODULE_OBJECT, KRA_OBJECT)
{
    return FALSE;
}
KRA_OBJECT MODULE_hRadioContext(MODULE_OBJECT)
{
    return nullptr;
}
MODULE_VERSION_OBJECT MODULE_hVersion(KRA_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? ps->hVersion : nullptr;
}
TAG_OBJECT MODULE_hTag(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? ps->hTag : nullptr;
}
KRA_OBJECT MODULE_hUnit(MODULE_OBJECT)
{
    return nullptr;
}
void MODULE_vOptionsSet(KRA_OBJECT hModule, BOOLEAN bOptionA, BOOLEAN bOptionB)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps != nullptr)
    {
        ps->bOptionA = bOptionA;
        ps->bOptionB = bOptionB;
    }
}
// The bare option, whatever the capability bits say; MODULE_bDecoderServicesEnabled combines the
// two.
BOOLEAN MODULE_bOptionA(KRA_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr ? ps->bOptionA : FALSE;
}
BOOLEAN MODULE_bDecoderServicesEnabled(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    // The option is always needed; the capability bit only once the version data is valid. Option
    // on with invalid version data gives TRUE, option on with valid data lacking the bit gives
    // FALSE.
    return ps != nullptr && ps->bOptionA &&
                   (!ps->bVersionValid || (ps->un32Capability & MODULE_CAPABILITY_DECODER_SERVICES) != 0)
               ? TRUE
               : FALSE;
}
BOOLEAN MODULE_bBufferedFavoritesEnabled(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    return ps != nullptr && ps->bOptionB &&
                   (!ps->bVersionValid || (ps->un32Capability & MODULE_CAPABILITY_BUFFERED_FAVORITES) != 0)
               ? TRUE
               : FALSE;
}
BOOLEAN MODULE_bEngineeringDataEnabled(MODULE_OBJECT hModule)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    // No option takes part, and invalid version data means FALSE here, unlike in the two queries
    // above.
    return ps != nullptr && ps->bVersionValid && (ps->un32Capability & MODULE_CAPABILITY_ENGINEERING) != 0
               ? TRUE
               : FALSE;
}
BOOLEAN MODULE_bForwardToDecoders(MODULE_OBJECT hModule, uint32_t un32Type, const void*)
{
    ModuleDouble* ps = ModuleDouble::psOf(hModule);
    if (ps == nullptr)
    {
        return FALSE;
    }
    // Only the type is recorded. Nothing is passed on to the decoders in ahDecoders, and the
    // answer is TRUE even when that list is empty.
    ps->aun32ForwardedTypes.push_back(un32Type);
    return TRUE;
}
void MODULE_bEventHandler(KRA_OBJECT, KRAE_EVENT_STRUCT*) {}

// Filled by position, so the order must follow the members of MODULE_INTERFACE_STRUCT. Swapping
// two entries of the same signature, such as MODULE_eReserved and MODULE_eUnsupported, would
// compile without complaint.
const MODULE_INTERFACE_STRUCT MODULE = {
    MODULE_hGet,          MODULE_vRelease,        MODULE_eState,
    MODULE_eErrorCode,    MODULE_tEventMask,      MODULE_eModifyRegisteredEventMask,
    MODULE_bNotify,       MODULE_n16GmtOffset,    MODULE_eGmtOffsetSet,
    MODULE_eReserved,     MODULE_eUnsupported,    MODULE_hESN,
    MODULE_eSubscription, MODULE_eFirmwareUpdate, MODULE_eUpdateProgress,
    MODULE_eStatusReport, MODULE_ePackage,
};
