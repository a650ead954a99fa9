// Content descriptions: the content-type table, the generic description and the simple types.
#include "core/kra_cdo.h"

#include <atomic>
#include <cinttypes>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Services of the higher layers
// ---------------------------------------------------------------------------------------------

namespace
{

// The registered services, or null for none.
std::atomic<const CDO_SERVICES_STRUCT*> gpsServices{nullptr};

// The registered record, or an empty one.
const CDO_SERVICES_STRUCT& sServices()
{
    // The empty record has every pointer null, so a caller tests one function pointer and needs no
    // separate test for missing services. It is static, so the returned reference stays valid
    // after the call.
    static constexpr CDO_SERVICES_STRUCT sNone{};
    // The acquire load pairs with the release store in CDO_vServicesSet: a thread that sees the
    // new pointer also sees the fields that were filled in before it was stored.
    const CDO_SERVICES_STRUCT* psS = gpsServices.load(std::memory_order_acquire);
    return (psS != nullptr) ? *psS : sNone;
}

// Without the service the answer is FALSE, which CDO_eUpdateText reads as "not changed", so no
// change bit is set for the field.
BOOLEAN bCmeUpdate(CDO_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    return (sS.bCmeUpdateCid != nullptr) ? sS.bCmeUpdateCid(hCdo, eType, pvRaw, phSlot) : FALSE;
}

// Tells the content monitor that hNew takes the place of hOld for this description. The result is
// dropped on purpose: the callers switch type or destroy the description whatever the monitor
// answers.
void vCmeReplace(CDO_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    if (sS.bCmeReplaceCid != nullptr)
    {
        (void)sS.bCmeReplaceCid(hCdo, hOld, hNew);
    }
}

void vCmeClear(CDO_OBJECT hCdo, CID_OBJECT* phSlot)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    if (sS.eCmeClearCid != nullptr)
    {
        (void)sS.eCmeClearCid(hCdo, phSlot);
        // The service was handed the slot itself, so the fallback below must not run as well; it
        // would release an identifier the service has already been asked to clear.
        return;
    }
    // Without a content monitor nobody watches the identifier, but it is still the slot's own.
    if ((phSlot != nullptr) && (*phSlot != CID_INVALID_OBJECT))
    {
        CID_vRelease(*phSlot);
        *phSlot = CID_INVALID_OBJECT;
    }
}

CDO_OBJECT hChannelOwnCdo(KRA_OBJECT hChannel)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    return (sS.hChannelOwnCdo != nullptr) ? sS.hChannelOwnCdo(hChannel) : CDO_INVALID_OBJECT;
}

// A missing service, a failing call and any answer other than TRUE all count as not subscribed.
// The && order matters: bSubscribed is read only after the call has reported success.
bool bChannelSubscribed(KRA_OBJECT hChannel)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    BOOLEAN bSubscribed = FALSE;
    return (sS.eChannelIsSubscribed != nullptr) &&
           (sS.eChannelIsSubscribed(hChannel, &bSubscribed) == KRA_RETURN_CODE_SUCCESS) &&
           (bSubscribed == TRUE);
}

void vChannelNotify(KRA_OBJECT hChannel, uint32_t un32Changes)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    if (sS.vChannelNotify != nullptr)
    {
        sS.vChannelNotify(hChannel, un32Changes);
    }
}

// The art of the content on the channel's art association; null without either service.
KRA_OBJECT hContentArt(KRA_OBJECT hChannel, int16_t n16ServiceId, int32_t n32ArtId, uint32_t eType)
{
    // Both services are needed, because the result of one is the first argument of the other.
    const CDO_SERVICES_STRUCT& sS = sServices();
    if ((sS.hArtContent == nullptr) || (sS.hChannelArtAssociation == nullptr))
    {
        return KRA_INVALID_OBJECT;
    }
    // No art id asks for no particular content.
    const uint32_t un32ContentId = (n32ArtId < 0) ? 0u : static_cast<uint32_t>(n32ArtId);
    // The casts turn signed numbers into the service's unsigned ones. Art id 7 is passed as 7 and
    // art id -1 as 0, while a service id of -1 keeps its bits and arrives as 65535.
    return sS.hArtContent(sS.hChannelArtAssociation(hChannel), static_cast<uint16_t>(n16ServiceId),
                          un32ContentId, eType);
}

// A missing service is reported as an error, so n32PrintMusic leaves out its tag line just as it
// does for a tag without a value.
KRA_RETURN_CODE_ENUM eSongTagValue(CID_OBJECT hCid, uint32_t* pun32Value)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    return (sS.eSongTagValue != nullptr) ? sS.eSongTagValue(hCid, pun32Value) : KRA_RETURN_CODE_ERROR;
}

} // namespace

// Only the pointer is stored, so the record must stay alive and unchanged for as long as it is
// registered; null brings back the empty record. The type hooks are looked up through it on each
// use, so a change here also changes which hooks release, compare and print descriptions that
// already exist.
void CDO_vServicesSet(const CDO_SERVICES_STRUCT* psServices)
{
    gpsServices.store(psServices, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Simple types: sub-type letters, default areas and hooks
// ---------------------------------------------------------------------------------------------

namespace
{

// A sub-type letter and its printed name.
struct CDO_LETTER_STRUCT
{
    char cLetter;        // the letter
    const char* pacName; // its name
};

constexpr CDO_LETTER_STRUCT ENTERTAINMENT_LETTERS[] = {
    {'C', "ENTERTAINMENT_COMEDY"},    {'E', "ENTERTAINMENT_ENTERTAINMENT"}, {'O', "ENTERTAINMENT_OTHER"},
    {'P', "ENTERTAINMENT_POLITICAL"}, {'R', "ENTERTAINMENT_RELIGION"},      {'S', "ENTERTAINMENT_SPANISH"},
    {'T', "ENTERTAINMENT_TALK"},
};
constexpr CDO_LETTER_STRUCT MUSIC_LETTERS[] = {
    {'M', "MUSIC_SHOW"},
    {'O', "MUSIC_OTHER"},
    {'X', "MUSIC_MIX"},
};
constexpr CDO_LETTER_STRUCT NEWS_LETTERS[] = {
    {'F', "NEWS_FINANCIAL"},    {'G', "NEWS_GLOBAL"}, {'O', "NEWS_OTHER"},
    {'P', "NEWS_PUBLIC_RADIO"}, {'U', "NEWS_US"},     {'W', "NEWS_WEATHER"},
};
constexpr CDO_LETTER_STRUCT NON_PROGRAM_LETTERS[] = {
    {'C', "NON_PROGRAM_COMMERCIAL"},
    {'I', "NON_PROGRAM_INTERSTITIAL"},
    {'O', "NON_PROGRAM_OTHER"},
    {'V', "NON_PROGRAM_VOICE"},
};

// Takes the array by reference so that its length N is deduced and a table can grow without
// another edit. The first row with the letter wins: 'X' in MUSIC_LETTERS gives "MUSIC_MIX", while
// a value with no row gives pacUnknown.
template <size_t N>
const char* pacLetterName(const CDO_LETTER_STRUCT (&asLetters)[N], uint32_t un32Letter,
                          const char* pacUnknown)
{
    for (const CDO_LETTER_STRUCT& sLetter : asLetters)
    {
        // The step through unsigned char keeps a letter above 127 from being sign-extended where
        // char is signed; it would then never equal the stored 32-bit value.
        if (static_cast<uint32_t>(static_cast<unsigned char>(sLetter.cLetter)) == un32Letter)
        {
            return sLetter.pacName;
        }
    }
    return pacUnknown;
}

// Default areas, padded to the full area size.
struct SUBTYPE_DEFAULT_AREA
{
    CDO_SUBTYPE_CONTENT_STRUCT sContent;                                       // the fields
    uint8_t aun8Rest[CDO_TYPE_AREA_SIZE - sizeof(CDO_SUBTYPE_CONTENT_STRUCT)]; // zero
};
struct MUSIC_DEFAULT_AREA
{
    MUSIC_CONTENT_STRUCT sContent;                                       // the fields
    uint8_t aun8Rest[CDO_TYPE_AREA_SIZE - sizeof(MUSIC_CONTENT_STRUCT)]; // zero
};
// vTakeType copies CDO_TYPE_AREA_SIZE bytes from a default area whatever the type, so a shorter
// object would be read past its end.
static_assert(sizeof(SUBTYPE_DEFAULT_AREA) == CDO_TYPE_AREA_SIZE, "default areas fill the area");
static_assert(sizeof(MUSIC_DEFAULT_AREA) == CDO_TYPE_AREA_SIZE, "default areas fill the area");

constexpr CDO_TYPE_AREA_UNION ZERO_AREA = {};
// Shared by ENTERTAINMENT, NEWS and NON_PROGRAM. The "none" values are written out, so the default
// does not depend on them being zero.
constexpr SUBTYPE_DEFAULT_AREA SUBTYPE_DEFAULT = {{CDO_SUBTYPE_NONE, CID_INVALID_OBJECT}, {}};
constexpr MUSIC_DEFAULT_AREA MUSIC_DEFAULT = {
    {CDO_SUBTYPE_NONE, CID_INVALID_OBJECT, CID_INVALID_OBJECT, CID_INVALID_OBJECT}, {}};

// The printed texts.
constexpr const char* CDO_PRINT_SUBTYPE = "eSubType: %s\n\n";
// Printed through "%s" as plain data. The sub-type and song-tag texts are different: they are
// formats themselves and each needs its one argument.
constexpr const char* CDO_PRINT_ID = "hId:\n";
constexpr const char* CDO_PRINT_ARTIST_ID = "hArtistId:\n";
constexpr const char* CDO_PRINT_SONG_ID = "hSongId:\n";
constexpr const char* CDO_PRINT_SONG_TAG = "StoreSongTag = %u\n";
constexpr const char* CDO_PRINT_NEWLINE = "\n";

// Adds a print's characters when positive.
void vCount(int32_t* pn32Sum, int32_t n32Printed)
{
    // A negative result means a failed print and must not lower the total: results of 12, -1 and 5
    // add up to 17.
    if (n32Printed > 0)
    {
        *pn32Sum += n32Printed;
    }
}

// UNKNOWN and INVALID.
int16_t n16EqualNone(const void*, const void*)
{
    // No content counts as equal here, not even an area with itself.
    return -1;
}
int16_t n16CompareNone(const void* pvA, const void* pvB)
{
    // Only the very same area gives 0. Two different areas give -1 in either order, so the result
    // says "different" and is no basis for sorting.
    return (pvA == pvB) ? 0 : -1;
}
int32_t n32PrintNone(const void*, OSAL_FILE_OBJECT)
{
    return 0;
}

// ENTERTAINMENT, NEWS and NON_PROGRAM.
void vReleaseSubtype(void* pvArea)
{
    if (pvArea == nullptr)
    {
        return;
    }
    CDO_SUBTYPE_CONTENT_STRUCT* psArea = static_cast<CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea);
    if (psArea->hId != CID_INVALID_OBJECT)
    {
        // The owner is worked out from the area's address, so pvArea must be the area inside a
        // description and not a copy of it. The slot's address is passed so that the clearing code
        // can reset it.
        vCmeClear(CDO_hFromTypeData(pvArea), &psArea->hId);
    }
    // Both fields are reset whether or not there was an identifier, so a second release finds
    // nothing left to clear.
    psArea->un32SubType = CDO_SUBTYPE_NONE;
    psArea->hId = CID_INVALID_OBJECT;
}
// Returns 0 for equal and -1 for anything else, including a null area. Only the identifiers count;
// two areas with different sub-type letters but equal identifiers are equal.
int16_t n16EqualSubtype(const void* pvA, const void* pvB)
{
    if ((pvA == nullptr) || (pvB == nullptr))
    {
        return -1;
    }
    return CID_n16Equal(static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvA)->hId,
                        static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvB)->hId);
}
int16_t n16CompareSubtype(const void* pvA, const void* pvB)
{
    if ((pvA == nullptr) || (pvB == nullptr))
    {
        return CDO_COMPARE_INVALID;
    }
    CID_OBJECT hA = static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvA)->hId;
    CID_OBJECT hB = static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvB)->hId;
    // Two absent identifiers are settled here as equal. If just one is absent, the pair still goes
    // to CID_n16Compare.
    if ((hA == CID_INVALID_OBJECT) && (hB == CID_INVALID_OBJECT))
    {
        return 0;
    }
    return CID_n16Compare(hA, hB);
}
// Shared by the three sub-type print hooks, which differ only in the letter table behind
// pacLetterName. Returns the number of characters printed, or -1 when there is no area or no file.
int32_t n32PrintSubtype(const void* pvArea, OSAL_FILE_OBJECT hFile, const char* pacLetterName)
{
    if ((pvArea == nullptr) || (hFile == nullptr))
    {
        return -1;
    }
    const CDO_SUBTYPE_CONTENT_STRUCT* psArea = static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea);
    int32_t n32Sum = 0;
    vCount(&n32Sum, OSAL_iPrintf(hFile, CDO_PRINT_SUBTYPE, pacLetterName));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_ID));
    vCount(&n32Sum, CID_n32Print(psArea->hId, hFile));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    return n32Sum;
}
// The print hooks call this while building their arguments, before n32PrintSubtype has tested the
// area, so it has to accept null itself.
uint32_t un32Letter(const void* pvArea)
{
    return (pvArea != nullptr) ? static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea)->un32SubType : 0;
}
int32_t n32PrintEntertainment(const void* pvArea, OSAL_FILE_OBJECT hFile)
{
    return n32PrintSubtype(pvArea, hFile,
                           pacLetterName(ENTERTAINMENT_LETTERS, un32Letter(pvArea), "ENTERTAINMENT_UNKNOWN"));
}
int32_t n32PrintNews(const void* pvArea, OSAL_FILE_OBJECT hFile)
{
    return n32PrintSubtype(pvArea, hFile, pacLetterName(NEWS_LETTERS, un32Letter(pvArea), "NEWS_UNKNOWN"));
}
int32_t n32PrintNonProgram(const void* pvArea, OSAL_FILE_OBJECT hFile)
{
    return n32PrintSubtype(pvArea, hFile,
                           pacLetterName(NON_PROGRAM_LETTERS, un32Letter(pvArea), "NON_PROGRAM_UNKNOWN"));
}
BOOLEAN bMatchesSubtype(const void* pvArea, CID_OBJECT hCid)
{
    if (pvArea == nullptr)
    {
        return FALSE;
    }
    // CID_n16Equal answers 0 for equal, so the result has to be turned into a BOOLEAN; returning
    // it directly would swap match and mismatch.
    return (CID_n16Equal(hCid, static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea)->hId) == 0) ? TRUE
                                                                                                  : FALSE;
}

// MUSIC.
void vReleaseMusic(void* pvArea)
{
    if (pvArea == nullptr)
    {
        return;
    }
    MUSIC_CONTENT_STRUCT* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(pvArea);
    // Found once from the area's address and used for all three slots, so the area must still sit
    // inside a living description.
    CDO_OBJECT hCdo = CDO_hFromTypeData(pvArea);
    // The loop runs over the addresses of the slots, not their values, so that each slot can be
    // cleared in place. It is then set to "none" even if the monitor left it as it was.
    for (CID_OBJECT* phSlot : {&psArea->hArtistId, &psArea->hSongId, &psArea->hSongTag})
    {
        if (*phSlot != CID_INVALID_OBJECT)
        {
            vCmeClear(hCdo, phSlot);
        }
        *phSlot = CID_INVALID_OBJECT;
    }
    psArea->un32SubType = CDO_SUBTYPE_NONE;
}
// Artist and song must both be equal for a 0. The song tag and the sub-type letter take no part,
// so the same song with another tag is still equal content.
int16_t n16EqualMusic(const void* pvA, const void* pvB)
{
    if ((pvA == nullptr) || (pvB == nullptr))
    {
        return -1;
    }
    const MUSIC_CONTENT_STRUCT* psA = static_cast<const MUSIC_CONTENT_STRUCT*>(pvA);
    const MUSIC_CONTENT_STRUCT* psB = static_cast<const MUSIC_CONTENT_STRUCT*>(pvB);
    if (CID_n16Equal(psA->hArtistId, psB->hArtistId) != 0)
    {
        return -1;
    }
    return (CID_n16Equal(psA->hSongId, psB->hSongId) == 0) ? 0 : -1;
}
// Compares two identifiers, two absent ones counting as equal.
int16_t n16CompareIds(CID_OBJECT hA, CID_OBJECT hB)
{
    if ((hA == CID_INVALID_OBJECT) && (hB == CID_INVALID_OBJECT))
    {
        return 0;
    }
    return CID_n16Compare(hA, hB);
}
int16_t n16CompareMusic(const void* pvA, const void* pvB)
{
    if ((pvA == nullptr) || (pvB == nullptr))
    {
        return CDO_COMPARE_INVALID;
    }
    const MUSIC_CONTENT_STRUCT* psA = static_cast<const MUSIC_CONTENT_STRUCT*>(pvA);
    const MUSIC_CONTENT_STRUCT* psB = static_cast<const MUSIC_CONTENT_STRUCT*>(pvB);
    // The artist decides first and the song only breaks a tie. Any result other than 0 for the
    // artists, including one that means "not comparable", is returned as it stands.
    const int16_t n16Artist = n16CompareIds(psA->hArtistId, psB->hArtistId);
    if (n16Artist != 0)
    {
        return n16Artist;
    }
    return n16CompareIds(psA->hSongId, psB->hSongId);
}
int32_t n32PrintMusic(const void* pvArea, OSAL_FILE_OBJECT hFile)
{
    if ((pvArea == nullptr) || (hFile == nullptr))
    {
        return -1;
    }
    const MUSIC_CONTENT_STRUCT* psArea = static_cast<const MUSIC_CONTENT_STRUCT*>(pvArea);
    int32_t n32Sum = 0;
    vCount(&n32Sum, OSAL_iPrintf(hFile, CDO_PRINT_SUBTYPE,
                                 pacLetterName(MUSIC_LETTERS, psArea->un32SubType, "MUSIC_UNKNOWN")));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_ARTIST_ID));
    vCount(&n32Sum, CID_n32Print(psArea->hArtistId, hFile));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_SONG_ID));
    vCount(&n32Sum, CID_n32Print(psArea->hSongId, hFile));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    // The tag line appears only when the tag yields a value; the blank line after it is printed
    // either way, so the block ends the same in both cases.
    uint32_t un32Tag = 0;
    if (eSongTagValue(psArea->hSongTag, &un32Tag) == KRA_RETURN_CODE_SUCCESS)
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, CDO_PRINT_SONG_TAG, static_cast<unsigned>(un32Tag)));
    }
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    return n32Sum;
}
// Matches on the artist or the song identifier. The song tag is not looked at, so searching for a
// tag finds nothing here.
BOOLEAN bMatchesMusic(const void* pvArea, CID_OBJECT hCid)
{
    if (pvArea == nullptr)
    {
        return FALSE;
    }
    const MUSIC_CONTENT_STRUCT* psArea = static_cast<const MUSIC_CONTENT_STRUCT*>(pvArea);
    return ((CID_n16Equal(hCid, psArea->hArtistId) == 0) || (CID_n16Equal(hCid, psArea->hSongId) == 0))
               ? TRUE
               : FALSE;
}

// Hook records (init and uninit are not needed by these types).
constexpr CDO_TYPE_HOOKS_STRUCT NONE_HOOKS = {nullptr,        nullptr,      nullptr, n16EqualNone,
                                              n16CompareNone, n32PrintNone, nullptr};
// The records are filled by position: init, uninit, release, equal, compare, print, matches. The
// three sub-type records share everything but the print hook, which brings in the letter table of
// its type.
constexpr CDO_TYPE_HOOKS_STRUCT ENTERTAINMENT_HOOKS = {
    nullptr,        nullptr, vReleaseSubtype, n16EqualSubtype, n16CompareSubtype, n32PrintEntertainment,
    bMatchesSubtype};
constexpr CDO_TYPE_HOOKS_STRUCT NEWS_HOOKS = {
    nullptr, nullptr, vReleaseSubtype, n16EqualSubtype, n16CompareSubtype, n32PrintNews, bMatchesSubtype};
constexpr CDO_TYPE_HOOKS_STRUCT NON_PROGRAM_HOOKS = {nullptr,         nullptr,           vReleaseSubtype,
                                                     n16EqualSubtype, n16CompareSubtype, n32PrintNonProgram,
                                                     bMatchesSubtype};
// Used only while no music hooks are registered. psTypeHooks swaps the whole record, not single
// hooks, so a registered record with a null member does not fall back to the function here.
constexpr CDO_TYPE_HOOKS_STRUCT MUSIC_HOOKS = {nullptr,         nullptr,       vReleaseMusic, n16EqualMusic,
                                               n16CompareMusic, n32PrintMusic, bMatchesMusic};

// Type records. REPORT and SPORTS have no hooks of their own: their services register them.
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_ENTERTAINMENT = {
    CDO_ENTERTAINMENT, "CDO_ENTERTAINMENT", "Entertainment", &SUBTYPE_DEFAULT, &ENTERTAINMENT_HOOKS};
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_MUSIC = {CDO_MUSIC, "CDO_MUSIC", "Music", &MUSIC_DEFAULT,
                                                  &MUSIC_HOOKS};
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_NEWS = {CDO_NEWS, "CDO_NEWS", "News", &SUBTYPE_DEFAULT, &NEWS_HOOKS};
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_NON_PROGRAM = {CDO_NON_PROGRAM, "CDO_NON_PROGRAM", "Non-Program",
                                                        &SUBTYPE_DEFAULT, &NON_PROGRAM_HOOKS};
// With null hooks and none registered, the area is neither released, printed nor matched, and
// CDO_n16Compare falls back to the type's identifier.
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_REPORT = {CDO_REPORT, "CDO_REPORT", "Traffic and Weather Reports",
                                                   &ZERO_AREA, nullptr};
// The zero area is a fallback: vTakeType prefers the sports area from the services when there is
// one.
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_SPORTS = {CDO_SPORTS, "CDO_SPORTS", "Sports", &ZERO_AREA, nullptr};
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_UNKNOWN = {CDO_UNKNOWN, "CDO_UNKNOWN", "Unknown Content Type",
                                                    &ZERO_AREA, &NONE_HOOKS};
// Supplies the text that CDO_pacDescription gives for a bad handle. Its row must stay last in
// gasTypes, because sInvalidEntry finds it by position.
constexpr CDO_TYPE_INTERFACE_STRUCT TYPE_INVALID = {CDO_INVALID, "CDO_INVALID", "Invalid Content Type",
                                                    &ZERO_AREA, &NONE_HOOKS};

// ---------------------------------------------------------------------------------------------
// The content-type table
// ---------------------------------------------------------------------------------------------

// In the order of initialisation, iteration and look-up. Written only during initialisation.
CDO_TYPE_ENTRY_STRUCT gasTypes[CDO_NUM_TYPES] = {
    {&TYPE_ENTERTAINMENT, CID_INVALID_OBJECT}, {&TYPE_MUSIC, CID_INVALID_OBJECT},
    {&TYPE_NEWS, CID_INVALID_OBJECT},          {&TYPE_NON_PROGRAM, CID_INVALID_OBJECT},
    {&TYPE_REPORT, CID_INVALID_OBJECT},        {&TYPE_SPORTS, CID_INVALID_OBJECT},
    {&TYPE_UNKNOWN, CID_INVALID_OBJECT},       {&TYPE_INVALID, CID_INVALID_OBJECT},
};

// The default entry (UNKNOWN) once the table is initialised.
CDO_TYPE_ENTRY_STRUCT* gpsDefaultType = nullptr;

// Returns null for a number without a row, so callers that pass on an outside value have to test
// the result.
CDO_TYPE_ENTRY_STRUCT* psEntry(uint32_t eType)
{
    for (CDO_TYPE_ENTRY_STRUCT& sEntry : gasTypes)
    {
        if (sEntry.psType->eType == eType)
        {
            return &sEntry;
        }
    }
    return nullptr;
}

const CDO_TYPE_ENTRY_STRUCT& sInvalidEntry()
{
    return gasTypes[CDO_NUM_TYPES - 1];
}

// Turns a handle into its body, or null when KRAO_bValid rejects it. The public functions rely on
// this to answer a bad handle with their "none" value instead of reading through it.
CDO_STRUCT* psCdo(CDO_OBJECT hCdo)
{
    return (KRAO_bValid(hCdo) == TRUE) ? static_cast<CDO_STRUCT*>(hCdo) : nullptr;
}

// A row's hooks: those its service registered, else the row's own.
const CDO_TYPE_HOOKS_STRUCT* psTypeHooks(const CDO_TYPE_INTERFACE_STRUCT* psType)
{
    const CDO_SERVICES_STRUCT& sS = sServices();
    const CDO_TYPE_HOOKS_STRUCT* psRegistered = nullptr;
    // Only these three types can have hooks from the services; the others go straight to the hooks
    // of their own row.
    switch (psType->eType)
    {
    case CDO_MUSIC:
        psRegistered = sS.psMusicHooks;
        break;
    case CDO_REPORT:
        psRegistered = sS.psReportHooks;
        break;
    case CDO_SPORTS:
        psRegistered = sS.psSportsHooks;
        break;
    default:
        break;
    }
    return (psRegistered != nullptr) ? psRegistered : psType->psHooks;
}

// Needs psTypeEntry to be set. CDO_hCreate sees to that by calling vTakeType before it hands out
// the handle.
const CDO_TYPE_HOOKS_STRUCT* psHooks(const CDO_STRUCT* psC)
{
    return psTypeHooks(psC->psTypeEntry->psType);
}

// The description takes the entry and a fresh copy of its default area.
void vTakeType(CDO_STRUCT* psC, CDO_TYPE_ENTRY_STRUCT* psNew)
{
    // The old area is overwritten without being released, so a description that already has
    // content must go through vReleaseArea first; otherwise the identifiers in it would be lost.
    // psNew must not be null.
    psC->psTypeEntry = psNew;
    const void* pvDefault =
        (psNew->psType->pvDefaultArea != nullptr) ? psNew->psType->pvDefaultArea : &ZERO_AREA;
    // Sports content has its default supplied by its service. That area must be at least
    // CDO_TYPE_AREA_SIZE bytes long, since the copy below takes the full size.
    if ((psNew->psType->eType == CDO_SPORTS) && (sServices().pvSportsArea != nullptr))
    {
        pvDefault = sServices().pvSportsArea;
    }
    memcpy(&psC->uArea, pvDefault, CDO_TYPE_AREA_SIZE);
}

// Uses the hooks of the current type, so it must run before psTypeEntry changes; the hooks of
// another type would read the same bytes as a different struct.
void vReleaseArea(CDO_STRUCT* psC)
{
    const CDO_TYPE_HOOKS_STRUCT* psH = psHooks(psC);
    if ((psH != nullptr) && (psH->vReleaseArea != nullptr))
    {
        psH->vReleaseArea(&psC->uArea);
    }
}

// The area of a description of the given type, else null.
void* pvAreaOf(CDO_OBJECT hCdo, uint32_t eType)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    // The type test is what makes the callers' casts valid, because all types share the same
    // bytes. Asking a NEWS description for its MUSIC area gives null, not NEWS content read as
    // music.
    if ((psC == nullptr) || (psC->psTypeEntry->psType->eType != eType))
    {
        return nullptr;
    }
    return &psC->uArea;
}

// Relies on the value of a text identifier being a string object, so it must be given only the
// text fields, not a type or content identifier.
STRING_OBJECT hText(CID_OBJECT hCid)
{
    return (hCid != CID_INVALID_OBJECT) ? static_cast<STRING_OBJECT>(CID_pvValue(hCid))
                                        : STRING_INVALID_OBJECT;
}

// One of the description's text identifiers, or none for a handle that is no description.
CID_OBJECT hTextId(CDO_OBJECT hCdo, CID_OBJECT CDO_STRUCT::*phField)
{
    // The pointer to member picks the field, so the four getters share one handle check.
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? psC->*phField : CID_INVALID_OBJECT;
}

// The print's frame lines.
constexpr size_t CDO_PRINT_LINE_LENGTH = 50;
struct PRINT_LINE
{
    // Two characters more than the fill: for a length of 50 the array has 52 places, with the
    // newline at index 50 and the NUL at 51.
    char acText[CDO_PRINT_LINE_LENGTH + 2]; // the characters, "\n" and the NUL
};
constexpr PRINT_LINE mkLine(char cFill)
{
    // The zero initialisation supplies the final NUL; the code below writes only indexes 0 to 50.
    PRINT_LINE sLine = {};
    for (size_t tIndex = 0; tIndex < CDO_PRINT_LINE_LENGTH; ++tIndex)
    {
        sLine.acText[tIndex] = cFill;
    }
    sLine.acText[CDO_PRINT_LINE_LENGTH] = '\n';
    return sLine;
}
// Both lines are built at compile time and already end in a newline, so a print with "%s\n" adds a
// blank line after them.
constexpr PRINT_LINE PLUS_LINE = mkLine('+');
constexpr PRINT_LINE DASH_LINE = mkLine('-');

} // namespace

// ---------------------------------------------------------------------------------------------
// Interface tables
// ---------------------------------------------------------------------------------------------

const CDO_INTERFACE_STRUCT CDO = {
    CDO_eType,          CDO_hId,       CDO_pacDescription, CDO_hArtist,       CDO_hArtistId,
    CDO_hTitle,         CDO_hTitleId,  CDO_hComposer,      CDO_hComposerId,   CDO_hContentInfo,
    CDO_hContentInfoId, CDO_hArtImage, CDO_n16Compare,     CDO_bIterateTypes, CDO_n32Print,
};
// This and the tables below are filled by position, so their order must follow the members of the
// interface structs.
const ENTERTAINMENT_INTERFACE_STRUCT ENTERTAINMENT = {ENTERTAINMENT_eSubType, ENTERTAINMENT_hId};
const MUSIC_INTERFACE_STRUCT MUSIC = {MUSIC_eSubType, MUSIC_hArtistId, MUSIC_hSongId, MUSIC_hSongTag};
const NEWS_INTERFACE_STRUCT NEWS = {NEWS_eSubType, NEWS_hId};
const NON_PROGRAM_INTERFACE_STRUCT NON_PROGRAM = {NON_PROGRAM_eSubType, NON_PROGRAM_hId};

// ---------------------------------------------------------------------------------------------
// Generic interface
// ---------------------------------------------------------------------------------------------

CDO_TYPE_ENUM CDO_eType(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? static_cast<CDO_TYPE_ENUM>(psC->psTypeEntry->psType->eType) : CDO_INVALID;
}

// The identifier belongs to the type's row, so all descriptions of one type return the same one.
// It is "none" until CDO_vSetTypeId has been called for the type.
CID_OBJECT CDO_hId(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? psC->psTypeEntry->hId : CID_INVALID_OBJECT;
}

// A bad handle gives "Invalid Content Type" from the last table row, so callers can print the
// result without a null test.
const char* CDO_pacDescription(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? psC->psTypeEntry->psType->pacDescription
                            : sInvalidEntry().psType->pacDescription;
}

// The text getters come in pairs: the identifier getter checks the handle and reads the field, and
// the string getter turns that identifier into its text. A bad handle and an empty field both end
// as STRING_INVALID_OBJECT.
STRING_OBJECT CDO_hArtist(CDO_OBJECT hCdo)
{
    return hText(CDO_hArtistId(hCdo));
}
CID_OBJECT CDO_hArtistId(CDO_OBJECT hCdo)
{
    return hTextId(hCdo, &CDO_STRUCT::hArtist);
}
STRING_OBJECT CDO_hTitle(CDO_OBJECT hCdo)
{
    return hText(CDO_hTitleId(hCdo));
}
CID_OBJECT CDO_hTitleId(CDO_OBJECT hCdo)
{
    return hTextId(hCdo, &CDO_STRUCT::hTitle);
}
STRING_OBJECT CDO_hComposer(CDO_OBJECT hCdo)
{
    return hText(CDO_hComposerId(hCdo));
}
CID_OBJECT CDO_hComposerId(CDO_OBJECT hCdo)
{
    return hTextId(hCdo, &CDO_STRUCT::hComposer);
}
STRING_OBJECT CDO_hContentInfo(CDO_OBJECT hCdo)
{
    return hText(CDO_hContentInfoId(hCdo));
}
CID_OBJECT CDO_hContentInfoId(CDO_OBJECT hCdo)
{
    return hTextId(hCdo, &CDO_STRUCT::hContentInfo);
}

// Gives the handle that CDO_eUpdateArt last stored and does not ask the art service again.
KRA_OBJECT CDO_hArtImage(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? psC->hArt : KRA_INVALID_OBJECT;
}

int16_t CDO_n16Compare(CDO_OBJECT hA, CDO_OBJECT hB)
{
    CDO_STRUCT* psA = psCdo(hA);
    CDO_STRUCT* psB = psCdo(hB);
    // Each type has exactly one row, so equal entry pointers mean equal types. From here on the
    // hooks of one description fit the areas of both.
    if ((psA == nullptr) || (psB == nullptr) || (psA->psTypeEntry != psB->psTypeEntry))
    {
        return CDO_COMPARE_INVALID;
    }
    const CDO_TYPE_HOOKS_STRUCT* psH = psHooks(psA);
    if ((psH != nullptr) && (psH->n16Compare != nullptr))
    {
        return psH->n16Compare(&psA->uArea, &psB->uArea);
    }
    // Without a compare hook only the type is compared, not the content: both descriptions share
    // this entry and therefore its identifier.
    if (psA->psTypeEntry->hId != CID_INVALID_OBJECT)
    {
        return CID_n16Compare(psA->psTypeEntry->hId, psB->psTypeEntry->hId);
    }
    return CDO_COMPARE_INVALID;
}

// FALSE means only that no function was given. A walk that the callback stops early still returns
// TRUE, so the caller has to note through pvArgument why it stopped.
BOOLEAN CDO_bIterateTypes(CDO_ITERATE_FUNCTION tnFunction, void* pvArgument)
{
    if (tnFunction == nullptr)
    {
        return FALSE;
    }
    for (const CDO_TYPE_ENTRY_STRUCT& sEntry : gasTypes)
    {
        // A type without an identifier has nothing to offer the callback and is passed over
        // without ending the walk.
        if (sEntry.hId == CID_INVALID_OBJECT)
        {
            continue;
        }
        if (tnFunction(sEntry.hId, static_cast<CDO_TYPE_ENUM>(sEntry.psType->eType),
                       sEntry.psType->pacDescription, pvArgument) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

// Prints the frame, the type, the four text fields and then whatever the type's print hook adds.
// Failed prints are left out of the total, so -1 comes back only for a bad handle or a missing
// file.
int32_t CDO_n32Print(CDO_OBJECT hCdo, OSAL_FILE_OBJECT hFile)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    if ((psC == nullptr) || (hFile == nullptr))
    {
        return -1;
    }
    const CDO_TYPE_INTERFACE_STRUCT* psType = psC->psTypeEntry->psType;
    int32_t n32Sum = 0;
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", PLUS_LINE.acText));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", "Content Description Object (CDO)\n"));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", DASH_LINE.acText));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "hCDO = 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(psC)));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s\n", DASH_LINE.acText));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "eType: %s\n\n", psType->pacName));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "pacDescription: %s\n\n", psType->pacDescription));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "Content Description Id (hId = 0x%" PRIxPTR ")\n",
                                 reinterpret_cast<uintptr_t>(psC->psTypeEntry->hId)));
    vCount(&n32Sum, CID_n32Print(psC->psTypeEntry->hId, hFile));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s\n", DASH_LINE.acText));
    // Copies of the four handles, taken for this print; no ownership moves. A new text field needs
    // a row here to be printed.
    const struct
    {
        const char* pacLabel; // the field's heading
        CID_OBJECT hCid;      // the field
    } asFields[] = {
        {"Artist", psC->hArtist},
        {"Title", psC->hTitle},
        {"Composer", psC->hComposer},
        {"ContentInfo", psC->hContentInfo},
    };
    for (const auto& sField : asFields)
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, "%s (hCID = 0x%" PRIxPTR ")\n", sField.pacLabel,
                                     reinterpret_cast<uintptr_t>(sField.hCid)));
        vCount(&n32Sum, CID_n32Print(sField.hCid, hFile));
        vCount(&n32Sum, OSAL_iPrintf(hFile, "%s", CDO_PRINT_NEWLINE));
    }
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s\n", DASH_LINE.acText));
    const CDO_TYPE_HOOKS_STRUCT* psH = psHooks(psC);
    if ((psH != nullptr) && (psH->n32Print != nullptr))
    {
        // A hook that returns -1 does not lower the total, since vCount ignores it.
        vCount(&n32Sum, psH->n32Print(&psC->uArea, hFile));
    }
    vCount(&n32Sum, OSAL_iPrintf(hFile, "%s\n", PLUS_LINE.acText));
    return n32Sum;
}

// ---------------------------------------------------------------------------------------------
// Library-internal operations
// ---------------------------------------------------------------------------------------------

BOOLEAN CDO_bInitialize(void)
{
    // Starts the rows in table order. A type's bInit is run from this loop, so hooks registered
    // afterwards are used but not started by it; services should be set before this call.
    for (size_t tIndex = 0; tIndex < CDO_NUM_TYPES; ++tIndex)
    {
        CDO_TYPE_ENTRY_STRUCT& sEntry = gasTypes[tIndex];
        const CDO_TYPE_HOOKS_STRUCT* psH = psTypeHooks(sEntry.psType);
        if ((psH != nullptr) && (psH->bInit != nullptr) && (psH->bInit() != TRUE))
        {
            // Undoes the rows before the failed one, last first; the failed row itself is not
            // undone. Counting with tUndo - 1 keeps the unsigned index from wrapping: a failure at
            // index 4 undoes 3, 2, 1 and 0, and one at index 0 undoes nothing.
            for (size_t tUndo = tIndex; tUndo > 0; --tUndo)
            {
                const CDO_TYPE_HOOKS_STRUCT* psUndo = psTypeHooks(gasTypes[tUndo - 1].psType);
                if ((psUndo != nullptr) && (psUndo->vUninit != nullptr))
                {
                    psUndo->vUninit();
                }
            }
            // The UNKNOWN row is not the last one, so the default may already be set when a later
            // row fails. Clearing it keeps CDO_hCreate refusing.
            gpsDefaultType = nullptr;
            return FALSE;
        }
        // Setting the default entry is what opens the module for CDO_hCreate.
        if (sEntry.psType->eType == CDO_UNKNOWN)
        {
            gpsDefaultType = &sEntry;
        }
    }
    return TRUE;
}

// Runs forward through the table, unlike the undo in CDO_bInitialize, so an uninit hook must not
// depend on a type in an earlier row. The type identifiers stay in the table.
void CDO_vUninitialize(void)
{
    for (CDO_TYPE_ENTRY_STRUCT& sEntry : gasTypes)
    {
        const CDO_TYPE_HOOKS_STRUCT* psH = psTypeHooks(sEntry.psType);
        if ((psH != nullptr) && (psH->vUninit != nullptr))
        {
            psH->vUninit();
        }
    }
    // Descriptions made after this would have no table to belong to.
    gpsDefaultType = nullptr;
}

// Gives a type the identifier that CDO_hId returns and that makes CDO_bIterateTypes include the
// type. A number without a row is ignored.
void CDO_vSetTypeId(uint32_t eType, CID_OBJECT hId)
{
    CDO_TYPE_ENTRY_STRUCT* psE = psEntry(eType);
    if (psE != nullptr)
    {
        psE->hId = hId;
    }
}

CDO_OBJECT CDO_hCreate(KRA_OBJECT hOwner)
{
    // Before CDO_bInitialize has succeeded, and again after CDO_vUninitialize, there is no type to
    // start with, so nothing is created.
    if (gpsDefaultType == nullptr)
    {
        return CDO_INVALID_OBJECT;
    }
    CDO_STRUCT* psC = static_cast<CDO_STRUCT*>(KRAO_hCreate("CDO", sizeof(CDO_STRUCT), hOwner, 0));
    if (psC == nullptr)
    {
        return CDO_INVALID_OBJECT;
    }
    // A new description starts as UNKNOWN; CDO_hChangeType gives it its real type later. This must
    // come before the handle is returned, because the other functions read psTypeEntry without a
    // null test.
    vTakeType(psC, gpsDefaultType);
    return psC;
}

void CDO_vDestroy(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    if (psC == nullptr)
    {
        return;
    }
    // All clearing happens while the object is still valid: the monitor is handed the description,
    // and the release hooks find it again through CDO_hFromTypeData, which asks KRAO_bValid.
    // KRAO_vDestroy therefore has to come last.
    for (CID_OBJECT* phSlot : {&psC->hArtist, &psC->hTitle, &psC->hComposer, &psC->hContentInfo})
    {
        vCmeClear(psC, phSlot);
    }
    // Only the handle is forgotten; the art object is not the description's to release.
    psC->hArt = KRA_INVALID_OBJECT;
    vReleaseArea(psC);
    // After CDO_vUninitialize there is no default entry, and the monitor is then told of a change
    // to "no identifier".
    CID_OBJECT hDefaultId = (gpsDefaultType != nullptr) ? gpsDefaultType->hId : CID_INVALID_OBJECT;
    vCmeReplace(psC, psC->psTypeEntry->hId, hDefaultId);
    KRAO_vDestroy(psC);
}

CDO_OBJECT CDO_hChangeType(CDO_OBJECT hCdo, uint32_t eType)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    if (psC == nullptr)
    {
        return CDO_INVALID_OBJECT;
    }
    // Asking for the type it already has keeps the content; without this test the area would be
    // released and reset to its default.
    if (psC->psTypeEntry->psType->eType == eType)
    {
        return psC;
    }
    // Must come first, while psTypeEntry still names the type that the area's bytes belong to.
    vReleaseArea(psC);
    // The default entry is always the UNKNOWN row of the table.
    CDO_TYPE_ENTRY_STRUCT* psDefault = (gpsDefaultType != nullptr) ? gpsDefaultType : psEntry(CDO_UNKNOWN);
    // The change goes by way of UNKNOWN, and each step tells the monitor before switching the
    // entry. MUSIC to NEWS is reported as MUSIC to UNKNOWN and then UNKNOWN to NEWS. The text
    // fields and the art are not touched.
    vCmeReplace(psC, psC->psTypeEntry->hId, psDefault->hId);
    vTakeType(psC, psDefault);
    CDO_TYPE_ENTRY_STRUCT* psNew = psEntry(eType);
    // A number without a row leaves the description as UNKNOWN, with its old content gone, and not
    // in its former type. A request for UNKNOWN itself is also complete at this point.
    if ((psNew == nullptr) || (psNew == psDefault))
    {
        return psC;
    }
    vCmeReplace(psC, psDefault->hId, psNew->hId);
    vTakeType(psC, psNew);
    return psC;
}

KRA_RETURN_CODE_ENUM CDO_eUpdateText(KRA_OBJECT hChannel, const CDO_TEXT_DATA_STRUCT* psData,
                                     uint32_t un32Mask)
{
    if (psData == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The caller names the channel, and the service supplies its description. A missing service
    // and a channel without a description both end in INVALID_OBJECT.
    CDO_STRUCT* psC = psCdo(hChannelOwnCdo(hChannel));
    if (psC == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // Ties together, for each text, its mask bit, identifier type, source, slot and change bit.
    // The slots point into the description, so the updates below write to it directly.
    const struct
    {
        uint32_t un32Field;  // CDO_FIELD_* bit of the mask
        uint32_t eCidType;   // identifier type
        const char* pacText; // the module's text
        CID_OBJECT* phSlot;  // the description's field
        uint32_t un32Change; // channel change bit
    } asFields[] = {
        {CDO_FIELD_ARTIST, CID_ARTIST_TEXT, psData->pacArtist, &psC->hArtist, CDO_CHANGE_ARTIST},
        {CDO_FIELD_TITLE, CID_TITLE_TEXT, psData->pacTitle, &psC->hTitle, CDO_CHANGE_TITLE},
        {CDO_FIELD_COMPOSER, CID_COMPOSER_TEXT, psData->pacComposer, &psC->hComposer, CDO_CHANGE_COMPOSER},
        {CDO_FIELD_CONTENTINFO, CID_CONTENTINFO_TEXT, psData->pacContentInfo, &psC->hContentInfo,
         CDO_CHANGE_CONTENTINFO},
    };
    uint32_t un32Changes = 0;
    for (const auto& sField : asFields)
    {
        // An unselected field keeps its text, which differs from a selected field without text.
        // With the artist and title bits set, artist "A" and title "", the artist is updated, the
        // title is cleared and the composer stays.
        if ((un32Mask & sField.un32Field) == 0)
        {
            continue;
        }
        // An empty text is no text: it clears the field instead of leaving the old one on show.
        const char* pacText =
            ((sField.pacText != nullptr) && (sField.pacText[0] != '\0')) ? sField.pacText : nullptr;
        // The change bit depends on the monitor's answer and not on the mask, so a text that it
        // reports as unchanged adds nothing to the notification.
        if (bCmeUpdate(psC, sField.eCidType, pacText, sField.phSlot) == TRUE)
        {
            un32Changes |= sField.un32Change;
        }
    }
    // A subscribed channel is notified even when un32Changes is 0, so the receiver must accept an
    // empty set of changes.
    if (bChannelSubscribed(hChannel))
    {
        vChannelNotify(hChannel, un32Changes);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CDO_eUpdateArt(CDO_OBJECT hCdo, KRA_OBJECT hChannel)
{
    if ((hCdo == CDO_INVALID_OBJECT) || (hChannel == KRA_INVALID_OBJECT))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // These getters accept a bad handle and give their "none" values, so the handle itself need
    // not be checked until the result is about to be stored.
    const int32_t n32ArtId = CDO_n32ArtId(hCdo);
    const CDO_TYPE_ENUM eType = CDO_eType(hCdo);
    int16_t n16ServiceId = 0;
    const CDO_SERVICES_STRUCT& sS = sServices();
    // A channel that is not subscribed, or has no service for the id, asks for its art with
    // service id 0.
    if (bChannelSubscribed(hChannel) && (sS.n16ChannelServiceId != nullptr))
    {
        n16ServiceId = sS.n16ChannelServiceId(hChannel);
    }
    // The art object stays the art service's: the description only remembers which it is.
    KRA_OBJECT hNew = hContentArt(hChannel, n16ServiceId, n32ArtId, eType);
    CDO_STRUCT* psC = psCdo(hCdo);
    if (psC == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // The same art object again is no change, so listeners are not notified for nothing. Going
    // from some art to none does count as a change.
    if (hNew == psC->hArt)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    // Stored before the notification, so that a listener calling CDO_hArtImage already gets the
    // new art.
    psC->hArt = hNew;
    vChannelNotify(hChannel, CDO_CHANGE_ART);
    return KRA_RETURN_CODE_SUCCESS;
}

// Only remembers the number. The art handle itself changes at the next CDO_eUpdateArt.
void CDO_vSetArtId(CDO_OBJECT hCdo, int32_t n32ArtId)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    if (psC != nullptr)
    {
        psC->n32ArtId = n32ArtId;
    }
}

int32_t CDO_n32ArtId(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? psC->n32ArtId : CDO_ART_ID_NONE;
}

// The pointer leads into the description, so it ends with it. The caller must read the bytes as
// the current type's struct, and a change of type rewrites them in place.
void* CDO_pvTypeData(CDO_OBJECT hCdo)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    return (psC != nullptr) ? &psC->uArea : nullptr;
}

CDO_OBJECT CDO_hFromTypeData(const void* pvArea)
{
    if (pvArea == nullptr)
    {
        return CDO_INVALID_OBJECT;
    }
    // Steps back from the area to the start of the description that holds it: were uArea at offset
    // 64, an area at 0x1040 would give 0x1000. KRAO_bValid then decides whether an object really
    // starts there.
    const uintptr_t tBody = reinterpret_cast<uintptr_t>(pvArea) - offsetof(CDO_STRUCT, uArea);
    CDO_OBJECT hCdo = reinterpret_cast<CDO_OBJECT>(tBody);
    return (KRAO_bValid(hCdo) == TRUE) ? hCdo : CDO_INVALID_OBJECT;
}

BOOLEAN CDO_bContentMatches(CDO_OBJECT hCdo, CID_OBJECT hCid)
{
    CDO_STRUCT* psC = psCdo(hCdo);
    // An absent identifier is refused here, so it cannot match a field that is merely empty.
    if ((psC == nullptr) || (hCid == CID_INVALID_OBJECT))
    {
        return FALSE;
    }
    // The type and the four texts are common to all descriptions and are tried first; the hook is
    // asked about the type's own area only when none of them match.
    for (CID_OBJECT hField :
         {psC->psTypeEntry->hId, psC->hArtist, psC->hTitle, psC->hComposer, psC->hContentInfo})
    {
        if (CID_n16Equal(hCid, hField) == 0)
        {
            return TRUE;
        }
    }
    const CDO_TYPE_HOOKS_STRUCT* psH = psHooks(psC);
    if ((psH != nullptr) && (psH->bContentMatches != nullptr))
    {
        return psH->bContentMatches(&psC->uArea, hCid);
    }
    return FALSE;
}

CID_OBJECT CDO_hCreateCid(CDO_OBJECT hCdo, uint32_t eType, const void* pvRaw)
{
    // Identifiers are made through the description's parent, which the service takes as the
    // channel. A description without a parent therefore cannot create any.
    KRA_OBJECT hOwner = KRAO_hParent(hCdo);
    if (hOwner == KRA_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    const CDO_SERVICES_STRUCT& sS = sServices();
    return (sS.hChannelCreateCid != nullptr) ? sS.hChannelCreateCid(hOwner, eType, pvRaw)
                                             : CID_INVALID_OBJECT;
}

// The record is the table row's own. Hooks registered by the services do not show in its psHooks;
// psTypeHooks is what takes them into account.
const CDO_TYPE_INTERFACE_STRUCT* CDO_psTypeRecord(uint32_t eType)
{
    CDO_TYPE_ENTRY_STRUCT* psE = psEntry(eType);
    return (psE != nullptr) ? psE->psType : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sub-type interfaces
// ---------------------------------------------------------------------------------------------

namespace
{

// eType must be one of the three types that use CDO_SUBTYPE_CONTENT_STRUCT, because the area is
// cast to it. A description of any other type gives CDO_SUBTYPE_NONE.
uint32_t un32SubTypeOf(CDO_OBJECT hCdo, uint32_t eType)
{
    const void* pvArea = pvAreaOf(hCdo, eType);
    return (pvArea != nullptr) ? static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea)->un32SubType
                               : CDO_SUBTYPE_NONE;
}

CID_OBJECT hSubTypeIdOf(CDO_OBJECT hCdo, uint32_t eType)
{
    const void* pvArea = pvAreaOf(hCdo, eType);
    return (pvArea != nullptr) ? static_cast<const CDO_SUBTYPE_CONTENT_STRUCT*>(pvArea)->hId
                               : CID_INVALID_OBJECT;
}

// Null stands for both a bad handle and a description that is not music, so the music getters need
// only one test.
const MUSIC_CONTENT_STRUCT* psMusic(CDO_OBJECT hCdo)
{
    return static_cast<const MUSIC_CONTENT_STRUCT*>(pvAreaOf(hCdo, CDO_MUSIC));
}

} // namespace

// The public getters here just fix the type for the shared helpers, so calling one on a
// description of another type gives "none" instead of that type's content.
uint32_t ENTERTAINMENT_eSubType(CDO_OBJECT hCdo)
{
    return un32SubTypeOf(hCdo, CDO_ENTERTAINMENT);
}
CID_OBJECT ENTERTAINMENT_hId(CDO_OBJECT hCdo)
{
    return hSubTypeIdOf(hCdo, CDO_ENTERTAINMENT);
}
uint32_t NEWS_eSubType(CDO_OBJECT hCdo)
{
    return un32SubTypeOf(hCdo, CDO_NEWS);
}
CID_OBJECT NEWS_hId(CDO_OBJECT hCdo)
{
    return hSubTypeIdOf(hCdo, CDO_NEWS);
}
uint32_t NON_PROGRAM_eSubType(CDO_OBJECT hCdo)
{
    return un32SubTypeOf(hCdo, CDO_NON_PROGRAM);
}
CID_OBJECT NON_PROGRAM_hId(CDO_OBJECT hCdo)
{
    return hSubTypeIdOf(hCdo, CDO_NON_PROGRAM);
}
uint32_t MUSIC_eSubType(CDO_OBJECT hCdo)
{
    const MUSIC_CONTENT_STRUCT* psArea = psMusic(hCdo);
    return (psArea != nullptr) ? psArea->un32SubType : CDO_SUBTYPE_NONE;
}
CID_OBJECT MUSIC_hArtistId(CDO_OBJECT hCdo)
{
    const MUSIC_CONTENT_STRUCT* psArea = psMusic(hCdo);
    return (psArea != nullptr) ? psArea->hArtistId : CID_INVALID_OBJECT;
}
CID_OBJECT MUSIC_hSongId(CDO_OBJECT hCdo)
{
    const MUSIC_CONTENT_STRUCT* psArea = psMusic(hCdo);
    return (psArea != nullptr) ? psArea->hSongId : CID_INVALID_OBJECT;
}
CID_OBJECT MUSIC_hSongTag(CDO_OBJECT hCdo, uint32_t un32Kind)
{
    const MUSIC_CONTENT_STRUCT* psArea = psMusic(hCdo);
    // Only one kind of song tag is held, so a request for another kind gets no identifier, even if
    // a tag is present.
    return ((psArea != nullptr) && (un32Kind == MUSIC_SONG_TAG_KIND)) ? psArea->hSongTag : CID_INVALID_OBJECT;
}
