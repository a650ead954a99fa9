// A stand-in for the movie service's look-ups (see movie_fake_service.h).
#include "dataservices/movie_fake_service.h"

#include "core/kra_string.h"
#include "dataservices/movies/movie.h"

namespace
{
// Answers the movie look-ups from data that a test puts into a movie_fake::Service. The
// constructor publishes the object through gpsService, the MOVIE_SERVICE functions read it from
// there, and the destructor withdraws it, so one instance should exist at a time. Without an
// instance the look-ups answer as if nothing were found.
movie_fake::Service* gpsService = nullptr;
} // namespace

namespace movie_fake
{

Service::Service()
{
    gpsService = this;
}

// Frees the rating texts, so handles given out by ratingText or MOVIE_SERVICE_bResolveRating end
// with this object. The movies are not destroyed, as they belong to whoever added them.
Service::~Service()
{
    for (Entry& rEntry : m_aRatings)
    {
        STRING_vDestroy(rEntry.hSystemText);
        STRING_vDestroy(rEntry.hRatingText);
    }
    gpsService = nullptr;
}

void Service::addRating(const Rating& rRating)
{
    m_aRatings.push_back({rRating, STRING_hCreate(rRating.sSystemText.c_str(), 0),
                          STRING_hCreate(rRating.sRatingText.c_str(), 0)});
}

void Service::addMovie(MOVIE_OBJECT hMovie)
{
    m_aMovies.push_back(hMovie);
}

void Service::clearMovies()
{
    m_aMovies.clear();
}

void Service::wantState(uint8_t un8State)
{
    m_aStates.insert(un8State);
}

void Service::wantAllStates(bool bAll)
{
    m_bAllStates = bAll;
}

void Service::setPaths(const std::string& sInUse, const std::string& sSpare)
{
    m_sInUse = sInUse;
    m_sSpare = sSpare;
}

uint32_t Service::resolutions() const
{
    return m_un32Resolutions;
}

// Returns a borrowed handle that the caller must not destroy. If a pair of codes was added twice,
// the first entry wins.
STRING_OBJECT Service::ratingText(uint8_t un8SystemCode, uint8_t un8RatingCode) const
{
    for (const Entry& rEntry : m_aRatings)
    {
        if (rEntry.sRating.un8SystemCode == un8SystemCode && rEntry.sRating.un8RatingCode == un8RatingCode)
        {
            return rEntry.hRatingText;
        }
    }
    return nullptr;
}

} // namespace movie_fake

BOOLEAN MOVIE_SERVICE_bResolveRating(DATA_SERVICE_OBJECT /*hService*/, uint8_t un8SystemCode,
                                     int32_t n32RatingCode, MOVIE_RATING_STRUCT* psRating)
{
    // Leaves psRating untouched and does not count as a resolution.
    if (n32RatingCode == MOVIE_RATING_CODE_NONE || psRating == nullptr)
    {
        return FALSE;
    }
    if (gpsService != nullptr)
    {
        // Counts each attempt that reaches the table, including those that find no match.
        gpsService->m_un32Resolutions++;
        for (const movie_fake::Service::Entry& rEntry : gpsService->m_aRatings)
        {
            // Only the low 8 bits of the code are compared, so 258 matches an entry with code 2.
            if (rEntry.sRating.un8SystemCode == un8SystemCode &&
                rEntry.sRating.un8RatingCode == static_cast<uint8_t>(n32RatingCode))
            {
                psRating->eSystem = rEntry.sRating.eSystem;
                psRating->hSystemText = rEntry.hSystemText;
                psRating->eRating = rEntry.sRating.eRating;
                psRating->hRatingText = rEntry.hRatingText;
                psRating->un8SystemCode = un8SystemCode;
                psRating->un8RatingCode = static_cast<uint8_t>(n32RatingCode);
                return TRUE;
            }
        }
    }
    // A miss resets the systems and texts, but the two code fields keep what the caller had in
    // them.
    psRating->eSystem = MOVIE_RATING_SYSTEM_UNKNOWN;
    psRating->hSystemText = nullptr;
    psRating->eRating = MOVIE_RATING_UNKNOWN;
    psRating->hRatingText = nullptr;
    return FALSE;
}

MOVIE_OBJECT MOVIE_SERVICE_hFindMovie(void* /*pvImpl*/, uint32_t un32MovieId)
{
    if (gpsService == nullptr)
    {
        return nullptr;
    }
    for (MOVIE_OBJECT hMovie : gpsService->m_aMovies)
    {
        // Compares the low 16 bits only: an id of 65541 finds the movie with id 5.
        if (static_cast<uint16_t>(MOVIE_tId(hMovie)) == static_cast<uint16_t>(un32MovieId))
        {
            return hMovie;
        }
    }
    return nullptr;
}

BOOLEAN MOVIE_SERVICE_bIsStateWanted(DATA_SERVICE_OBJECT /*hService*/, uint8_t un8StateId)
{
    if (gpsService == nullptr)
    {
        return FALSE;
    }
    return gpsService->m_bAllStates || gpsService->m_aStates.count(un8StateId) != 0 ? TRUE : FALSE;
}

BOOLEAN MOVIE_SERVICE_bReferencePaths(DATA_SERVICE_OBJECT /*hService*/, STRING_OBJECT* phInUse,
                                      STRING_OBJECT* phSpare)
{
    // An empty in-use path means no paths are set; the outputs are then not written. An empty
    // spare path is accepted.
    if (gpsService == nullptr || phInUse == nullptr || phSpare == nullptr || gpsService->m_sInUse.empty())
    {
        return FALSE;
    }
    *phInUse = STRING_hCreate(gpsService->m_sInUse.c_str(), 0);
    *phSpare = STRING_hCreate(gpsService->m_sSpare.c_str(), 0);
    // Hands out both strings or neither. On success the caller owns them, since they are made anew
    // for each call.
    if (*phInUse == nullptr || *phSpare == nullptr)
    {
        STRING_vDestroy(*phInUse);
        STRING_vDestroy(*phSpare);
        *phInUse = nullptr;
        *phSpare = nullptr;
        return FALSE;
    }
    return TRUE;
}
