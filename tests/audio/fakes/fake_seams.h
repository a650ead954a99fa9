// Test double of the services above the audio line-up: a seam record whose every slot records its
// call and answers what the test scripted. Constructing it registers the record; destroying it
// clears the registration, so one test's fakes never reach the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_seams.h"

namespace audio_fakes
{

// One recorded call: the slot's name and its integer arguments.
struct SEAM_CALL
{
    std::string sSlot;              // e.g. "vGameAlertSetCurrentEvent"
    std::vector<intptr_t> atValues; // its arguments, handles as integers
    bool operator==(const SEAM_CALL&) const = default;
};

class SeamRecorder
{
  public:
    SeamRecorder()
    {
        s_psActive = this;
        m_sSeams.hCmeCreate = [](KRA_OBJECT hDecoder)
        {
            vRecord("hCmeCreate", {reinterpret_cast<intptr_t>(hDecoder)});
            return s_psActive->m_hMonitor;
        };
        m_sSeams.vCmeDestroy = [](KRA_OBJECT hMonitor)
        { vRecord("vCmeDestroy", {reinterpret_cast<intptr_t>(hMonitor)}); };
        m_sSeams.vCmeProcess = [](KRA_OBJECT hMonitor, BOOLEAN bRunning) {
            vRecord("vCmeProcess", {reinterpret_cast<intptr_t>(hMonitor), bRunning});
        };
        m_sSeams.eCmeDisable = [](KRA_OBJECT hDecoder)
        {
            vRecord("eCmeDisable", {reinterpret_cast<intptr_t>(hDecoder)});
            return s_psActive->m_eCmeResult;
        };
        m_sSeams.eCmeEnable = [](KRA_OBJECT hDecoder)
        {
            vRecord("eCmeEnable", {reinterpret_cast<intptr_t>(hDecoder)});
            return s_psActive->m_eCmeResult;
        };
        m_sSeams.bLeagueSetDecoder = [](KRA_OBJECT hDecoder)
        {
            vRecord("bLeagueSetDecoder", {reinterpret_cast<intptr_t>(hDecoder)});
            return s_psActive->m_bLeagueResult;
        };
        m_sSeams.vGameAlertSetCurrentEvent = [](KRA_OBJECT hDecoder, int32_t n32EventId) {
            vRecord("vGameAlertSetCurrentEvent", {reinterpret_cast<intptr_t>(hDecoder), n32EventId});
        };
        m_sSeams.vReportNowPlayingChannel =
            [](KRA_OBJECT hReportNow, int32_t n32ChannelId, BOOLEAN* pbChanged, BOOLEAN* pbPlaying)
        {
            vRecord("vReportNowPlayingChannel", {reinterpret_cast<intptr_t>(hReportNow), n32ChannelId});
            if (pbChanged != nullptr)
            {
                *pbChanged = FALSE;
            }
            if (pbPlaying != nullptr)
            {
                *pbPlaying = FALSE;
            }
        };
        m_sSeams.vMarketListReset = []() { vRecord("vMarketListReset", {}); };
        m_sSeams.vGuideDecoderEvent = [](KRA_OBJECT hDecoder, const void* pvPayload)
        {
            vRecord("vGuideDecoderEvent",
                    {reinterpret_cast<intptr_t>(hDecoder), reinterpret_cast<intptr_t>(pvPayload)});
        };
        m_sSeams.vArtDecoderEvent = [](KRA_OBJECT hDecoder, const void* pvPayload)
        {
            vRecord("vArtDecoderEvent",
                    {reinterpret_cast<intptr_t>(hDecoder), reinterpret_cast<intptr_t>(pvPayload)});
        };
        m_sSeams.hArtChannelArt = [](KRA_OBJECT hArtService, int16_t n16ServiceId, uint32_t* pun32UpdateCount)
        {
            vRecord("hArtChannelArt", {reinterpret_cast<intptr_t>(hArtService), n16ServiceId});
            if (pun32UpdateCount != nullptr)
            {
                *pun32UpdateCount = 0;
            }
            return s_psActive->m_hArt;
        };
        m_sSeams.hArtCategoryArt = [](KRA_OBJECT hArtService, int16_t n16CategoryId)
        {
            vRecord("hArtCategoryArt", {reinterpret_cast<intptr_t>(hArtService), n16CategoryId});
            return s_psActive->m_hArt;
        };
        AUDIO_vSeamsSet(&m_sSeams);
    }
    ~SeamRecorder()
    {
        AUDIO_vSeamsSet(nullptr);
        s_psActive = nullptr;
    }
    SeamRecorder(const SeamRecorder&) = delete;
    SeamRecorder& operator=(const SeamRecorder&) = delete;

    // The record, for a test that empties a slot to play an absent service.
    AUDIO_SEAMS_STRUCT& sSeams() { return m_sSeams; }
    // The calls so far, in order; taking them clears the log.
    std::vector<SEAM_CALL> asTakeCalls()
    {
        std::vector<SEAM_CALL> asCalls;
        asCalls.swap(m_asCalls);
        return asCalls;
    }

    // Scripted answers.
    KRA_OBJECT m_hMonitor = nullptr;                             // what hCmeCreate gives
    KRA_RETURN_CODE_ENUM m_eCmeResult = KRA_RETURN_CODE_SUCCESS; // what eCmeDisable / eCmeEnable give
    BOOLEAN m_bLeagueResult = TRUE;                              // what bLeagueSetDecoder gives
    KRA_OBJECT m_hArt = nullptr;                                 // what the art look-ups give

  private:
    static void vRecord(const char* pacSlot, std::vector<intptr_t> atValues)
    {
        if (s_psActive != nullptr)
        {
            s_psActive->m_asCalls.push_back({pacSlot, std::move(atValues)});
        }
    }

    static inline SeamRecorder* s_psActive = nullptr; // the registered recorder
    AUDIO_SEAMS_STRUCT m_sSeams = {};                 // the registered record
    std::vector<SEAM_CALL> m_asCalls;                 // calls in order
};

} // namespace audio_fakes
