// Traffic and weather now (see report_now.h).
#include "audio/report/report_now.h"

#include <cstring>

#include "audio/audio_events.h"
#include "audio/cid_tag.h"
#include "audio/decoder.h"
#include "audio/report/report.h"
#include "audio/sports/sports_lock.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "link/module_version.h"

namespace
{

// Lets an application follow one market's traffic and weather report on a decoder. Calls from the
// application check that the service is there and then only post a two-word request;
// REPORT_NOW_bHandleRequest later takes it from the decoder's queue and changes the market or
// commands the module. News from the module comes the other way through the audio seams: it
// updates the on-air or playing channel, and an on-air change also reaches the application's
// callback. All state sits in one object that the decoder holds in a slot, so REPORT_NOW_eStart
// must succeed before the other calls find anything to work on.
constexpr char REPORT_NOW_OBJECT_NAME[] = "REPORT_NOW";
constexpr int32_t REPORT_NOW_NO_CHANNEL = -1;

// The service object, a child of its decoder (sharing the decoder's lock).
struct REPORT_NOW_STRUCT
{
    DECODER_OBJECT hDecoder;        // owner
    CID_OBJECT hMarket;             // the chosen market, owned; null for none
    // Kept in step with hMarket: 255 whenever hMarket is null, so either can be tested for "no
    // market".
    uint8_t un8Market;              // its number (the identifier value's low byte); 255 none
    REPORT_NOW_CALLBACK tnCallback; // the application's callback
    void* pvArgument;               // and its argument
    TAG_OBJECT hTag;                // "REPORT_NOW" under the decoder's tag
    // Set by an on-air indication and cleared when the report ends or another market is chosen; a
    // play request is accepted for this channel alone.
    int32_t n32OnAirChannel;        // the chosen market's report on air; -1 none
    int32_t n32PlayingChannel;      // the report channel being played; -1 none
};

// The decoder's lock for one scope (a recursive library-object lock, as every service takes it).
using DecoderLock = SPORTS_Lock;

// Turns a handle into the service's struct, or null when the handle is null or no longer a valid
// object. Requests wait in a queue, so the service may have been stopped before one runs, and
// callers must test the result.
REPORT_NOW_STRUCT* psOf(KRA_OBJECT hReportNow)
{
    return hReportNow != nullptr && KRAO_bValid(hReportNow) == TRUE
               ? static_cast<REPORT_NOW_STRUCT*>(hReportNow)
               : nullptr;
}

// The market number of an identifier: its value's low byte; 255 for none.
uint8_t un8MarketNumber(CID_OBJECT hMarket)
{
    uint32_t un32Value = 0;
    // The call must deliver all four bytes of the value; any other count means the number cannot
    // be relied on and reads as no market.
    if (hMarket == nullptr || CID_n32GetValue(hMarket, &un32Value) != static_cast<int32_t>(sizeof(un32Value)))
    {
        return REPORT_NOW_NO_MARKET;
    }
    // Only the low byte counts: a value of 0x1203 gives market 3.
    return static_cast<uint8_t>(un32Value & 0xff);
}

// The market identifier is released first because the object holds the only handle to it. The
// decoder's slot must not lead to the object any more, or the caller must be the decoder's own
// teardown.
void vFree(REPORT_NOW_STRUCT* ps)
{
    if (ps->hMarket != nullptr)
    {
        CID_vRelease(ps->hMarket);
    }
    KRAO_vDestroy(ps);
}

// Posts a request of event 50 to the decoder's own queue.
bool bPost(DECODER_OBJECT hDecoder, uintptr_t tRequest, uintptr_t tValue)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_REPORTS, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    // Word 0 selects the request and word 1 carries its value, the order in which
    // REPORT_NOW_bHandleRequest reads them back.
    const DECODER_REPORTS_PAYLOAD sRequest = {{tRequest, tValue}};
    std::memcpy(pvPayload, &sRequest, sizeof(sRequest));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// TRUE when the decoder has the service (read under its lock).
bool bStarted(DECODER_OBJECT hDecoder)
{
    // The lock ends with this scope, so the answer may be out of date when the caller posts; the
    // request handler checks the object again.
    DecoderLock oLock(hDecoder);
    return oLock.bHeld() && DECODER_hReportNow(hDecoder) != nullptr;
}

// The module's market command: one 16-bit item, or an empty list for no market.
BOOLEAN bSendMarket(DECODER_OBJECT hDecoder, uint8_t un8Market)
{
    // The command takes 16-bit items, so the byte is widened into a local whose address can be
    // passed. Market 7 goes out as a list of one item, 7; market 255 as a null list of length 0.
    const uint16_t un16Market = un8Market;
    return un8Market == REPORT_NOW_NO_MARKET ? RADIO_bReportMarketsSet(hDecoder, nullptr, 0)
                                             : RADIO_bReportMarketsSet(hDecoder, &un16Market, 1);
}

// Request 1: a new market replaces the held one, is stored and sent.
BOOLEAN bChooseMarket(DECODER_OBJECT hDecoder, REPORT_NOW_STRUCT* ps, uint8_t un8Market)
{
    // Choosing what is already held succeeds without storing or sending anything. The handle is
    // tested as well as the number, so "none" matches only when no identifier is held.
    if ((ps->hMarket != nullptr && un8Market == ps->un8Market) ||
        (ps->hMarket == nullptr && un8Market == REPORT_NOW_NO_MARKET))
    {
        return TRUE;
    }
    if (ps->hMarket != nullptr)
    {
        CID_vRelease(ps->hMarket);
        ps->hMarket = nullptr;
    }
    // Both fields go back to "none" before the new identifier is made, so a failed creation cannot
    // leave the old number beside a null handle. The on-air channel belonged to the old market's
    // report, so it is dropped too.
    ps->un8Market = REPORT_NOW_NO_MARKET;
    ps->n32OnAirChannel = REPORT_NOW_NO_CHANNEL;
    if (un8Market != REPORT_NOW_NO_MARKET)
    {
        ps->hMarket = REPORT_hCreateMarketCid(un8Market);
        if (ps->hMarket == nullptr)
        {
            return FALSE;
        }
        ps->un8Market = un8Market;
    }
    // The scratch text "REPORT_NOW:CSTR": the identifier's text form, or empty for none.
    STRING_OBJECT hText = ps->hMarket != nullptr ? CID_TAG_hText(ps->hMarket) : STRING_hCreate("", 0);
    // Without a text the configuration is left as it was, but the module still gets the new
    // choice; the result returned is that of the module command alone.
    if (hText != nullptr)
    {
        (void)TAG_eSetTagValue(ps->hTag, TAG_TYPE_STRING, hText, 0, TRUE);
        STRING_vDestroy(hText);
    }
    return bSendMarket(hDecoder, ps->un8Market);
}

// The market kept in the configuration becomes the service's.
void vRestoreMarket(REPORT_NOW_STRUCT* ps)
{
    STRING_OBJECT hValue = nullptr;
    if (TAG_eGetTagValue(ps->hTag, TAG_TYPE_STRING, &hValue, nullptr) == KRA_RETURN_CODE_SUCCESS)
    {
        // If the text gives no identifier, un8MarketNumber turns the null handle into 255 and the
        // service starts without a market.
        ps->hMarket = CID_TAG_hParse(STRING_pacCStr(hValue), CID_VQR_MARKET_ID);
        ps->un8Market = un8MarketNumber(ps->hMarket);
    }
    // Outside the success branch, so that a string handed back is destroyed whatever the return
    // code was.
    if (hValue != nullptr)
    {
        STRING_vDestroy(hValue);
    }
}

// Whether the module offers the service.
bool bModuleOffers(DECODER_OBJECT hDecoder)
{
    KRA_OBJECT hModule = DECODER_hModule(hDecoder);
    uint32_t un32Protocol = 0;
    uint8_t un8Offered = 0;
    // The order matters: each test runs only if those before it passed, so the protocol is
    // compared only after it was read. Protocol 0x30000 passes and 0x2FFFF does not, and the offer
    // byte must also be nonzero.
    return hModule != nullptr && DECODER_bServicesEnabled(hDecoder) == TRUE &&
           MODULE_VERSION_bProtocolVersion(hModule, &un32Protocol) == TRUE &&
           un32Protocol >= REPORT_NOW_MIN_PROTOCOL &&
           MODULE_VERSION_bSingleByte(hModule, REPORT_NOW_VERSION_BYTE, &un8Offered) == TRUE &&
           un8Offered != 0;
}

// The listed market equal to the one looked for.
struct MARKET_SEARCH_STRUCT
{
    CID_OBJECT hWanted; // the identifier looked for
    bool bFound;        // a listed market is equal
};

BOOLEAN bMatchMarket(const char*, const char*, CID_OBJECT hMarket, void* pvSearch)
{
    auto* psSearch = static_cast<MARKET_SEARCH_STRUCT*>(pvSearch);
    // CID_n16Equal gives 0 for equal identifiers. Each call overwrites bFound, so the FALSE
    // returned on a match has to end the iteration or the next market would erase the result.
    psSearch->bFound = CID_n16Equal(hMarket, psSearch->hWanted) == 0;
    return psSearch->bFound ? FALSE : TRUE;
}

} // namespace

KRA_RETURN_CODE_ENUM REPORT_NOW_eStart(DECODER_OBJECT hDecoder, REPORT_NOW_CALLBACK tnCallback,
                                       void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Carries the restored number out of the locked block, so that the request is posted after the
    // lock is released.
    uint8_t un8Restored = REPORT_NOW_NO_MARKET;
    {
        DecoderLock oLock(hDecoder);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        // Catches a handle that can be locked but has no decoder name, before the decoder's slot
        // is read.
        if (DECODER_pacName(hDecoder) == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_OBJECT;
        }
        if (DECODER_hReportNow(hDecoder) != nullptr)
        {
            return KRA_RETURN_CODE_ALREADY_EXISTS;
        }
        if (!bModuleOffers(hDecoder))
        {
            return KRA_RETURN_CODE_NOT_SUPPORTED;
        }
        auto* ps = static_cast<REPORT_NOW_STRUCT*>(
            KRAO_hCreate(REPORT_NOW_OBJECT_NAME, sizeof(REPORT_NOW_STRUCT), hDecoder, 0));
        if (ps == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        ps->hDecoder = hDecoder;
        ps->hMarket = nullptr;
        ps->un8Market = REPORT_NOW_NO_MARKET;
        ps->tnCallback = tnCallback;
        ps->pvArgument = pvArgument;
        ps->n32OnAirChannel = REPORT_NOW_NO_CHANNEL;
        ps->n32PlayingChannel = REPORT_NOW_NO_CHANNEL;
        // Registration comes last in this chain. If any part fails the decoder does not hold the
        // object, so freeing it is all the undoing needed.
        if (TAG_eGet(REPORT_NOW_TAG, DECODER_hConfigTag(hDecoder), &ps->hTag, nullptr, TRUE) !=
                KRA_RETURN_CODE_SUCCESS ||
            ps->hTag == nullptr || DECODER_bSetReportNow(hDecoder, ps) != TRUE)
        {
            vFree(ps);
            return KRA_RETURN_CODE_ERROR;
        }
        vRestoreMarket(ps);
        un8Restored = ps->un8Market;
    }
    // Posted as SEND and not as MARKET: the restored market is already held, so bChooseMarket
    // would see no change and return without telling the module.
    if (un8Restored != REPORT_NOW_NO_MARKET && !bPost(hDecoder, REPORT_NOW_REQUEST_SEND, un8Restored))
    {
        // The object is registered by now, so undoing the start means clearing the slot as well as
        // freeing.
        REPORT_NOW_vStop(hDecoder);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

void REPORT_NOW_vStop(DECODER_OBJECT hDecoder)
{
    DecoderLock oLock(hDecoder);
    REPORT_NOW_STRUCT* ps = oLock.bHeld() ? psOf(DECODER_hReportNow(hDecoder)) : nullptr;
    // The object is freed only once the decoder has let go of it; if the slot cannot be cleared,
    // the object stays alive because the decoder still refers to it.
    if (ps != nullptr && DECODER_bSetReportNow(hDecoder, nullptr) == TRUE)
    {
        vFree(ps);
    }
}

// Success means only that the request was queued. The request carries the market's number, not the
// handle, so the service later makes its own identifier and the caller's stays the caller's.
KRA_RETURN_CODE_ENUM REPORT_NOW_eSetMarket(DECODER_OBJECT hDecoder, CID_OBJECT hMarket)
{
    uint8_t un8Market = REPORT_NOW_NO_MARKET;
    if (hMarket != nullptr)
    {
        MARKET_SEARCH_STRUCT sSearch = {hMarket, false};
        if (REPORT_bIterateMarkets(bMatchMarket, &sSearch) != TRUE || !sSearch.bFound)
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        un8Market = un8MarketNumber(hMarket);
    }
    if (!bStarted(hDecoder))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    return bPost(hDecoder, REPORT_NOW_REQUEST_MARKET, un8Market) ? KRA_RETURN_CODE_SUCCESS
                                                                 : KRA_RETURN_CODE_INVALID_INPUT;
}

CID_OBJECT REPORT_NOW_hMarketCID(DECODER_OBJECT hDecoder)
{
    DecoderLock oLock(hDecoder);
    const REPORT_NOW_STRUCT* ps = oLock.bHeld() ? psOf(DECODER_hReportNow(hDecoder)) : nullptr;
    // Duplicated while the lock is held, since a later change of market releases the service's own
    // identifier.
    return ps != nullptr && ps->hMarket != nullptr ? CID_hDuplicate(ps->hMarket) : nullptr;
}

// Whether the channel really has the report on air is not checked here but when the request runs,
// against the state of that moment.
KRA_RETURN_CODE_ENUM REPORT_NOW_ePlay(DECODER_OBJECT hDecoder, int32_t n32ChannelId)
{
    if (n32ChannelId == REPORT_NOW_NO_CHANNEL)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (!bStarted(hDecoder))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // Going through uint32_t avoids sign extension in a wider word: -2 travels as 0xFFFFFFFE, and
    // the handler's reverse casts give -2 again.
    return bPost(hDecoder, REPORT_NOW_REQUEST_PLAY,
                 static_cast<uintptr_t>(static_cast<uint32_t>(n32ChannelId)))
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM REPORT_NOW_eAbort(DECODER_OBJECT hDecoder)
{
    if (!bStarted(hDecoder))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // The value word is unused; the handler leaves whichever channel is playing when the request
    // runs.
    return bPost(hDecoder, REPORT_NOW_REQUEST_ABORT, 0) ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

int32_t REPORT_NOW_n32PlayingChannel(DECODER_OBJECT hDecoder)
{
    DecoderLock oLock(hDecoder);
    const REPORT_NOW_STRUCT* ps = oLock.bHeld() ? psOf(DECODER_hReportNow(hDecoder)) : nullptr;
    return ps != nullptr ? ps->n32PlayingChannel : REPORT_NOW_NO_CHANNEL;
}

BOOLEAN REPORT_NOW_bHandleRequest(DECODER_OBJECT hDecoder, KRA_OBJECT hReportNow, const void* pvRequest)
{
    REPORT_NOW_STRUCT* ps = psOf(hReportNow);
    if (ps == nullptr || pvRequest == nullptr)
    {
        return FALSE;
    }
    DECODER_REPORTS_PAYLOAD sRequest;
    // Copied into a typed local because the payload arrives as an untyped pointer; it must hold
    // the full two words that bPost wrote.
    std::memcpy(&sRequest, pvRequest, sizeof(sRequest));
    const uintptr_t tValue = sRequest.atWords[1];
    switch (sRequest.atWords[0])
    {
    case REPORT_NOW_REQUEST_SEND:
        return bSendMarket(hDecoder, static_cast<uint8_t>(tValue));
    case REPORT_NOW_REQUEST_MARKET:
        return bChooseMarket(hDecoder, ps, static_cast<uint8_t>(tValue));
    case REPORT_NOW_REQUEST_PLAY:
    {
        const auto n32Channel = static_cast<int32_t>(static_cast<uint32_t>(tValue));
        // With channel 23 on air, a request for 23 is sent to the module and one for 24 returns
        // FALSE, as does a request that arrives after the report has ended.
        return n32Channel != REPORT_NOW_NO_CHANNEL && n32Channel == ps->n32OnAirChannel
                   ? DECODER_bServiceSelect(hDecoder, RADIO_SELECT_REPORT_PLAY,
                                            static_cast<uint16_t>(n32Channel))
                   : FALSE;
    }
    case REPORT_NOW_REQUEST_ABORT:
        return ps->n32PlayingChannel != REPORT_NOW_NO_CHANNEL
                   ? DECODER_bServiceSelect(hDecoder, RADIO_SELECT_REPORT_ABORT,
                                            static_cast<uint16_t>(ps->n32PlayingChannel))
                   : FALSE;
    default:
        return FALSE;
    }
}

BOOLEAN REPORT_NOW_bReportIndication(DECODER_OBJECT hDecoder, int32_t n32ChannelId, BOOLEAN bOnAir,
                                     uint8_t un8Market)
{
    REPORT_NOW_STRUCT* ps = psOf(DECODER_hReportNow(hDecoder));
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (bOnAir == TRUE)
    {
        // An on-air report counts only for the chosen market. The end of a report skips this test,
        // so it clears the channel and is passed on whatever its market number.
        if (ps->hMarket == nullptr || ps->un8Market != un8Market)
        {
            return FALSE;
        }
        ps->n32OnAirChannel = n32ChannelId;
    }
    else
    {
        ps->n32OnAirChannel = REPORT_NOW_NO_CHANNEL;
    }
    // Called after the state is updated, and nothing in the object is read afterwards. The market
    // passed can be null when a report ends while none is chosen.
    ps->tnCallback(hDecoder, n32ChannelId, bOnAir, ps->hMarket, ps->pvArgument);
    return TRUE;
}

void REPORT_NOW_vPlayingChannel(KRA_OBJECT hReportNow, int32_t n32ChannelId, BOOLEAN* pbChanged,
                                BOOLEAN* pbPlaying)
{
    REPORT_NOW_STRUCT* ps = psOf(hReportNow);
    BOOLEAN bChanged = FALSE;
    // From -1, channel 23 gives changed and playing; 23 again gives playing only; then -1 gives
    // changed only. Without the service both results are FALSE, but they are still written.
    if (ps != nullptr && ps->n32PlayingChannel != n32ChannelId)
    {
        ps->n32PlayingChannel = n32ChannelId;
        bChanged = TRUE;
    }
    if (pbChanged != nullptr)
    {
        *pbChanged = bChanged;
    }
    if (pbPlaying != nullptr)
    {
        *pbPlaying = ps != nullptr && n32ChannelId != REPORT_NOW_NO_CHANNEL ? TRUE : FALSE;
    }
}

void REPORT_NOW_vDestroy(KRA_OBJECT hReportNow)
{
    REPORT_NOW_STRUCT* ps = psOf(hReportNow);
    if (ps != nullptr)
    {
        vFree(ps);
    }
}

namespace
{
// Takes the decoder as a general KRA_OBJECT, the form the seam's slot is filled with.
BOOLEAN bSeamIndication(KRA_OBJECT hDecoder, int32_t n32ChannelId, BOOLEAN bOnAir, uint8_t un8Market)
{
    return REPORT_NOW_bReportIndication(hDecoder, n32ChannelId, bOnAir, un8Market);
}
} // namespace

void REPORT_NOW_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    if (psSeams == nullptr)
    {
        return;
    }
    // Sets just these four slots and leaves the rest of the structure to whoever fills it.
    psSeams->vReportNowDestroy = REPORT_NOW_vDestroy;
    psSeams->vReportNowPlayingChannel = REPORT_NOW_vPlayingChannel;
    psSeams->bReportNowHandleRequest = REPORT_NOW_bHandleRequest;
    psSeams->bReportNowIndication = bSeamIndication;
}

// The entries are matched by position, so they must keep the slot order of
// REPORT_NOW_INTERFACE_STRUCT.
const REPORT_NOW_INTERFACE_STRUCT REPORT_NOW = {
    REPORT_NOW_eStart, REPORT_NOW_vStop,  REPORT_NOW_eSetMarket,        REPORT_NOW_hMarketCID,
    REPORT_NOW_ePlay,  REPORT_NOW_eAbort, REPORT_NOW_n32PlayingChannel,
};
