// Test double of the whole decoder-side radio glue (link/radio_decoder.cpp): include it in exactly
// one file of a test program, which then never links the real one. One RadioDouble at a time
// stands for the glue of every decoder: it logs each command wrapper's call with its decoder and
// arguments and answers what the test scripts (status 0 by default), keeps the broadcast-
// favourites "BFTableComplete" value in memory, and counts the indication events it was handed.
// Without a RadioDouble the calls answer as the real file does for a decoder without context.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_api.h"

namespace audio_fakes
{

class RadioDouble
{
  public:
    RadioDouble() { gpsCurrent = this; }
    ~RadioDouble() { gpsCurrent = nullptr; }
    RadioDouble(const RadioDouble&) = delete;
    RadioDouble& operator=(const RadioDouble&) = delete;

    static RadioDouble* ps() { return gpsCurrent; }

    // A service-id list sent: its kind (RADIO_LIST_*), mix number and the ids.
    struct List
    {
        uint32_t un32Kind;            // which wrapper sent it
        uint8_t un8Mix;               // the mix of a blend list
        std::vector<int16_t> an16Ids; // the service ids
    };
    static constexpr uint32_t RADIO_LIST_BUFFERED_FAVORITES = 1; // RADIO_bBufferedFavoritesListSet
    static constexpr uint32_t RADIO_LIST_BLEND = 2;              // RADIO_bBlendListSet
    static constexpr uint32_t RADIO_LIST_GAME_ALERT = 3;         // RADIO_bGameAlertListSet
    static constexpr uint32_t RADIO_LIST_LOCKS = 4;              // RADIO_bLockListSet
    static constexpr uint32_t RADIO_LIST_SKIPS = 5;              // RADIO_bSkipListSet

    BOOLEAN bAnswer = TRUE;                  // what the command wrappers answer
    BOOLEAN bContextAnswer = TRUE;           // what the decoder-context creation answers
    BOOLEAN bMonitorAnswer = TRUE;           // what the broadcast-favourites monitor switch answers
    BOOLEAN bCompleteSetAnswer = TRUE;       // what storing "BFTableComplete" answers
    BOOLEAN bComplete = FALSE;               // the stored "BFTableComplete"
    std::vector<BOOLEAN> abMonitor;          // every monitor switch, in order (also refused ones)
    std::vector<BOOLEAN> abCompleteSet;      // every "BFTableComplete" store, in order
    std::vector<int16_t> an16InfoRequests;   // RADIO_bChannelInfoRequest service ids
    std::vector<int16_t> an16Selects;        // RADIO_eChannelSelect service ids
    std::vector<List> asLists;               // the list wrappers, in order
    std::vector<BOOLEAN> abGameAlertMonitor; // RADIO_bGameAlertMonitor
    std::vector<uint32_t> aun32Events;       // RADIO_bDecoderEventHandler types
    KRA_OBJECT hLastDecoder = nullptr;       // the decoder of the last call
    // One audio control request.
    struct Audio
    {
        uint32_t un32DurationMs; // duration
        int32_t n32GainDb;       // gain
        uint32_t un32Mode;       // mode
        BOOLEAN bHold;           // hold flag
    };
    std::vector<Audio> asAudio;          // RADIO_eAudioControl, in order
    std::vector<uint8_t> aun8PlayPoints; // RADIO_bBufferedFavoritesPlayPointSet, in order
    // What RADIO_bSubscriptionStatus reports (bSubscriptionKnown FALSE: no context).
    BOOLEAN bSubscriptionKnown = TRUE;
    uint8_t un8SubscriptionStatus = 1; // the module's subscription state
    uint8_t un8ReasonCode = 0;         // its reason code
    uint32_t un32SuspendDate = 0;      // its suspend date (UTC seconds)
    // One channel select with its four override bytes.
    struct Select
    {
        int16_t n16ServiceId; // the service
        uint8_t aun8Bytes[4]; // restriction, lock, third override, blend flag
    };
    std::vector<Select> asSelects; // RADIO_eChannelSelect, in order
    // One tuning, scan, volume or monitor command: which wrapper, and its arguments.
    struct Command
    {
        uint32_t un32Kind; // RADIO_COMMAND_*
        int32_t n32First;  // select type, item, setting or level
        int32_t n32Second; // flag A, on/off or service id
        int32_t n32Third;  // flag B
    };
    static constexpr uint32_t RADIO_COMMAND_SCAN_SELECT = 1;  // RADIO_bScanSelect
    static constexpr uint32_t RADIO_COMMAND_SCAN_FLAGS = 2;   // RADIO_bScanFlagsSet
    static constexpr uint32_t RADIO_COMMAND_SCAN_SETTING = 3; // RADIO_bScanSettingSet
    static constexpr uint32_t RADIO_COMMAND_MONITOR = 4;      // RADIO_bMonitorItem
    static constexpr uint32_t RADIO_COMMAND_VOLUME = 5;       // RADIO_eVolumeSet
    std::vector<Command> asCommands;                          // those commands, in order
    BOOLEAN bCommandAnswer = TRUE;                            // what they answer
    // Playback commands: one play/pause or control request, and what they answer.
    struct Playback
    {
        uint8_t un8Kind;  // 0..3 a control of that kind; 0x80 | variant a play or pause
        int16_t n16Value; // the control's value
        uint8_t un8Flag;  // the control's flag
    };
    static constexpr uint8_t RADIO_PLAYBACK_COMMAND = 0x80;         // marks a play or pause in un8Kind
    std::vector<Playback> asPlayback;                               // every playback request, in order
    KRA_RETURN_CODE_ENUM ePlaybackAnswer = KRA_RETURN_CODE_SUCCESS; // their answer (0, 3 or 1)
    uint32_t un32PlaybackCount = 0;                                 // RADIO_un32PlaybackCount
    KRA_RETURN_CODE_ENUM ePlaybackIndexAnswer =
        KRA_RETURN_CODE_SUCCESS; // RADIO_vPlaybackIndexSet's when accepted

    // One select of a service's type (RADIO_bServiceSelect).
    struct ServiceSelect
    {
        uint8_t un8Type; // select type
        uint16_t un16Id; // the id it carries
    };
    std::vector<ServiceSelect> asServiceSelects;         // RADIO_bServiceSelect, in order
    std::vector<std::vector<uint16_t>> aan16MarketLists; // RADIO_bReportMarketsSet, in order
    std::vector<std::vector<uint32_t>> aan32TeamLists;   // RADIO_bGameAlertTeamsSet, in order
    BOOLEAN bSelectAnswer = TRUE;                        // what RADIO_bServiceSelect answers
    BOOLEAN bTeamsAnswer = TRUE;                         // what RADIO_bGameAlertTeamsSet answers

  private:
    inline static RadioDouble* gpsCurrent = nullptr; // the double in use
};

inline BOOLEAN bRadioList(DECODER_OBJECT hDecoder, uint32_t un32Kind, uint8_t un8Mix, const int16_t* pan16Ids,
                          uint32_t un32Count)
{
    RadioDouble* ps = RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    RadioDouble::List sList{un32Kind, un8Mix, {}};
    for (uint32_t i = 0; pan16Ids != nullptr && i < un32Count; ++i)
    {
        sList.an16Ids.push_back(pan16Ids[i]);
    }
    ps->asLists.push_back(sList);
    return ps->bAnswer;
}

} // namespace audio_fakes

// ---------------------------------------------------------------------------------------------
// The glue file's entry points
// ---------------------------------------------------------------------------------------------

BOOLEAN RADIO_bDecoderContextCreate(DECODER_OBJECT hDecoder, uint32_t /*un32DecoderFlags*/,
                                    STI_CONNECTION_OBJECT /*hControl*/, uint8_t /*un8SubscriptionStatus*/,
                                    uint8_t /*un8ReasonCode*/, uint32_t /*un32SuspendDate*/,
                                    KRA_OBJECT /*hModuleContext*/)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    return ps->bContextAnswer;
}

void RADIO_vDecoderContextDestroy(DECODER_OBJECT hDecoder)
{
    if (audio_fakes::RadioDouble::ps() != nullptr)
    {
        audio_fakes::RadioDouble::ps()->hLastDecoder = hDecoder;
    }
}

BOOLEAN RADIO_bDecoderEventHandler(DECODER_OBJECT hDecoder, uint32_t un32Type, void* /*pvPayload*/)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->aun32Events.push_back(un32Type);
    return TRUE;
}

BOOLEAN RADIO_eChannelSelect(DECODER_OBJECT hDecoder, int16_t n16ServiceId, uint8_t un8B, uint8_t un8C,
                             uint8_t un8D, uint8_t un8E)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->an16Selects.push_back(n16ServiceId);
    ps->asSelects.push_back({n16ServiceId, {un8B, un8C, un8D, un8E}});
    return ps->bAnswer;
}

BOOLEAN RADIO_bChannelInfoRequest(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr || n16ServiceId == AUDIO_ID_NONE)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->an16InfoRequests.push_back(n16ServiceId);
    return ps->bAnswer;
}

BOOLEAN RADIO_bBufferedFavoritesListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds,
                                        uint32_t un32Count)
{
    return audio_fakes::bRadioList(hDecoder, audio_fakes::RadioDouble::RADIO_LIST_BUFFERED_FAVORITES, 0,
                                   pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bLockListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return audio_fakes::bRadioList(hDecoder, audio_fakes::RadioDouble::RADIO_LIST_LOCKS, 0, pan16ServiceIds,
                                   un32Count);
}

BOOLEAN RADIO_bSkipListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return audio_fakes::bRadioList(hDecoder, audio_fakes::RadioDouble::RADIO_LIST_SKIPS, 0, pan16ServiceIds,
                                   un32Count);
}

BOOLEAN RADIO_bBlendListSet(DECODER_OBJECT hDecoder, uint8_t un8Mix, const int16_t* pan16ServiceIds,
                            uint32_t un32Count)
{
    return audio_fakes::bRadioList(hDecoder, audio_fakes::RadioDouble::RADIO_LIST_BLEND, un8Mix,
                                   pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bGameAlertListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return audio_fakes::bRadioList(hDecoder, audio_fakes::RadioDouble::RADIO_LIST_GAME_ALERT, 0,
                                   pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bGameAlertMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->abGameAlertMonitor.push_back(bOn);
    return ps->bAnswer;
}

KRA_RETURN_CODE_ENUM RADIO_vPlaybackIndexSet(DECODER_OBJECT hDecoder, uint8_t /*un8Index*/)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ps->hLastDecoder = hDecoder;
    return ps->bAnswer == TRUE ? ps->ePlaybackIndexAnswer : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM RADIO_eAudioControl(DECODER_OBJECT hDecoder, uint32_t un32DurationMs, int32_t n32GainDb,
                                         uint32_t un32Mode, BOOLEAN bHold)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ps->hLastDecoder = hDecoder;
    ps->asAudio.push_back({un32DurationMs, n32GainDb, un32Mode, bHold});
    return ps->bAnswer == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

BOOLEAN RADIO_eBroadcastFavoritesMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->abMonitor.push_back(bOn);
    return ps->bMonitorAnswer;
}

BOOLEAN RADIO_bBroadcastFavoritesTableCompleteSet(DECODER_OBJECT hDecoder, BOOLEAN bComplete)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->abCompleteSet.push_back(bComplete);
    if (ps->bCompleteSetAnswer == TRUE)
    {
        ps->bComplete = bComplete;
    }
    return ps->bCompleteSetAnswer;
}

BOOLEAN RADIO_bBroadcastFavoritesTableComplete(DECODER_OBJECT /*hDecoder*/)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    return ps != nullptr ? ps->bComplete : FALSE;
}

uint8_t RADIO_un8TunerCount(DECODER_OBJECT /*hDecoder*/)
{
    return audio_fakes::RadioDouble::ps() != nullptr ? 1 : 0;
}

int32_t RADIO_n32TunerAttribute(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Tuner*/, uint32_t /*un32Attribute*/)
{
    return 4;
}

char RADIO_cTypeLetter(uint8_t /*un8Type*/)
{
    return ' ';
}

BOOLEAN RADIO_bSubscriptionStatus(DECODER_OBJECT hDecoder, uint8_t* pun8Status, uint8_t* pun8Reason,
                                  uint32_t* pun32SuspendDate)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr || ps->bSubscriptionKnown != TRUE || pun8Status == nullptr || pun8Reason == nullptr ||
        pun32SuspendDate == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    *pun8Status = ps->un8SubscriptionStatus;
    *pun8Reason = ps->un8ReasonCode;
    *pun32SuspendDate = ps->un32SuspendDate;
    return TRUE;
}

BOOLEAN RADIO_bBufferedFavoritesPlayPointSet(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->aun8PlayPoints.push_back(un8PlayPoint);
    return ps->bAnswer;
}

BOOLEAN RADIO_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->asServiceSelects.push_back({un8SelectType, un16Id});
    return ps->bSelectAnswer;
}

BOOLEAN RADIO_bReportMarketsSet(DECODER_OBJECT hDecoder, const uint16_t* pun16Markets, uint8_t un8Count)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr || (un8Count != 0 && pun16Markets == nullptr))
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->aan16MarketLists.emplace_back(pun16Markets, pun16Markets + un8Count);
    return ps->bAnswer;
}

BOOLEAN RADIO_bGameAlertTeamsSet(DECODER_OBJECT hDecoder, const uint32_t* pun32Teams, uint32_t un32Count)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr || (un32Count != 0 && pun32Teams == nullptr))
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->aan32TeamLists.emplace_back(pun32Teams, pun32Teams + un32Count);
    return ps->bTeamsAnswer;
}

namespace audio_fakes
{
inline BOOLEAN bRadioCommand(DECODER_OBJECT hDecoder, uint32_t un32Kind, int32_t n32First, int32_t n32Second,
                             int32_t n32Third)
{
    RadioDouble* ps = RadioDouble::ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hLastDecoder = hDecoder;
    ps->asCommands.push_back({un32Kind, n32First, n32Second, n32Third});
    return ps->bCommandAnswer;
}
} // namespace audio_fakes

BOOLEAN RADIO_bScanSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType)
{
    return audio_fakes::bRadioCommand(hDecoder, audio_fakes::RadioDouble::RADIO_COMMAND_SCAN_SELECT,
                                      un8SelectType, 0, 0);
}

BOOLEAN RADIO_bScanFlagsSet(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint8_t un8FlagA,
                            uint16_t un16FlagB)
{
    return audio_fakes::bRadioCommand(hDecoder, audio_fakes::RadioDouble::RADIO_COMMAND_SCAN_FLAGS,
                                      un8SelectType, un8FlagA, un16FlagB);
}

BOOLEAN RADIO_bScanSettingSet(DECODER_OBJECT hDecoder, uint8_t un8Setting)
{
    return audio_fakes::bRadioCommand(hDecoder, audio_fakes::RadioDouble::RADIO_COMMAND_SCAN_SETTING,
                                      un8Setting, 0, 0);
}

BOOLEAN RADIO_bMonitorItem(DECODER_OBJECT hDecoder, uint8_t un8Item, BOOLEAN bOn)
{
    return audio_fakes::bRadioCommand(hDecoder, audio_fakes::RadioDouble::RADIO_COMMAND_MONITOR, un8Item, bOn,
                                      0);
}

KRA_RETURN_CODE_ENUM RADIO_eVolumeSet(DECODER_OBJECT hDecoder, int32_t n32LevelDb)
{
    return audio_fakes::bRadioCommand(hDecoder, audio_fakes::RadioDouble::RADIO_COMMAND_VOLUME, n32LevelDb, 0,
                                      0) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Playback commands and count.
KRA_RETURN_CODE_ENUM RADIO_ePlaybackCommand(DECODER_OBJECT hDecoder, uint8_t un8Variant)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    ps->hLastDecoder = hDecoder;
    ps->asPlayback.push_back(
        {static_cast<uint8_t>(audio_fakes::RadioDouble::RADIO_PLAYBACK_COMMAND | un8Variant), 0, 0});
    return ps->ePlaybackAnswer;
}

KRA_RETURN_CODE_ENUM RADIO_ePlaybackControl(DECODER_OBJECT hDecoder, uint8_t un8Kind, int16_t n16Value,
                                            uint8_t un8Flag)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    ps->hLastDecoder = hDecoder;
    ps->asPlayback.push_back({un8Kind, n16Value, un8Flag});
    return ps->ePlaybackAnswer;
}

uint32_t RADIO_un32PlaybackCount(DECODER_OBJECT /*hDecoder*/)
{
    audio_fakes::RadioDouble* ps = audio_fakes::RadioDouble::ps();
    return ps != nullptr ? ps->un32PlaybackCount : 0;
}
