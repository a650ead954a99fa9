// Movie descriptions (see movie.h).
#include "dataservices/movies/movie.h"

#include <cstring>

#include "core/kra_object.h"
#include "osal/osal_ll.h"

namespace
{

// Tells a MOVIE from any other library object behind a live handle.
constexpr uint32_t kMovieMagic = 0x4D4F5649; // "MOVI"

// A movie's body.
typedef struct
{
    // Written last in MOVIE_hCreateKey and zeroed first thing before the object is freed, so
    // psMovie refuses a movie whose rating list does not exist yet or is already gone.
    uint32_t un32Magic;                        // kMovieMagic while alive
    int16_t n16Id;                             // MVID
    STRING_OBJECT ahNames[MOVIE_LANGUAGES];    // English, Spanish, French name (owned)
    uint8_t un8RunTime;                        // minutes
    STRING_OBJECT hActors;                     // actors (owned)
    STRING_OBJECT ahSynopses[MOVIE_LANGUAGES]; // English, Spanish, French synopsis (owned)
    OSAL_LL_OBJECT hRatings;                   // "MOVIE:Ratings" of MOVIE_RATING_STRUCT blocks
    // Points into a block that hRatings holds, so it must be cleared before that list is emptied.
    const MOVIE_RATING_STRUCT* psUsMpaa;       // the last US MPAA record, or null
    // While it is 1, the three fields below replace the rating of the one system they name;
    // ratings of other systems are unaffected. While it is 0 they may hold old values and are not
    // read.
    uint8_t bOverride;                         // 1 while a theatre's rating applies
    uint32_t eOverrideSystem;                  // the theatre's rating system
    uint32_t eOverrideRating;                  // the theatre's rating
    STRING_OBJECT hOverrideText;               // the theatre's rating text (not owned)
} MOVIE_STRUCT;

// Indexed by the rating-system code, so the order must follow the codes.
constexpr const char* kSystemTexts[MOVIE_RATING_SYSTEM_COUNT] = {
    "MOVIE_RATING_SYSTEM_US_MPAA", "MOVIE_RATING_SYSTEM_CANADA1", "MOVIE_RATING_SYSTEM_CANADA2",
    "MOVIE_RATING_SYSTEM_QUEBEC", "MOVIE_RATING_SYSTEM_MEXICO"};

// Indexed by the rating code. One numbering runs through all systems, so the code alone finds the
// text: 5 is the last MPAA entry and 6 the first CANADA1 one.
constexpr const char* kRatingTexts[MOVIE_RATING_COUNT] = {
    "MOVIE_RATING_MPAA_UNRATED",    "MOVIE_RATING_MPAA_G",          "MOVIE_RATING_MPAA_PG",
    "MOVIE_RATING_MPAA_PG13",       "MOVIE_RATING_MPAA_R",          "MOVIE_RATING_MPAA_NC17",
    "MOVIE_RATING_CANADA1_UNRATED", "MOVIE_RATING_CANADA1_G",       "MOVIE_RATING_CANADA1_PG",
    "MOVIE_RATING_CANADA1_14A",     "MOVIE_RATING_CANADA1_18A",     "MOVIE_RATING_CANADA1_R",
    "MOVIE_RATING_CANADA2_UNRATED", "MOVIE_RATING_CANADA2_G",       "MOVIE_RATING_CANADA2_PG",
    "MOVIE_RATING_CANADA2_14",      "MOVIE_RATING_CANADA2_18",      "MOVIE_RATING_CANADA2_E",
    "MOVIE_RATING_CANADA2_R",       "MOVIE_RATING_QUEBEC_NONCLASS", "MOVIE_RATING_QUEBEC_G",
    "MOVIE_RATING_QUEBEC_13PLUS",   "MOVIE_RATING_QUEBEC_16PLUS",   "MOVIE_RATING_QUEBEC_18PLUS",
    "MOVIE_RATING_MEXICO_SC",       "MOVIE_RATING_MEXICO_AA",       "MOVIE_RATING_MEXICO_A",
    "MOVIE_RATING_MEXICO_B",        "MOVIE_RATING_MEXICO_B15",      "MOVIE_RATING_MEXICO_C",
    "MOVIE_RATING_MEXICO_D"};

// These labels carry no line end, because the text and its newline are printed after them; the "No
// ..." lines below are complete.
constexpr const char* kNameLabels[MOVIE_LANGUAGES] = {
    "\tEnglish Name = ", "\tSpanish Name = ", "\tFrench Name = "};
constexpr const char* kNoNameLines[MOVIE_LANGUAGES] = {"\tNo English Name\n", "\tNo Spanish Name\n",
                                                       "\tNo French Name\n"};
constexpr const char* kSynopsisLabels[MOVIE_LANGUAGES] = {
    "\tEnglish Synopsis = ", "\tSpanish Synopsis = ", "\tFrench Synopsis = "};
// A missing English synopsis writes no line.
constexpr const char* kNoSynopsisLines[MOVIE_LANGUAGES] = {nullptr, "\tNo Spanish Synopsis\n",
                                                           "\tNo French Synopsis\n"};

// Handles are checked through the live-object set before the body is read, so a stale movie
// answers as none instead of being read after it was freed.
MOVIE_STRUCT* psMovie(MOVIE_OBJECT hMovie)
{
    if (hMovie == nullptr || KRAO_bValid(hMovie) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<MOVIE_STRUCT*>(hMovie);
    // A live handle may still belong to another kind of object, which the magic rules out.
    return ps->un32Magic == kMovieMagic ? ps : nullptr;
}

// Orders by system first and by rating within a system: system 0 with rating 5 comes before system
// 1 with rating 2. Texts and broadcast codes do not count, so 0 means the same system and rating.
// The values are compared, not subtracted, because a 32-bit difference could lose its sign in
// int16_t.
int16_t n16CompareRatings(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const MOVIE_RATING_STRUCT*>(pvA);
    const auto* psB = static_cast<const MOVIE_RATING_STRUCT*>(pvB);
    if (psA->eSystem != psB->eSystem)
    {
        return psA->eSystem < psB->eSystem ? -1 : 1;
    }
    if (psA->eRating != psB->eRating)
    {
        return psA->eRating < psB->eRating ? -1 : 1;
    }
    return 0;
}

// Matches the KRAO_hCreate of the block in MOVIE_hCreate. The two text handles inside the record
// are not destroyed, since the movie does not own them.
void vReleaseRating(void* pvData)
{
    KRAO_vDestroy(pvData);
}

// The blocks are released through the list before the list itself is deleted, as the list is the
// way to reach them. A null list is skipped and the handle is cleared afterwards, so a repeated
// call does nothing.
void vDropRatings(MOVIE_STRUCT* ps)
{
    ps->psUsMpaa = nullptr;
    if (ps->hRatings != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(ps->hRatings, vReleaseRating);
        (void)OSAL_eLinkedListDelete(ps->hRatings);
        ps->hRatings = nullptr;
    }
}

// The text in the asked language, falling back to English for a missing Spanish or French text.
STRING_OBJECT hInLanguage(const STRING_OBJECT ahTexts[MOVIE_LANGUAGES], uint32_t* peLanguage)
{
    if (peLanguage == nullptr)
    {
        return nullptr;
    }
    // The language is both input and output: on return it names the language of the text actually
    // given. Asking for French when only English exists returns the English text and changes the
    // value to English. If English is missing too, the result is null with English reported.
    switch (*peLanguage)
    {
    case MOVIE_LANGUAGE_ENGLISH:
        return ahTexts[MOVIE_LANGUAGE_ENGLISH];
    case MOVIE_LANGUAGE_SPANISH:
    case MOVIE_LANGUAGE_FRENCH:
        if (ahTexts[*peLanguage] != nullptr)
        {
            return ahTexts[*peLanguage];
        }
        *peLanguage = MOVIE_LANGUAGE_ENGLISH;
        return ahTexts[MOVIE_LANGUAGE_ENGLISH];
    // An unknown language is not treated as English: the caller gets null and the invalid marker.
    default:
        *peLanguage = MOVIE_LANGUAGE_INVALID;
        return nullptr;
    }
}

// Carries the walk's context through the list's single argument pointer. It lives on the stack of
// MOVIE_eIterateRatings and is valid only during that call.
struct RatingWalk
{
    const MOVIE_STRUCT* psMovie;  // the movie walked
    MOVIE_RATING_ITERATOR bVisit; // the caller's visitor
    void* pvArg;                  // its argument
};

// Adapts a list block to the caller's visitor and hands the visitor's answer back to the list
// walk.
BOOLEAN bVisitRating(void* pvData, void* pvArg)
{
    const auto* psRating = static_cast<const MOVIE_RATING_STRUCT*>(pvData);
    const auto* psWalk = static_cast<const RatingWalk*>(pvArg);
    const MOVIE_STRUCT* ps = psWalk->psMovie;
    // The theatre's rating stands in for the record of the same system, keeping that record's
    // system text. An override for a system the movie has no record of is therefore not visited at
    // all.
    if (ps->bOverride != 0 && ps->eOverrideSystem == psRating->eSystem)
    {
        return psWalk->bVisit(psRating->eSystem, psRating->hSystemText, ps->eOverrideRating,
                              ps->hOverrideText, psWalk->pvArg);
    }
    return psWalk->bVisit(psRating->eSystem, psRating->hSystemText, psRating->eRating, psRating->hRatingText,
                          psWalk->pvArg);
}

// A STRING that cannot be written counts 0.
int32_t n32Text(STRING_OBJECT hText, OSAL_FILE_OBJECT hFile)
{
    const int32_t n32 = STRING_n32WriteToFile(hText, hFile);
    return n32 > 0 ? n32 : 0;
}

// A failed print returns a negative number; counting it as 0 keeps it from reducing the total.
int32_t n32Out(int iWritten)
{
    return iWritten > 0 ? iWritten : 0;
}

// The visitor can return only a BOOLEAN, so the character count travels back through this struct.
struct PrintWalk
{
    OSAL_FILE_OBJECT hFile; // where to print
    int32_t n32Total;       // characters so far
};

BOOLEAN bPrintRating(uint32_t eSystem, STRING_OBJECT hSystemText, uint32_t eRating, STRING_OBJECT hRatingText,
                     void* pvArg)
{
    auto* psPrint = static_cast<PrintWalk*>(pvArg);
    OSAL_FILE_OBJECT hFile = psPrint->hFile;
    psPrint->n32Total +=
        n32Out(OSAL_iPrintf(hFile, "\teRatingSystem = %s\n", MOVIE_pacRatingSystemText(eSystem)));
    psPrint->n32Total += n32Out(OSAL_iPrintf(hFile, "\thRatingSystemText = "));
    psPrint->n32Total += n32Text(hSystemText, hFile);
    psPrint->n32Total += n32Out(OSAL_iPrintf(hFile, "\n\teRating = %s\n", MOVIE_pacRatingText(eRating)));
    psPrint->n32Total += n32Out(OSAL_iPrintf(hFile, "\thRatingText = "));
    psPrint->n32Total += n32Text(hRatingText, hFile);
    psPrint->n32Total += n32Out(OSAL_iPrintf(hFile, "\n"));
    // Goes on to the next rating even if a write failed.
    return TRUE;
}

} // namespace

const char* MOVIE_pacRatingSystemText(uint32_t eSystem)
{
    // A code at or past the count gets a fixed text instead of reading beyond the table.
    return eSystem < MOVIE_RATING_SYSTEM_COUNT ? kSystemTexts[eSystem] : "MOVIE_RATING_SYSTEM_UNKNOWN";
}

const char* MOVIE_pacRatingText(uint32_t eRating)
{
    return eRating < MOVIE_RATING_COUNT ? kRatingTexts[eRating] : "MOVIE_RATING_UNKNOWN";
}

BOOLEAN MOVIE_bIsValid(MOVIE_OBJECT hMovie)
{
    return psMovie(hMovie) != nullptr ? TRUE : FALSE;
}

// MOVIE_ID_NULL is also what a movie from MOVIE_hCreateKey holds until MOVIE_bSetId, so this
// answer alone does not prove the handle invalid.
int16_t MOVIE_tId(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? MOVIE_ID_NULL : ps->n16Id;
}

// The handle returned still belongs to the movie: the caller must not destroy it, and it ends with
// MOVIE_vDestroy.
STRING_OBJECT MOVIE_hEnglishName(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? nullptr : ps->ahNames[MOVIE_LANGUAGE_ENGLISH];
}

// For an invalid movie the language is left untouched, whereas an unknown language is overwritten
// with the invalid marker.
STRING_OBJECT MOVIE_hName(MOVIE_OBJECT hMovie, uint32_t* peLanguage)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? nullptr : hInLanguage(ps->ahNames, peLanguage);
}

uint8_t MOVIE_un8RunTime(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? MOVIE_RUN_TIME_NULL : ps->un8RunTime;
}

STRING_OBJECT MOVIE_hActors(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? nullptr : ps->hActors;
}

STRING_OBJECT MOVIE_hEnglishSynopsis(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? nullptr : ps->ahSynopses[MOVIE_LANGUAGE_ENGLISH];
}

// The fallback is decided separately from the name's, so a movie may give a French name and an
// English synopsis; check the language after each call.
STRING_OBJECT MOVIE_hSynopsis(MOVIE_OBJECT hMovie, uint32_t* peLanguage)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    return ps == nullptr ? nullptr : hInLanguage(ps->ahSynopses, peLanguage);
}

// Gives the US MPAA rating only. MOVIE_RATING_NULL means no valid movie, MOVIE_RATING_UNKNOWN a
// movie without such a record.
uint32_t MOVIE_eRating(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return MOVIE_RATING_NULL;
    }
    // A theatre's MPAA rating wins even when the movie has no MPAA record of its own.
    if (ps->bOverride != 0 && ps->eOverrideSystem == MOVIE_RATING_SYSTEM_US_MPAA)
    {
        return ps->eOverrideRating;
    }
    return ps->psUsMpaa != nullptr ? ps->psUsMpaa->eRating : MOVIE_RATING_UNKNOWN;
}

// Makes the same choice as MOVIE_eRating, so code and text belong together; keep the two
// conditions alike. An override without a text gives null, not the movie's own text.
STRING_OBJECT MOVIE_hRatingText(MOVIE_OBJECT hMovie)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return nullptr;
    }
    if (ps->bOverride != 0 && ps->eOverrideSystem == MOVIE_RATING_SYSTEM_US_MPAA)
    {
        return ps->hOverrideText;
    }
    return ps->psUsMpaa != nullptr ? ps->psUsMpaa->hRatingText : nullptr;
}

KRA_RETURN_CODE_ENUM MOVIE_eIterateRatings(MOVIE_OBJECT hMovie, MOVIE_RATING_ITERATOR bVisit, void* pvArg)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr || bVisit == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    RatingWalk sWalk = {ps, bVisit, pvArg};
    // Every list result other than OSAL_SUCCESS is reported as the one general error.
    return OSAL_eLinkedListIterate(ps->hRatings, bVisitRating, &sWalk) == OSAL_SUCCESS
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Returns the characters written, or -1 for bad arguments, in which case nothing is printed.
// Verbosity 0 gives one line; every higher level up to the maximum gives the same full listing.
int32_t MOVIE_n32FPrintf(MOVIE_OBJECT hMovie, OSAL_FILE_OBJECT hFile, uint32_t un32Verbosity)
{
    const MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr || hFile == nullptr || un32Verbosity > MOVIE_PRINT_MAX_VERBOSITY)
    {
        return -1;
    }
    int32_t n32Total = 0;
    if (un32Verbosity == 0)
    {
        n32Total += n32Out(OSAL_iPrintf(hFile, "MOVIE: "));
        n32Total += n32Text(ps->ahNames[MOVIE_LANGUAGE_ENGLISH], hFile);
        n32Total += n32Out(OSAL_iPrintf(hFile, "(MVID:%d, 0x%p)\n", static_cast<int>(ps->n16Id), hMovie));
        return n32Total;
    }
    n32Total += n32Out(OSAL_iPrintf(hFile, "MOVIE:\n\thMovie = 0x%p\n", hMovie));
    n32Total += n32Out(OSAL_iPrintf(hFile, "\ttID = %d\n", static_cast<int>(ps->n16Id)));
    for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
    {
        if (ps->ahNames[i] == nullptr)
        {
            n32Total += n32Out(OSAL_iPrintf(hFile, "%s", kNoNameLines[i]));
            continue;
        }
        n32Total += n32Out(OSAL_iPrintf(hFile, "%s", kNameLabels[i]));
        n32Total += n32Text(ps->ahNames[i], hFile);
        n32Total += n32Out(OSAL_iPrintf(hFile, "\n"));
    }
    n32Total += n32Out(OSAL_iPrintf(hFile, "\tun8RunTime = %d\n", static_cast<int>(ps->un8RunTime)));
    n32Total += n32Out(OSAL_iPrintf(hFile, "\thActors = "));
    n32Total += n32Text(ps->hActors, hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, "\n"));
    for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
    {
        if (ps->ahSynopses[i] == nullptr)
        {
            // The English entry is null and must not reach "%s".
            if (kNoSynopsisLines[i] != nullptr)
            {
                n32Total += n32Out(OSAL_iPrintf(hFile, "%s", kNoSynopsisLines[i]));
            }
            continue;
        }
        n32Total += n32Out(OSAL_iPrintf(hFile, "%s", kSynopsisLabels[i]));
        n32Total += n32Text(ps->ahSynopses[i], hFile);
        n32Total += n32Out(OSAL_iPrintf(hFile, "\n"));
    }
    // Printing through the public walk shows the ratings as callers see them, with a theatre's
    // rating applied.
    PrintWalk sPrint = {hFile, 0};
    (void)MOVIE_eIterateRatings(hMovie, bPrintRating, &sPrint);
    n32Total += sPrint.n32Total;
    n32Total += n32Out(OSAL_iPrintf(hFile, "\n"));
    return n32Total;
}

// On success the movie takes over the names, synopses and actors, and MOVIE_vDestroy destroys
// them. On null nothing was taken, so the caller still owns them. The rating records are copied,
// but their text handles are only borrowed and must outlive the movie.
MOVIE_OBJECT MOVIE_hCreate(KRA_OBJECT hParent, int16_t n16Id, STRING_OBJECT ahNames[MOVIE_LANGUAGES],
                           uint8_t un8RunTime, STRING_OBJECT hActors,
                           STRING_OBJECT ahSynopses[MOVIE_LANGUAGES], size_t tRatings,
                           const MOVIE_RATING_STRUCT* pasRatings)
{
    MOVIE_OBJECT hMovie = MOVIE_hCreateKey(hParent);
    // Also covers a failed creation, since psMovie answers null for null.
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return nullptr;
    }
    // A null array gives a movie without ratings, and records beyond MOVIE_MAX_RATINGS are dropped
    // silently.
    for (size_t i = 0; pasRatings != nullptr && i < tRatings && i < MOVIE_MAX_RATINGS; ++i)
    {
        auto* psRating = static_cast<MOVIE_RATING_STRUCT*>(
            KRAO_hCreate(MOVIE_RATING_ENTRY_NAME, sizeof(MOVIE_RATING_STRUCT), hMovie, 0));
        // Running out of memory costs the remaining ratings, not the movie: those already added
        // stay.
        if (psRating == nullptr)
        {
            break;
        }
        *psRating = pasRatings[i];
        if (OSAL_eLinkedListAdd(ps->hRatings, nullptr, psRating) != OSAL_SUCCESS)
        {
            // The list did not take the block, so vDropRatings would not find it; it must be freed
            // here.
            KRAO_vDestroy(psRating);
            break;
        }
        // Set only once the list holds the block, and to the block rather than the caller's array,
        // which may go away. With several MPAA records the last one added wins.
        if (psRating->eSystem == MOVIE_RATING_SYSTEM_US_MPAA)
        {
            ps->psUsMpaa = psRating;
        }
    }
    ps->n16Id = n16Id;
    ps->un8RunTime = un8RunTime;
    ps->hActors = hActors;
    for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
    {
        ps->ahNames[i] = ahNames != nullptr ? ahNames[i] : nullptr;
        ps->ahSynopses[i] = ahSynopses != nullptr ? ahSynopses[i] : nullptr;
    }
    return hMovie;
}

// Makes a movie with an empty rating list and no id; MOVIE_hCreate fills it further.
MOVIE_OBJECT MOVIE_hCreateKey(KRA_OBJECT hParent)
{
    auto* ps = static_cast<MOVIE_STRUCT*>(KRAO_hCreate(MOVIE_OBJECT_NAME, sizeof(MOVIE_STRUCT), hParent, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    if (OSAL_eLinkedListCreate(&ps->hRatings, MOVIE_RATINGS_LIST_NAME, n16CompareRatings,
                               OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS)
    {
        // The magic is not set yet, so MOVIE_vDestroy would ignore this object; it is destroyed
        // directly.
        KRAO_vDestroy(ps);
        return nullptr;
    }
    ps->un32Magic = kMovieMagic;
    ps->n16Id = MOVIE_ID_NULL;
    return ps;
}

BOOLEAN MOVIE_bSetId(MOVIE_OBJECT hMovie, int16_t n16Id)
{
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->n16Id = n16Id;
    return TRUE;
}

namespace
{
// The room is counted in records, so the buffer must hold tRoom times MOVIE_RATING_BLOB_BYTES
// bytes.
struct CopyWalk
{
    uint8_t* pun8Out; // where to write
    size_t tRoom;     // records the caller has room for
    size_t tCopied;   // records written
};

// Writes the low byte first whatever the processor's byte order: 0x01020304 becomes 04 03 02 01.
void vPutLe(uint8_t* pun8Bytes, uint32_t un32Value)
{
    pun8Bytes[0] = static_cast<uint8_t>(un32Value);
    pun8Bytes[1] = static_cast<uint8_t>(un32Value >> 8);
    pun8Bytes[2] = static_cast<uint8_t>(un32Value >> 16);
    pun8Bytes[3] = static_cast<uint8_t>(un32Value >> 24);
}

// The in-memory record holds two handles: the file form is written field by field.
BOOLEAN bCopyRating(void* pvData, void* pvArg)
{
    auto* psCopy = static_cast<CopyWalk*>(pvArg);
    // Checked before anything is written, so a room of 0 leaves the buffer untouched.
    if (psCopy->tCopied >= psCopy->tRoom)
    {
        return FALSE;
    }
    const auto* psRating = static_cast<const MOVIE_RATING_STRUCT*>(pvData);
    // The offset uses the count before the increment: with two records copied, the third starts at
    // 2 * MOVIE_RATING_BLOB_BYTES and the count becomes 3.
    uint8_t* pun8Record = psCopy->pun8Out + psCopy->tCopied++ * MOVIE_RATING_BLOB_BYTES;
    // Bytes that no field below fills are thus written as 0.
    memset(pun8Record, 0, MOVIE_RATING_BLOB_BYTES);
    vPutLe(pun8Record + MOVIE_RATING_BLOB_SYSTEM, psRating->eSystem);
    vPutLe(pun8Record + MOVIE_RATING_BLOB_RATING, psRating->eRating);
    pun8Record[MOVIE_RATING_BLOB_SYSTEM_CODE] = psRating->un8SystemCode;
    pun8Record[MOVIE_RATING_BLOB_RATING_CODE] = psRating->un8RatingCode;
    return TRUE;
}
} // namespace

// The count goes in as the room in records and comes out as the number written: room for 4 with 6
// ratings stored gives 4 and still TRUE. The names and synopses are the movie's own arrays, not
// copies, and must not be used after it is destroyed. The stored ratings are copied without any
// theatre override.
BOOLEAN MOVIE_bGetRatings(MOVIE_OBJECT hMovie, STRING_OBJECT** ppahNames, STRING_OBJECT** ppahSynopses,
                          size_t* ptCount, uint8_t* pun8Records)
{
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr || ppahNames == nullptr || ppahSynopses == nullptr || ptCount == nullptr ||
        pun8Records == nullptr)
    {
        return FALSE;
    }
    CopyWalk sCopy = {pun8Records, *ptCount, 0};
    (void)OSAL_eLinkedListIterate(ps->hRatings, bCopyRating, &sCopy);
    *ptCount = sCopy.tCopied;
    *ppahNames = ps->ahNames;
    *ppahSynopses = ps->ahSynopses;
    return TRUE;
}

// A second call replaces the first override. The text is only borrowed, so it must stay alive
// until the override is replaced or cleared.
BOOLEAN MOVIE_bSetTheaterRating(MOVIE_OBJECT hMovie, uint32_t eSystem, uint32_t eRating,
                                STRING_OBJECT hRatingText)
{
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->eOverrideSystem = eSystem;
    ps->eOverrideRating = eRating;
    ps->hOverrideText = hRatingText;
    ps->bOverride = 1;
    return TRUE;
}

// Only the flag drops; the old text handle stays but is no longer read. Call this before
// destroying the text given to MOVIE_bSetTheaterRating.
BOOLEAN MOVIE_bClearTheaterRating(MOVIE_OBJECT hMovie)
{
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->bOverride = 0;
    return TRUE;
}

// Destroys what the movie owns before the object holding the handles. The theatre's text is left
// alone, as it belongs to whoever set it.
void MOVIE_vDestroy(MOVIE_OBJECT hMovie)
{
    MOVIE_STRUCT* ps = psMovie(hMovie);
    if (ps == nullptr)
    {
        return;
    }
    for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
    {
        STRING_vDestroyInternal(ps->ahNames[i]);
        STRING_vDestroyInternal(ps->ahSynopses[i]);
        ps->ahNames[i] = nullptr;
        ps->ahSynopses[i] = nullptr;
    }
    STRING_vDestroyInternal(ps->hActors);
    ps->hActors = nullptr;
    vDropRatings(ps);
    ps->un32Magic = 0;
    KRAO_vDestroy(hMovie);
}

// Filled by position, so the order must match MOVIE_INTERFACE_STRUCT. Several entries share a
// signature, such as MOVIE_hActors and MOVIE_hRatingText, and swapping them would still compile.
// Creation, destruction and the setters are not in the table and are called directly.
const MOVIE_INTERFACE_STRUCT MOVIE = {
    MOVIE_tId,         MOVIE_hEnglishName,     MOVIE_hName,     MOVIE_un8RunTime,
    MOVIE_hActors,     MOVIE_hEnglishSynopsis, MOVIE_hSynopsis, MOVIE_eRating,
    MOVIE_hRatingText, MOVIE_eIterateRatings,  MOVIE_n32FPrintf};
