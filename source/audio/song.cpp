// Songs of a playback's song cache: texts, times and the module's values, with change
// notifications for the song lists that show them.
#include <cstring>

#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "core/kra_cdo.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "osal/osal_time.h"

namespace
{

constexpr uint32_t SONG_MAGIC = 0x534f4e47; // "SONG"
constexpr size_t SONG_TEXT_CAPACITY = 20;   // one text set alone
constexpr size_t SONG_TEXTS_CAPACITY = 36;  // both texts set together
// This is the largest int16_t, 32767, so a module that really reported 32767 could not be told
// from one that reported nothing.
constexpr int16_t SONG_MODULE_VALUE_UNSET = 0x7fff;

typedef struct
{
    uint32_t un32Magic;                   // SONG_MAGIC while the song lives
    int16_t n16Index;                     // position in the song cache (0 the oldest)
    STRING_OBJECT hTitle;                 // title (null until set)
    STRING_OBJECT hArtist;                // artist (null until set)
    uint32_t un32Start;                   // start time (kept for the module; nothing sets it here)
    uint32_t un32Duration;                // duration, set by the radio glue
    uint32_t un32TimeStamp;               // local time of entering the cache; 0 when unknown
    int16_t n16ModuleValue;               // the module's value (0x7fff until set)
    uint32_t un32Kind;                    // SONG_KIND_*; 0 until set
    uint32_t un32SongId;                  // the module's id, SONG_ID_LIVE or SONG_ID_UNSET
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the song lists that show the song
} SONG_STRUCT;

// Turns a handle into the struct, or null. The object check comes first because the magic may be
// read only from a live object; the magic then rejects other object kinds, songs still being built
// and songs already torn down.
SONG_STRUCT* psSong(SONG_OBJECT hSong)
{
    if (hSong == nullptr || KRAO_bValid(hSong) != TRUE)
    {
        return nullptr;
    }
    SONG_STRUCT* ps = static_cast<SONG_STRUCT*>(hSong);
    return ps->un32Magic == SONG_MAGIC ? ps : nullptr;
}

// Holds the song's lock (the decoder's) for one scope.
class SongLock
{
  public:
    // The handle is checked before the lock is taken. If the lock fails, m_ps goes back to null,
    // so the destructor does not unlock what was never held. Callers must test ps() before using
    // it.
    explicit SongLock(SONG_OBJECT hSong) : m_ps(psSong(hSong))
    {
        if (m_ps != nullptr && KRAO_bLock(hSong, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            m_ps = nullptr;
        }
    }
    ~SongLock()
    {
        if (m_ps != nullptr)
        {
            KRAO_vUnlock(m_ps);
        }
    }
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;
    SONG_STRUCT* ps() const { return m_ps; }

  private:
    SONG_STRUCT* m_ps; // the locked song, null when none
};

// Sets one text; TRUE when it changed.
bool bSetText(SONG_STRUCT* ps, STRING_OBJECT* phText, const char* pacText, size_t tCapacity)
{
    // Null counts as empty text, so passing null clears an existing text instead of leaving it.
    const char* pacNew = pacText != nullptr ? pacText : "";
    // tCapacity matters only here, when the string is created; later changes go through
    // STRING_bModifyCStr without it. Whichever setter first touches a text therefore decides
    // between 20 and 36.
    if (*phText == nullptr)
    {
        *phText = STRING_hCreateChild(ps, pacNew, strlen(pacNew), tCapacity);
        // A first text counts as a change only when it is not empty: unset to "" creates the
        // string but reports false, unset to "ABC" reports true. If creation fails, the pointer
        // stays null and the next call tries again.
        return *phText != nullptr && pacNew[0] != '\0';
    }
    // Equal text is left alone, so repeating the same artist or title raises no event.
    if (strcmp(STRING_pacCStr(*phText), pacNew) == 0)
    {
        return false;
    }
    return STRING_bModifyCStr(*phText, pacNew) == TRUE;
}

// Copies one field, picked by member pointer, under the song's lock. On a bad song or a null
// output it returns an error and writes nothing.
template <typename T> KRA_RETURN_CODE_ENUM eRead(SONG_OBJECT hSong, T* pOut, T SONG_STRUCT::*pField)
{
    SongLock oLock(hSong);
    if (pOut == nullptr || oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pOut = oLock.ps()->*pField;
    return KRA_RETURN_CODE_SUCCESS;
}

// Stores the value and raises un32Bit only when it differs from the stored one. Setting a duration
// of 180 twice raises the event once. Calling KRAU_bNotify is left to SONG_vNotify.
template <typename T> void vSet(SONG_OBJECT hSong, T SONG_STRUCT::*pField, T tValue, uint32_t un32Bit)
{
    SongLock oLock(hSong);
    if (oLock.ps() != nullptr && oLock.ps()->*pField != tValue)
    {
        oLock.ps()->*pField = tValue;
        (void)KRAU_un32SetEvents(&oLock.ps()->sCallbacks, un32Bit);
    }
}

// Table slots.
uint32_t un32EventMask(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? KRAU_un32TakeEvents(&oLock.ps()->sCallbacks) : 0;
}
// Hands out the song's own string, not a copy. The lock is released on return, and SONG_vDestroy
// destroys the string, so the caller must neither destroy it nor keep it beyond the song. The same
// holds for hTitle.
STRING_OBJECT hArtist(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? oLock.ps()->hArtist : nullptr;
}
STRING_OBJECT hTitle(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? oLock.ps()->hTitle : nullptr;
}
KRA_RETURN_CODE_ENUM eTimeStamp(SONG_OBJECT hSong, uint32_t* pun32Out)
{
    return eRead(hSong, pun32Out, &SONG_STRUCT::un32TimeStamp);
}
KRA_RETURN_CODE_ENUM eDuration(SONG_OBJECT hSong, uint32_t* pun32Out)
{
    return eRead(hSong, pun32Out, &SONG_STRUCT::un32Duration);
}
KRA_RETURN_CODE_ENUM eModuleValue(SONG_OBJECT hSong, int16_t* pn16Out)
{
    return eRead(hSong, pn16Out, &SONG_STRUCT::n16ModuleValue);
}
KRA_RETURN_CODE_ENUM eKind(SONG_OBJECT hSong, uint32_t* pun32Out)
{
    return eRead(hSong, pun32Out, &SONG_STRUCT::un32Kind);
}

} // namespace

// The slots are filled by position, so their order must follow the fields of
// SONG_INTERFACE_STRUCT.
const SONG_INTERFACE_STRUCT SONG = {un32EventMask, hArtist,      hTitle, eTimeStamp,
                                    eDuration,     eModuleValue, eKind};

SONG_OBJECT SONG_hCreate(SCACHE_OBJECT hCache, int16_t n16Index)
{
    SONG_STRUCT* ps = static_cast<SONG_STRUCT*>(KRAO_hCreate("SONG", sizeof(SONG_STRUCT), hCache, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->n16Index = n16Index;
    ps->n16ModuleValue = SONG_MODULE_VALUE_UNSET;
    ps->un32SongId = SONG_ID_UNSET;
    // Creation is given up only when initialization fails and there is also no entry list; a song
    // that has its list is kept. KRAO_vDestroy is called directly because SONG_vDestroy would
    // refuse a song without its magic.
    if (KRAU_bInitialize(&ps->sCallbacks, ps, 0, 0, nullptr, nullptr) != TRUE &&
        ps->sCallbacks.hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        KRAO_vDestroy(ps);
        return nullptr;
    }
    // Set last, so psSong accepts the song only once its callback list is ready.
    ps->un32Magic = SONG_MAGIC;
    return ps;
}

void SONG_vDestroy(SONG_OBJECT hSong)
{
    SONG_STRUCT* ps = psSong(hSong);
    if (ps == nullptr || KRAO_bLock(hSong, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    // Cleared first, under the lock, so psSong turns away new callers before the callback list and
    // the texts go.
    ps->un32Magic = 0;
    KRAU_vDestroy(&ps->sCallbacks);
    for (STRING_OBJECT* phText : {&ps->hTitle, &ps->hArtist})
    {
        if (*phText != nullptr)
        {
            STRING_vDestroyInternal(*phText);
            *phText = nullptr;
        }
    }
    KRAO_vUnlock(hSong);
    KRAO_vDestroy(hSong);
}

BOOLEAN SONG_bValid(SONG_OBJECT hSong)
{
    return psSong(hSong) != nullptr ? TRUE : FALSE;
}

// Gives -1 for a song that is gone. A song list rebuilt around -1 stays empty.
int16_t SONG_n16Index(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? oLock.ps()->n16Index : -1;
}

// Raises no event: a changed position alone does not notify the lists.
void SONG_vSetIndex(SONG_OBJECT hSong, int16_t n16Index)
{
    SongLock oLock(hSong);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->n16Index = n16Index;
    }
}

uint32_t SONG_un32Id(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? oLock.ps()->un32SongId : SONG_ID_UNSET;
}

void SONG_vSetId(SONG_OBJECT hSong, uint32_t un32SongId)
{
    SongLock oLock(hSong);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->un32SongId = un32SongId;
    }
}

BOOLEAN SONG_bSetTexts(SONG_OBJECT hSong, const char* pacArtist, const char* pacTitle)
{
    SongLock oLock(hSong);
    SONG_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    // Both changes are gathered and raised in one call. If only the artist differs, only
    // SONG_EVENT_ARTIST is set.
    uint32_t un32Bits = 0;
    un32Bits |= bSetText(ps, &ps->hArtist, pacArtist, SONG_TEXTS_CAPACITY) ? SONG_EVENT_ARTIST : 0;
    un32Bits |= bSetText(ps, &ps->hTitle, pacTitle, SONG_TEXTS_CAPACITY) ? SONG_EVENT_TITLE : 0;
    (void)KRAU_un32SetEvents(&ps->sCallbacks, un32Bits);
    // Tells whether both strings exist, not whether either changed.
    return ps->hArtist != nullptr && ps->hTitle != nullptr ? TRUE : FALSE;
}

BOOLEAN SONG_bSetArtist(SONG_OBJECT hSong, const char* pacArtist)
{
    SongLock oLock(hSong);
    SONG_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (bSetText(ps, &ps->hArtist, pacArtist, SONG_TEXT_CAPACITY))
    {
        (void)KRAU_un32SetEvents(&ps->sCallbacks, SONG_EVENT_ARTIST);
    }
    return ps->hArtist != nullptr ? TRUE : FALSE;
}

BOOLEAN SONG_bSetTitle(SONG_OBJECT hSong, const char* pacTitle)
{
    SongLock oLock(hSong);
    SONG_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (bSetText(ps, &ps->hTitle, pacTitle, SONG_TEXT_CAPACITY))
    {
        (void)KRAU_un32SetEvents(&ps->sCallbacks, SONG_EVENT_TITLE);
    }
    return ps->hTitle != nullptr ? TRUE : FALSE;
}

void SONG_vSetDuration(SONG_OBJECT hSong, uint32_t un32Duration)
{
    vSet(hSong, &SONG_STRUCT::un32Duration, un32Duration, SONG_EVENT_DURATION);
}

void SONG_vSetKind(SONG_OBJECT hSong, uint32_t un32Kind)
{
    vSet(hSong, &SONG_STRUCT::un32Kind, un32Kind, SONG_EVENT_KIND);
}

// Unlike duration and kind, this value is stored without an event.
void SONG_vSetModuleValue(SONG_OBJECT hSong, int16_t n16Value)
{
    SongLock oLock(hSong);
    if (oLock.ps() != nullptr)
    {
        oLock.ps()->n16ModuleValue = n16Value;
    }
}

void SONG_vTimeStamp(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    if (oLock.ps() == nullptr)
    {
        return;
    }
    uint32_t un32Now = 0;
    if (OSAL_eTimeGetLocal(&un32Now) != OSAL_SUCCESS)
    {
        // A failed clock read stores 0, the mark for an unknown time. The event below is raised
        // either way.
        un32Now = 0;
    }
    oLock.ps()->un32TimeStamp = un32Now;
    (void)KRAU_un32SetEvents(&oLock.ps()->sCallbacks, SONG_EVENT_TIME_STAMP);
}

BOOLEAN SONG_bRegister(SONG_OBJECT hSong, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr
               ? KRAU_bRegister(&oLock.ps()->sCallbacks, un32Mask, tnCallback, pvArgument, 0)
               : FALSE;
}

// Takes the same callback and argument pair that was given to SONG_bRegister; song lists pass
// themselves as the argument.
BOOLEAN SONG_bUnregister(SONG_OBJECT hSong, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    SongLock oLock(hSong);
    return oLock.ps() != nullptr ? KRAU_bUnregister(&oLock.ps()->sCallbacks, tnCallback, pvArgument) : FALSE;
}

void SONG_vNotify(SONG_OBJECT hSong)
{
    SongLock oLock(hSong);
    if (oLock.ps() != nullptr)
    {
        (void)KRAU_bNotify(&oLock.ps()->sCallbacks);
    }
}

BOOLEAN CID_SONG_TAG_ID_bCdoUpdate(void* pvCdo, const void* pvModuleData)
{
    if (pvModuleData == nullptr || CDO_eType(pvCdo) != CDO_MUSIC)
    {
        return FALSE;
    }
    uint32_t aun32Words[2] = {};
    // Reads eight bytes, so the module data must hold at least two 32-bit words. Copying them
    // avoids any demand on the pointer's alignment.
    memcpy(aun32Words, pvModuleData, sizeof(aun32Words));
    auto* psMusic = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(pvCdo));
    // Only a first word of 0 is accepted, and the second word is then the value: {0, 1234} updates
    // the tag with 1234, {1, 1234} changes nothing and returns FALSE.
    if (aun32Words[0] != 0 || psMusic == nullptr)
    {
        return FALSE;
    }
    return CME_bUpdateCID(pvCdo, CID_SONG_TAG_ID, &aun32Words[1], &psMusic->hSongTag);
}

const CID_TYPE_INTERFACE_STRUCT CID_SONG_TAG_ID_TYPE = {
    CID_SONG_TAG_ID,        nullptr, nullptr, CID_SONG_TAG_ID_bCdoUpdate, CID_INT_MIN_CAPACITY,
    CID_INT_VALUE_INTERFACE};
