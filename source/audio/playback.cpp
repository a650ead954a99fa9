// Playback of a decoder: the module's playback state as the radio glue reports it, the
// application's playback commands as decoder events, the song cache and the song lists that
// follow it. Everything runs under the decoder's lock (the playback is the decoder's child).
#include "audio/playback.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/songlist.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "osal/osal_ll.h"

namespace
{

constexpr uint32_t PLAYBACK_MAGIC = 0x504c4159; // "PLAY"
// The radio glue's answer to an index it cannot take, and the command variants of play/pause.
constexpr KRA_RETURN_CODE_ENUM PLAYBACK_GLUE_INDEX_REFUSED = static_cast<KRA_RETURN_CODE_ENUM>(4);
constexpr uint8_t PLAYBACK_VARIANT_PLAY = 2;
constexpr uint8_t PLAYBACK_VARIANT_PAUSE = 3;

typedef struct
{
    uint32_t un32Magic;         // PLAYBACK_MAGIC while the playback lives
    DECODER_OBJECT hDecoder;    // owner
    SCACHE_OBJECT hSongCache;   // the song cache
    OSAL_LL_OBJECT hSongLists;  // "PLAYBACK:SLLL": the attached song lists
    uint32_t un32CommandResult; // code of the last refused command (slot 11)
    uint8_t un8Paused;          // 1 while paused
    int32_t n32Position;        // never below the start offset
    int32_t n32AboveStart;      // position minus start offset
    int32_t n32StartOffset;     // minus the status's offset word
    uint8_t un8PlaybackIndex;   // the index the radio glue accepted
    uint8_t un8StatusA;         // status byte A
    uint8_t un8StatusB;         // status byte B
    int32_t n32Offset;          // offset word
    int32_t n32StatusX;         // status word X (-1 until reported)
    int32_t n32StatusY;         // status word Y (-1 until reported)
    int16_t n16ValueP;          // value P
    int16_t n16ValueQ;          // value Q
    uint32_t un32Changes;       // PLAYBACK_EVENT_* since slot 10 last read them
} PLAYBACK_STRUCT;

PLAYBACK_STRUCT* psPlayback(PLAYBACK_OBJECT hPlayback)
{
    if (hPlayback == nullptr || KRAO_bValid(hPlayback) != TRUE)
    {
        return nullptr;
    }
    PLAYBACK_STRUCT* ps = static_cast<PLAYBACK_STRUCT*>(hPlayback);
    return ps->un32Magic == PLAYBACK_MAGIC ? ps : nullptr;
}

// Holds the playback's lock (the decoder's) for one scope.
class PlaybackLock
{
  public:
    explicit PlaybackLock(PLAYBACK_OBJECT hPlayback) : m_ps(psPlayback(hPlayback))
    {
        if (m_ps != nullptr && KRAO_bLock(hPlayback, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            m_ps = nullptr;
        }
    }
    ~PlaybackLock()
    {
        if (m_ps != nullptr)
        {
            KRAO_vUnlock(m_ps);
        }
    }
    PlaybackLock(const PlaybackLock&) = delete;
    PlaybackLock& operator=(const PlaybackLock&) = delete;
    PLAYBACK_STRUCT* ps() const { return m_ps; }

  private:
    PLAYBACK_STRUCT* m_ps; // the locked playback, null when none
};

// Every change is also the decoder's playback bit.
void vChanged(PLAYBACK_STRUCT* ps, uint32_t un32Bits)
{
    if (un32Bits != 0)
    {
        ps->un32Changes |= un32Bits;
        DECODER_vRaiseNotification(ps->hDecoder, DECODER_EVENT_PLAYBACK);
    }
}

template <typename T> bool bStore(T* pField, T tValue)
{
    if (*pField == tValue)
    {
        return false;
    }
    *pField = tValue;
    return true;
}

void vPlaceAboveStart(PLAYBACK_STRUCT* ps)
{
    if (ps->n32Position < ps->n32StartOffset)
    {
        ps->n32Position = ps->n32StartOffset;
        ps->n32AboveStart = 0;
    }
    else
    {
        ps->n32AboveStart = ps->n32Position - ps->n32StartOffset;
    }
}

KRA_RETURN_CODE_ENUM ePost(PLAYBACK_OBJECT hPlayback, uint32_t un32Type, const void* pvPayload, size_t tSize)
{
    PLAYBACK_STRUCT* ps = psPlayback(hPlayback);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(ps->hDecoder, un32Type, 0, &pvArea);
    if (psEvent == nullptr || pvArea == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (tSize > 0)
    {
        memcpy(pvArea, pvPayload, tSize);
    }
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM eControl(PLAYBACK_OBJECT hPlayback, uint32_t un32Type, int32_t n32Value, uint8_t un8Flag)
{
    const PLAYBACK_CONTROL_PAYLOAD sPayload = {n32Value, un8Flag};
    return ePost(hPlayback, un32Type, &sPayload, sizeof(sPayload));
}

KRA_RETURN_CODE_ENUM eSongStep(PLAYBACK_OBJECT hPlayback, int16_t n16Value, uint8_t un8Flag)
{
    const PLAYBACK_SONG_PAYLOAD sPayload = {static_cast<uint16_t>(n16Value), un8Flag};
    return ePost(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_FIRST + 3, &sPayload, sizeof(sPayload));
}

// A getter of one field under the lock: 10 without an out or the lock.
template <typename T, typename F> KRA_RETURN_CODE_ENUM eGet(PLAYBACK_OBJECT hPlayback, T* pOut, F fnRead)
{
    PlaybackLock oLock(hPlayback);
    if (pOut == nullptr || oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *pOut = fnRead(oLock.ps());
    return KRA_RETURN_CODE_SUCCESS;
}

// The status words answer 12 until the module reported them.
KRA_RETURN_CODE_ENUM eGetWord(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out, int32_t PLAYBACK_STRUCT::*pField)
{
    PlaybackLock oLock(hPlayback);
    if (pn32Out == nullptr || oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (oLock.ps()->*pField == PLAYBACK_WORD_UNSET)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    *pn32Out = oLock.ps()->*pField;
    return KRA_RETURN_CODE_SUCCESS;
}

// Table slots.
KRA_RETURN_CODE_ENUM ePause(PLAYBACK_OBJECT hPlayback)
{
    return ePost(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_FIRST + 1, nullptr, 0);
}
KRA_RETURN_CODE_ENUM ePlay(PLAYBACK_OBJECT hPlayback)
{
    return ePost(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_FIRST, nullptr, 0);
}
KRA_RETURN_CODE_ENUM eSeekTime(PLAYBACK_OBJECT hPlayback, int32_t n32Value, uint8_t un8Flag)
{
    return eControl(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_FIRST + 2, n32Value, un8Flag);
}
KRA_RETURN_CODE_ENUM eSeekSong(PLAYBACK_OBJECT hPlayback, int16_t n16Value, uint8_t un8Flag)
{
    return eSongStep(hPlayback, n16Value, un8Flag);
}
KRA_RETURN_CODE_ENUM eJumpToSong(PLAYBACK_OBJECT hPlayback, SONGLIST_OBJECT hList, int16_t n16Index,
                                 uint8_t un8Flag)
{
    int32_t n32Offset = 0;
    {
        PlaybackLock oLock(hPlayback);
        if (oLock.ps() == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        SONG_OBJECT hSong = SONGLIST_hSong(hList, n16Index);
        if (hSong == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        SCACHE_OBJECT hCache = oLock.ps()->hSongCache;
        n32Offset = SONG_n16Index(hSong) - SCACHE_n16CurrentIndex(hCache);
        if (n32Offset == 0)
        {
            n32Offset = 1;
        }
        else if (SCACHE_hCurrentSong(hCache) == SCACHE_hLiveSong(hCache))
        {
            ++n32Offset;
        }
    }
    return eSongStep(hPlayback, static_cast<int16_t>(n32Offset), un8Flag);
}
KRA_RETURN_CODE_ENUM eStatusB(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out)
{
    return eGet(hPlayback, pun8Out, [](PLAYBACK_STRUCT* ps) { return ps->un8StatusB; });
}
KRA_RETURN_CODE_ENUM eStatusA(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out)
{
    return eGet(hPlayback, pun8Out, [](PLAYBACK_STRUCT* ps) { return ps->un8StatusA; });
}
KRA_RETURN_CODE_ENUM eOffset(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out)
{
    return eGet(hPlayback, pn32Out, [](PLAYBACK_STRUCT* ps) { return ps->n32Offset; });
}
KRA_RETURN_CODE_ENUM eStatusX(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out)
{
    return eGetWord(hPlayback, pn32Out, &PLAYBACK_STRUCT::n32StatusX);
}
KRA_RETURN_CODE_ENUM eIsPaused(PLAYBACK_OBJECT hPlayback, BOOLEAN* pbOut)
{
    return eGet(hPlayback, pbOut, [](PLAYBACK_STRUCT* ps) { return ps->un8Paused != 0 ? TRUE : FALSE; });
}
uint32_t un32EventMask(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() == nullptr)
    {
        return 0;
    }
    const uint32_t un32Changes = oLock.ps()->un32Changes;
    oLock.ps()->un32Changes = 0;
    return un32Changes;
}
KRA_RETURN_CODE_ENUM eCommandResult(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    const uint32_t un32Result = oLock.ps()->un32CommandResult;
    if (un32Result != static_cast<uint32_t>(PLAYBACK_RESULT_REFUSED))
    {
        oLock.ps()->un32CommandResult = 0;
    }
    return static_cast<KRA_RETURN_CODE_ENUM>(un32Result);
}
KRA_RETURN_CODE_ENUM ePlaybackIndex(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out)
{
    PlaybackLock oLock(hPlayback);
    if (pun8Out == nullptr || oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pun8Out = oLock.ps()->un8PlaybackIndex;
    return KRA_RETURN_CODE_SUCCESS;
}
KRA_RETURN_CODE_ENUM eSetPlaybackIndex(PLAYBACK_OBJECT hPlayback, uint8_t un8Index)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const KRA_RETURN_CODE_ENUM eGlue = RADIO_vPlaybackIndexSet(oLock.ps()->hDecoder, un8Index);
    if (eGlue == KRA_RETURN_CODE_SUCCESS)
    {
        oLock.ps()->un8PlaybackIndex = un8Index;
        return KRA_RETURN_CODE_SUCCESS;
    }
    return eGlue == PLAYBACK_GLUE_INDEX_REFUSED ? PLAYBACK_RESULT_REFUSED : KRA_RETURN_CODE_ERROR;
}
KRA_RETURN_CODE_ENUM ePosition(PLAYBACK_OBJECT hPlayback, uint32_t* pun32Position, uint32_t* pun32AboveStart,
                               int32_t* pn32StartOffset)
{
    PlaybackLock oLock(hPlayback);
    if ((pun32Position == nullptr && pun32AboveStart == nullptr && pn32StartOffset == nullptr) ||
        oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (pun32Position != nullptr)
    {
        *pun32Position = static_cast<uint32_t>(oLock.ps()->n32Position);
    }
    if (pun32AboveStart != nullptr)
    {
        *pun32AboveStart = static_cast<uint32_t>(oLock.ps()->n32AboveStart);
    }
    if (pn32StartOffset != nullptr)
    {
        *pn32StartOffset = oLock.ps()->n32StartOffset;
    }
    return KRA_RETURN_CODE_SUCCESS;
}
uint32_t un32GlueValue(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    return oLock.ps() != nullptr ? RADIO_un32PlaybackCount(oLock.ps()->hDecoder) : 0;
}
KRA_RETURN_CODE_ENUM eStatusY(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out)
{
    return eGetWord(hPlayback, pn32Out, &PLAYBACK_STRUCT::n32StatusY);
}
KRA_RETURN_CODE_ENUM eValueP(PLAYBACK_OBJECT hPlayback, int16_t* pn16Out)
{
    return eGet(hPlayback, pn16Out, [](PLAYBACK_STRUCT* ps) { return ps->n16ValueP; });
}
KRA_RETURN_CODE_ENUM eValueQ(PLAYBACK_OBJECT hPlayback, int16_t* pn16Out)
{
    return eGet(hPlayback, pn16Out, [](PLAYBACK_STRUCT* ps) { return ps->n16ValueQ; });
}
KRA_RETURN_CODE_ENUM eCommand31(PLAYBACK_OBJECT hPlayback, uint8_t un8Value)
{
    return eControl(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_FIRST + 4, 0, un8Value);
}
KRA_RETURN_CODE_ENUM eCommand32(PLAYBACK_OBJECT hPlayback, uint8_t un8Value)
{
    return eControl(hPlayback, DECODER_EVENT_TYPE_PLAYBACK_LAST, 0, un8Value);
}

int16_t n16SameList(void* pvData, void* pvKey)
{
    return pvData == pvKey ? 0 : 1;
}

void vReleaseList(void* pvList)
{
    SONGLIST_vRelease(pvList);
}

// A play or pause through the radio glue; the module's refusal is kept for slot 11.
void vCommand(PLAYBACK_STRUCT* ps, uint8_t un8Variant)
{
    if (RADIO_ePlaybackCommand(ps->hDecoder, un8Variant) ==
        static_cast<KRA_RETURN_CODE_ENUM>(PLAYBACK_COMMAND_REFUSED))
    {
        PLAYBACK_vSetCommandResult(ps, PLAYBACK_COMMAND_REFUSED);
    }
}

// A control of kind 0..3: refused, the code is kept; accepted, the paused flag takes the flag.
void vControl(PLAYBACK_STRUCT* ps, uint8_t un8Kind, int32_t n32Value, uint8_t un8Flag)
{
    const int16_t n16Value = static_cast<int16_t>(std::clamp<int32_t>(
        n32Value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
    const KRA_RETURN_CODE_ENUM eResult = RADIO_ePlaybackControl(ps->hDecoder, un8Kind, n16Value, un8Flag);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        PLAYBACK_vSetCommandResult(ps, static_cast<uint32_t>(eResult));
    }
    else
    {
        (void)PLAYBACK_eSetPaused(ps, un8Flag != 0 ? TRUE : FALSE);
    }
}

} // namespace

const PLAYBACK_INTERFACE_STRUCT PLAYBACK = {
    ePause,    ePlay,         eSeekTime, eSeekSong,     eJumpToSong,    eStatusB,       eStatusA,
    eOffset,   eStatusX,      eIsPaused, un32EventMask, eCommandResult, ePlaybackIndex, eSetPlaybackIndex,
    ePosition, un32GlueValue, eStatusY,  eValueP,       eValueQ,        eCommand31,     eCommand32};

PLAYBACK_OBJECT PLAYBACK_hCreate(DECODER_OBJECT hDecoder)
{
    PLAYBACK_STRUCT* ps =
        static_cast<PLAYBACK_STRUCT*>(KRAO_hCreate("PLAYBACK", sizeof(PLAYBACK_STRUCT), hDecoder, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->hDecoder = hDecoder;
    ps->n32StatusX = PLAYBACK_WORD_UNSET;
    ps->n32StatusY = PLAYBACK_WORD_UNSET;
    ps->un32Magic = PLAYBACK_MAGIC;
    if (OSAL_eLinkedListCreate(&ps->hSongLists, "PLAYBACK:SLLL", nullptr, 0) != OSAL_SUCCESS)
    {
        ps->hSongLists = OSAL_INVALID_OBJECT_HDL;
        PLAYBACK_vDestroy(ps);
        return nullptr;
    }
    ps->hSongCache = SCACHE_hCreate(ps);
    if (ps->hSongCache == nullptr)
    {
        PLAYBACK_vDestroy(ps);
        return nullptr;
    }
    return ps;
}

void PLAYBACK_vDestroy(PLAYBACK_OBJECT hPlayback)
{
    PLAYBACK_STRUCT* ps = psPlayback(hPlayback);
    if (ps == nullptr || KRAO_bLock(hPlayback, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    if (ps->hSongLists != OSAL_INVALID_OBJECT_HDL)
    {
        // Each list stops following the song cache before the cache goes.
        (void)OSAL_eLinkedListRemoveAll(ps->hSongLists, vReleaseList);
        (void)OSAL_eLinkedListDelete(ps->hSongLists);
    }
    SCACHE_vDestroy(ps->hSongCache);
    *ps = PLAYBACK_STRUCT{};
    KRAO_vUnlock(hPlayback);
    KRAO_vDestroy(hPlayback);
}

DECODER_OBJECT PLAYBACK_hDecoder(PLAYBACK_OBJECT hPlayback)
{
    PLAYBACK_STRUCT* ps = psPlayback(hPlayback);
    return ps != nullptr ? ps->hDecoder : nullptr;
}

KRA_RETURN_CODE_ENUM PLAYBACK_eSetPaused(PLAYBACK_OBJECT hPlayback, BOOLEAN bPaused)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    oLock.ps()->un8Paused = bPaused == TRUE ? 1 : 0;
    vChanged(oLock.ps(), bPaused == TRUE ? PLAYBACK_EVENT_PAUSED : PLAYBACK_EVENT_PLAYING);
    return KRA_RETURN_CODE_SUCCESS;
}

void PLAYBACK_vSetIndex(PLAYBACK_OBJECT hPlayback, uint8_t un8Index)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->un8PlaybackIndex = un8Index;
    }
}

void PLAYBACK_vTrackingEvent(PLAYBACK_OBJECT hPlayback, uint32_t un32Bit)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        vChanged(oLock.ps(), un32Bit & PLAYBACK_TRACKING_BITS);
    }
}

void PLAYBACK_vSetCommandResult(PLAYBACK_OBJECT hPlayback, uint32_t un32Result)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->un32CommandResult = un32Result;
        vChanged(oLock.ps(), PLAYBACK_EVENT_COMMAND_RESULT);
    }
}

void PLAYBACK_vUpdateStatus(PLAYBACK_OBJECT hPlayback, const PLAYBACK_STATUS_STRUCT* psStatus)
{
    PlaybackLock oLock(hPlayback);
    PLAYBACK_STRUCT* ps = oLock.ps();
    if (ps == nullptr || psStatus == nullptr)
    {
        return;
    }
    uint32_t un32Bits = 0;
    un32Bits |= bStore(&ps->un8StatusA, psStatus->un8StatusA) ? PLAYBACK_EVENT_STATUS_A : 0;
    un32Bits |= bStore(&ps->un8StatusB, psStatus->un8StatusB) ? PLAYBACK_EVENT_STATUS_B : 0;
    if (bStore(&ps->n32Offset, psStatus->n32Offset))
    {
        ps->n32StartOffset = psStatus->n32Offset == std::numeric_limits<int32_t>::min()
                                 ? std::numeric_limits<int32_t>::max()
                                 : -psStatus->n32Offset;
        vPlaceAboveStart(ps);
        un32Bits |= PLAYBACK_EVENT_OFFSET | PLAYBACK_EVENT_POSITIONS;
    }
    un32Bits |= bStore(&ps->n32StatusX, psStatus->n32StatusX) ? PLAYBACK_EVENT_STATUS_X : 0;
    un32Bits |= bStore(&ps->n32StatusY, psStatus->n32StatusY) ? PLAYBACK_EVENT_STATUS_Y : 0;
    un32Bits |= bStore(&ps->n16ValueP, psStatus->n16ValueP) ? PLAYBACK_EVENT_VALUE_P : 0;
    un32Bits |= bStore(&ps->n16ValueQ, psStatus->n16ValueQ) ? PLAYBACK_EVENT_VALUE_Q : 0;
    vChanged(ps, un32Bits);
}

void PLAYBACK_vSetPosition(PLAYBACK_OBJECT hPlayback, int32_t n32Value)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->n32Position = std::max(n32Value, oLock.ps()->n32StartOffset);
        vPlaceAboveStart(oLock.ps());
        vChanged(oLock.ps(), PLAYBACK_EVENT_POSITIONS);
    }
}

void PLAYBACK_vClearPositions(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->n32Position = 0;
        oLock.ps()->n32AboveStart = 0;
        oLock.ps()->n32StartOffset = 0;
        vChanged(oLock.ps(), PLAYBACK_EVENT_POSITIONS);
    }
}

SCACHE_OBJECT PLAYBACK_hSongCache(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    return oLock.ps() != nullptr ? oLock.ps()->hSongCache : nullptr;
}

void PLAYBACK_vNotifySongCache(PLAYBACK_OBJECT hPlayback)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        SCACHE_vNotify(oLock.ps()->hSongCache);
    }
}

void PLAYBACK_vDetachList(PLAYBACK_OBJECT hPlayback, SONGLIST_OBJECT hList)
{
    PlaybackLock oLock(hPlayback);
    if (oLock.ps() != nullptr)
    {
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        if (OSAL_eLinkedListLinearSearch(oLock.ps()->hSongLists, &hEntry, n16SameList, hList) ==
                OSAL_SUCCESS &&
            hEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
        }
    }
    SONGLIST_vRelease(hList);
}

void PLAYBACK_vEventHandler(DECODER_OBJECT /*hDecoder*/, PLAYBACK_OBJECT hPlayback, uint32_t un32Type,
                            const void* pvPayload, BOOLEAN bScanActive)
{
    PlaybackLock oLock(hPlayback);
    PLAYBACK_STRUCT* ps = oLock.ps();
    const bool bCommand =
        un32Type >= DECODER_EVENT_TYPE_PLAYBACK_FIRST && un32Type <= DECODER_EVENT_TYPE_PLAYBACK_LAST;
    if (bCommand && bScanActive == TRUE)
    {
        return;
    }
    const bool bListEvent =
        un32Type == DECODER_EVENT_TYPE_PLAYBACK_WORD_1 || un32Type == DECODER_EVENT_TYPE_PLAYBACK_WORD_2;
    if (pvPayload == nullptr && un32Type > DECODER_EVENT_TYPE_PLAYBACK_FIRST + 1)
    {
        return;
    }
    // The payload is copied out: an event area need not be aligned for its record.
    PLAYBACK_CONTROL_PAYLOAD sControl = {};
    PLAYBACK_SONG_PAYLOAD sSong = {};
    PLAYBACK_LIST_PAYLOAD sList = {};
    if (pvPayload != nullptr)
    {
        memcpy(&sControl, pvPayload, sizeof(sControl));
        memcpy(&sSong, pvPayload, sizeof(sSong));
        memcpy(&sList, pvPayload, sizeof(sList));
    }
    const PLAYBACK_CONTROL_PAYLOAD* psControl = &sControl;
    const PLAYBACK_LIST_PAYLOAD* psList = &sList;
    if (ps == nullptr)
    {
        // Without a playback a song list that asked to join or leave is released at once.
        if (bListEvent)
        {
            SONGLIST_vRelease(reinterpret_cast<SONGLIST_OBJECT>(psList->tList));
        }
        return;
    }
    switch (un32Type)
    {
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST:
        vCommand(ps, PLAYBACK_VARIANT_PLAY);
        break;
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 1:
        vCommand(ps, PLAYBACK_VARIANT_PAUSE);
        break;
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 2:
        vControl(ps, 0, psControl->n32Value, psControl->un8Flag);
        break;
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 3:
    {
        vControl(ps, 1, static_cast<int16_t>(sSong.un16Value), sSong.un8Flag);
        break;
    }
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 4:
        vControl(ps, 2, 0, psControl->un8Flag);
        break;
    case DECODER_EVENT_TYPE_PLAYBACK_LAST:
        vControl(ps, 3, 0, psControl->un8Flag);
        break;
    case DECODER_EVENT_TYPE_PLAYBACK_WORD_1:
    {
        SONGLIST_OBJECT hList = reinterpret_cast<SONGLIST_OBJECT>(psList->tList);
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        if (SONGLIST_bValid(hList) != TRUE)
        {
            break;
        }
        if (OSAL_eLinkedListAdd(ps->hSongLists, &hEntry, hList) != OSAL_SUCCESS)
        {
            SONGLIST_vRelease(hList);
            break;
        }
        SONGLIST_vAttach(hList, ps);
        break;
    }
    case DECODER_EVENT_TYPE_PLAYBACK_WORD_2:
        PLAYBACK_vDetachList(ps, reinterpret_cast<SONGLIST_OBJECT>(psList->tList));
        break;
    default:
        break;
    }
}
