// The radio glue's decoder side: each decoder's radio context, the module indications handed to
// the decoder's objects, and the command wrappers the decoder's services send through.
#include "audio/audio_api.h"

BOOLEAN RADIO_bDecoderContextCreate(DECODER_OBJECT /*hDecoder*/, uint32_t /*un32DecoderFlags*/,
                                    STI_CONNECTION_OBJECT /*hControl*/, uint8_t /*un8SubscriptionStatus*/,
                                    uint8_t /*un8ReasonCode*/, uint32_t /*un32SuspendDate*/,
                                    KRA_OBJECT /*hModuleContext*/)
{
    // Least behaviour until the decoder glue lands: no context can be made.
    return FALSE;
}

void RADIO_vDecoderContextDestroy(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder glue lands: no decoder has a context.
}

BOOLEAN RADIO_bDecoderEventHandler(DECODER_OBJECT /*hDecoder*/, uint32_t /*un32Type*/, void* /*pvPayload*/)
{
    // Least behaviour until the decoder glue lands: no event is the glue's.
    return FALSE;
}

BOOLEAN RADIO_eChannelSelect(DECODER_OBJECT /*hDecoder*/, int16_t /*n16ServiceId*/, uint8_t /*un8B*/,
                             uint8_t /*un8C*/, uint8_t /*un8D*/, uint8_t /*un8E*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bChannelInfoRequest(DECODER_OBJECT /*hDecoder*/, int16_t /*n16ServiceId*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bBufferedFavoritesListSet(DECODER_OBJECT /*hDecoder*/, const int16_t* /*pan16ServiceIds*/,
                                        uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bLockListSet(DECODER_OBJECT /*hDecoder*/, const int16_t* /*pan16ServiceIds*/,
                           uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bSkipListSet(DECODER_OBJECT /*hDecoder*/, const int16_t* /*pan16ServiceIds*/,
                           uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bBlendListSet(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Mix*/,
                            const int16_t* /*pan16ServiceIds*/, uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bGameAlertListSet(DECODER_OBJECT /*hDecoder*/, const int16_t* /*pan16ServiceIds*/,
                                uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bGameAlertMonitor(DECODER_OBJECT /*hDecoder*/, BOOLEAN /*bOn*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

KRA_RETURN_CODE_ENUM RADIO_vPlaybackIndexSet(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Index*/)
{
    // Least behaviour until the decoder glue lands: no decoder has a context.
    return KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM RADIO_eAudioControl(DECODER_OBJECT /*hDecoder*/, uint32_t /*un32DurationMs*/,
                                         int32_t /*n32GainDb*/, uint32_t /*un32Mode*/, BOOLEAN /*bHold*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return KRA_RETURN_CODE_ERROR;
}

BOOLEAN RADIO_eBroadcastFavoritesMonitor(DECODER_OBJECT /*hDecoder*/, BOOLEAN /*bOn*/)
{
    // Least behaviour until the decoder glue lands: nothing is switched.
    return FALSE;
}

BOOLEAN RADIO_bBroadcastFavoritesTableCompleteSet(DECODER_OBJECT /*hDecoder*/, BOOLEAN /*bComplete*/)
{
    // Least behaviour until the decoder glue lands: nothing is stored.
    return FALSE;
}

BOOLEAN RADIO_bBroadcastFavoritesTableComplete(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder glue lands: the table is never complete.
    return FALSE;
}

uint8_t RADIO_un8TunerCount(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder glue lands: no decoder has a context.
    return 0;
}

int32_t RADIO_n32TunerAttribute(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Tuner*/, uint32_t /*un32Attribute*/)
{
    // Least behaviour until the decoder glue lands: an unknown tuner's attribute.
    return 4;
}

char RADIO_cTypeLetter(uint8_t /*un8Type*/)
{
    // Least behaviour until the decoder glue lands: no type has a letter.
    return ' ';
}

BOOLEAN RADIO_bSubscriptionStatus(DECODER_OBJECT /*hDecoder*/, uint8_t* /*pun8Status*/,
                                  uint8_t* /*pun8Reason*/, uint32_t* /*pun32SuspendDate*/)
{
    // Least behaviour until the decoder glue lands: no decoder has a context.
    return FALSE;
}

BOOLEAN RADIO_bBufferedFavoritesPlayPointSet(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8PlayPoint*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

// ---- the game alert's and the traffic-and-weather-now service's commands ----

BOOLEAN RADIO_bServiceSelect(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8SelectType*/, uint16_t /*un16Id*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bReportMarketsSet(DECODER_OBJECT /*hDecoder*/, const uint16_t* /*pun16Markets*/,
                                uint8_t /*un8Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bGameAlertTeamsSet(DECODER_OBJECT /*hDecoder*/, const uint32_t* /*pun32Teams*/,
                                 uint32_t /*un32Count*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Commands of the decoder's tuning, scan, volume and signal monitors
// ---------------------------------------------------------------------------------------------

BOOLEAN RADIO_bScanSelect(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8SelectType*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bScanFlagsSet(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8SelectType*/, uint8_t /*un8FlagA*/,
                            uint16_t /*un16FlagB*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bScanSettingSet(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Setting*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

BOOLEAN RADIO_bMonitorItem(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Item*/, BOOLEAN /*bOn*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return FALSE;
}

KRA_RETURN_CODE_ENUM RADIO_eVolumeSet(DECODER_OBJECT /*hDecoder*/, int32_t /*n32LevelDb*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent.
    return KRA_RETURN_CODE_ERROR;
}

// --- Playback commands and count (the playback's) ---------------------------------------

KRA_RETURN_CODE_ENUM RADIO_ePlaybackCommand(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Variant*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent, which is a failure.
    return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
}

KRA_RETURN_CODE_ENUM RADIO_ePlaybackControl(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Kind*/,
                                            int16_t /*n16Value*/, uint8_t /*un8Flag*/)
{
    // Least behaviour until the decoder glue lands: nothing is sent, which is a failure.
    return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
}

uint32_t RADIO_un32PlaybackCount(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder glue lands: no decoder has a context.
    return 0;
}
