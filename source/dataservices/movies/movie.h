// Movie descriptions: one MOVIE per movie of the broadcast or of "movies.db", with its names and
// synopses in three languages, run time, actors and its ratings in up to 16 rating systems, the
// rating enumerations with their printed texts, and the rating a theatre gives the movie while
// a theatre walk shows it to the application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "dataservices/include/movie_internal.h"
#include "osal/osal.h"
#include "osal/osal_file.h"

inline constexpr char MOVIE_OBJECT_NAME[] = "MOVIE";                   // a movie's object name
inline constexpr char MOVIE_RATINGS_LIST_NAME[] = "MOVIE:Ratings";     // its ratings list
inline constexpr char MOVIE_RATING_ENTRY_NAME[] = "MOVIE:RatingEntry"; // one rating's block

inline constexpr size_t MOVIE_LANGUAGES = 3;             // English, Spanish, French
inline constexpr size_t MOVIE_MAX_RATINGS = 16;          // rating systems a movie carries at most
inline constexpr int16_t MOVIE_ID_NULL = -1;             // the MVID answered for no movie
inline constexpr uint8_t MOVIE_RUN_TIME_NULL = 255;      // the run time answered for no movie
inline constexpr uint32_t MOVIE_RATING_NULL = 32;        // the rating answered for no movie
inline constexpr uint32_t MOVIE_PRINT_MAX_VERBOSITY = 2; // highest print verbosity

// Rating systems (5 and above: MOVIE_RATING_SYSTEM_UNKNOWN).
typedef enum : uint32_t
{
    MOVIE_RATING_SYSTEM_US_MPAA = 0, // United States, MPAA
    MOVIE_RATING_SYSTEM_CANADA1 = 1, // Canada, first system
    MOVIE_RATING_SYSTEM_CANADA2 = 2, // Canada, second system
    MOVIE_RATING_SYSTEM_QUEBEC = 3,  // Quebec
    MOVIE_RATING_SYSTEM_MEXICO = 4   // Mexico
} MOVIE_RATING_SYSTEM_ENUM;
inline constexpr uint32_t MOVIE_RATING_SYSTEM_COUNT = 5; // known systems

// Ratings, system after system (31 and above: MOVIE_RATING_UNKNOWN).
typedef enum : uint32_t
{
    MOVIE_RATING_MPAA_UNRATED = 0,     // MPAA: unrated
    MOVIE_RATING_MPAA_G = 1,           // MPAA: G
    MOVIE_RATING_MPAA_PG = 2,          // MPAA: PG
    MOVIE_RATING_MPAA_PG13 = 3,        // MPAA: PG-13
    MOVIE_RATING_MPAA_R = 4,           // MPAA: R
    MOVIE_RATING_MPAA_NC17 = 5,        // MPAA: NC-17
    MOVIE_RATING_CANADA1_UNRATED = 6,  // Canada 1: unrated
    MOVIE_RATING_CANADA1_G = 7,        // Canada 1: G
    MOVIE_RATING_CANADA1_PG = 8,       // Canada 1: PG
    MOVIE_RATING_CANADA1_14A = 9,      // Canada 1: 14A
    MOVIE_RATING_CANADA1_18A = 10,     // Canada 1: 18A
    MOVIE_RATING_CANADA1_R = 11,       // Canada 1: R
    MOVIE_RATING_CANADA2_UNRATED = 12, // Canada 2: unrated
    MOVIE_RATING_CANADA2_G = 13,       // Canada 2: G
    MOVIE_RATING_CANADA2_PG = 14,      // Canada 2: PG
    MOVIE_RATING_CANADA2_14 = 15,      // Canada 2: 14
    MOVIE_RATING_CANADA2_18 = 16,      // Canada 2: 18
    MOVIE_RATING_CANADA2_E = 17,       // Canada 2: E
    MOVIE_RATING_CANADA2_R = 18,       // Canada 2: R
    MOVIE_RATING_QUEBEC_NONCLASS = 19, // Quebec: not classified
    MOVIE_RATING_QUEBEC_G = 20,        // Quebec: G
    MOVIE_RATING_QUEBEC_13PLUS = 21,   // Quebec: 13+
    MOVIE_RATING_QUEBEC_16PLUS = 22,   // Quebec: 16+
    MOVIE_RATING_QUEBEC_18PLUS = 23,   // Quebec: 18+
    MOVIE_RATING_MEXICO_SC = 24,       // Mexico: SC
    MOVIE_RATING_MEXICO_AA = 25,       // Mexico: AA
    MOVIE_RATING_MEXICO_A = 26,        // Mexico: A
    MOVIE_RATING_MEXICO_B = 27,        // Mexico: B
    MOVIE_RATING_MEXICO_B15 = 28,      // Mexico: B15
    MOVIE_RATING_MEXICO_C = 29,        // Mexico: C
    MOVIE_RATING_MEXICO_D = 30         // Mexico: D
} MOVIE_RATING_ENUM;
inline constexpr uint32_t MOVIE_RATING_COUNT = 31; // known ratings

// Languages of names and synopses.
typedef enum : uint32_t
{
    MOVIE_LANGUAGE_ENGLISH = 0, // English
    MOVIE_LANGUAGE_SPANISH = 1, // Spanish
    MOVIE_LANGUAGE_FRENCH = 2,  // French
    MOVIE_LANGUAGE_INVALID = 3  // no language
} MOVIE_LANGUAGE_ENUM;

// The printed texts of a system and of a rating ("..._UNKNOWN" beyond the known values).
const char* MOVIE_pacRatingSystemText(uint32_t eSystem);
const char* MOVIE_pacRatingText(uint32_t eRating);

// Visitor of MOVIE_eIterateRatings: FALSE stops the walk.
typedef BOOLEAN (*MOVIE_RATING_ITERATOR)(uint32_t eSystem, STRING_OBJECT hSystemText, uint32_t eRating,
                                         STRING_OBJECT hRatingText, void* pvArg);

// ---- the application's table (a stale or foreign handle gets the null answers) ----

int16_t MOVIE_tId(MOVIE_OBJECT hMovie);                // 0: MVID; -1 for none
STRING_OBJECT MOVIE_hEnglishName(MOVIE_OBJECT hMovie); // 1
// 2: the name in *peLanguage; Spanish or French without a text give English and set it to
// English; another language sets MOVIE_LANGUAGE_INVALID and gives null.
STRING_OBJECT MOVIE_hName(MOVIE_OBJECT hMovie, uint32_t* peLanguage);
uint8_t MOVIE_un8RunTime(MOVIE_OBJECT hMovie);                            // 3: minutes; 255 for none
STRING_OBJECT MOVIE_hActors(MOVIE_OBJECT hMovie);                         // 4
STRING_OBJECT MOVIE_hEnglishSynopsis(MOVIE_OBJECT hMovie);                // 5
STRING_OBJECT MOVIE_hSynopsis(MOVIE_OBJECT hMovie, uint32_t* peLanguage); // 6: as slot 2
// 7: the US MPAA rating (a theatre's MPAA override first); 32 for none, MOVIE_RATING_UNKNOWN
// when the movie has no MPAA rating.
uint32_t MOVIE_eRating(MOVIE_OBJECT hMovie);
STRING_OBJECT MOVIE_hRatingText(MOVIE_OBJECT hMovie); // 8: that rating's text
// 9: 10 null movie or visitor; 41 no ratings or a failed walk; 0 walked.
KRA_RETURN_CODE_ENUM MOVIE_eIterateRatings(MOVIE_OBJECT hMovie, MOVIE_RATING_ITERATOR bVisit, void* pvArg);
// 10: characters written; -1 for no movie, no file or a verbosity above 2.
int32_t MOVIE_n32FPrintf(MOVIE_OBJECT hMovie, OSAL_FILE_OBJECT hFile, uint32_t un32Verbosity);

typedef struct
{
    decltype(&MOVIE_tId) tId;                           // 0
    decltype(&MOVIE_hEnglishName) hEnglishName;         // 1
    decltype(&MOVIE_hName) hName;                       // 2
    decltype(&MOVIE_un8RunTime) un8RunTime;             // 3
    decltype(&MOVIE_hActors) hActors;                   // 4
    decltype(&MOVIE_hEnglishSynopsis) hEnglishSynopsis; // 5
    decltype(&MOVIE_hSynopsis) hSynopsis;               // 6
    decltype(&MOVIE_eRating) eRating;                   // 7
    decltype(&MOVIE_hRatingText) hRatingText;           // 8
    decltype(&MOVIE_eIterateRatings) eIterateRatings;   // 9
    decltype(&MOVIE_n32FPrintf) n32FPrintf;             // 10
} MOVIE_INTERFACE_STRUCT;

extern const MOVIE_INTERFACE_STRUCT MOVIE;

// ---- library-internal ----

// A movie under the parent. Takes over the three names, the actors and the three synopses (each
// may be null; arrays in English, Spanish, French order) and copies the rating records; a record
// that cannot be stored ends the copying. Null (nothing taken over) for no memory.
MOVIE_OBJECT MOVIE_hCreate(KRA_OBJECT hParent, int16_t n16Id, STRING_OBJECT ahNames[MOVIE_LANGUAGES],
                           uint8_t un8RunTime, STRING_OBJECT hActors,
                           STRING_OBJECT ahSynopses[MOVIE_LANGUAGES], size_t tRatings,
                           const MOVIE_RATING_STRUCT* pasRatings);
// An empty movie used only as a search key.
MOVIE_OBJECT MOVIE_hCreateKey(KRA_OBJECT hParent);
BOOLEAN MOVIE_bSetId(MOVIE_OBJECT hMovie, int16_t n16Id);
// Writes up to *ptCount records in list order into pun8Records in their 20-byte "movies.db" form
// (MOVIE_RATING_BLOB_*, little-endian, reserved bytes 0), sets *ptCount to the number written,
// and gives the movie's name and synopsis arrays. FALSE for null arguments or an invalid movie.
BOOLEAN MOVIE_bGetRatings(MOVIE_OBJECT hMovie, STRING_OBJECT** ppahNames, STRING_OBJECT** ppahSynopses,
                          size_t* ptCount, uint8_t* pun8Records);
BOOLEAN MOVIE_bSetTheaterRating(MOVIE_OBJECT hMovie, uint32_t eSystem, uint32_t eRating,
                                STRING_OBJECT hRatingText);
BOOLEAN MOVIE_bClearTheaterRating(MOVIE_OBJECT hMovie);
BOOLEAN MOVIE_bIsValid(MOVIE_OBJECT hMovie); // a live MOVIE
// Frees the texts, the ratings and the movie (the rating texts are the service's).
void MOVIE_vDestroy(MOVIE_OBJECT hMovie);
