// A stand-in for the movie service's look-ups that the movie objects and the MOVIES1 protocol
// call: a ratings list, the current movies, the wanted states and the reference-database paths,
// each set by the test. Linked only into the movie tests and fuzz targets, which run without the
// service itself.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dataservices/include/movie_internal.h"

namespace movie_fake
{

// One row of the ratings list.
struct Rating
{
    uint8_t un8SystemCode = 0; // broadcast system code
    uint8_t un8RatingCode = 0; // broadcast rating code
    uint32_t eSystem = 0;      // rating system
    uint32_t eRating = 0;      // rating
    std::string sSystemText;   // system text
    std::string sRatingText;   // rating text
};

// The service's answers. Only one exists at a time; it frees the texts it made.
class Service
{
  public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void addRating(const Rating& rRating);
    // The MOVIE that MOVIE_SERVICE_hFindMovie answers for its MVID (not owned).
    void addMovie(MOVIE_OBJECT hMovie);
    void clearMovies();
    void wantState(uint8_t un8State);
    // Every state is wanted (the default) or only those given to wantState.
    void wantAllStates(bool bAll);
    void setPaths(const std::string& sInUse, const std::string& sSpare);
    // Resolutions asked so far.
    uint32_t resolutions() const;
    // The text STRING the list holds for a pair's rating (null when none).
    STRING_OBJECT ratingText(uint8_t un8SystemCode, uint8_t un8RatingCode) const;

    struct Entry
    {
        Rating sRating;            // the row
        STRING_OBJECT hSystemText; // its texts as STRINGs
        STRING_OBJECT hRatingText;
    };
    std::vector<Entry> m_aRatings;
    std::vector<MOVIE_OBJECT> m_aMovies;
    std::set<uint8_t> m_aStates;
    bool m_bAllStates = true;
    std::string m_sInUse;
    std::string m_sSpare;
    uint32_t m_un32Resolutions = 0;
};

} // namespace movie_fake
