// Builders of the movie service's broadcast units (see movie_units.h).
#include "dataservices/movie_units.h"

namespace movie_units
{

void PutDescHeader(BitWriter& rW, const DescHeader& rH)
{
    rW.put(rH.un8Version, 4).put(0, 3).put(rH.un8Carousel, 4).put(0, 4);
    if (rH.un16Units == 1 && rH.un16Index == 0)
    {
        rW.put(0, 1);
    }
    else
    {
        rW.put(1, 1).put(7, 4).put(rH.un16Units - 1u, 8).put(rH.un16Index, 8);
    }
    rW.put(rH.un8Languages, 6).put(rH.aPairs.size() - 1, 4);
    for (const Pair& rPair : rH.aPairs)
    {
        rW.put(rPair.un8Id, 4).put(rPair.un8Code, 3);
    }
}

void PutText(BitWriter& rW, const char* pacText)
{
    if (pacText == nullptr)
    {
        rW.put(0, 1);
        return;
    }
    rW.put(1, 1);
    ds_kit::PutBaudot(rW, pacText, true);
}

void PutMovie(BitWriter& rW, const Movie& rM)
{
    rW.put(rM.un8Id, 8);
    for (const char* pacName : rM.aNames)
    {
        PutText(rW, pacName);
    }
    for (int iCode : rM.aRatings)
    {
        if (iCode < 0)
        {
            rW.put(0, 1);
        }
        else
        {
            rW.put(1, 1).put(static_cast<uint64_t>(iCode), 4);
        }
    }
    rW.put(rM.un8RunTime, 5);
    PutText(rW, rM.pacActors);
    for (const char* pacSynopsis : rM.aSynopses)
    {
        PutText(rW, pacSynopsis);
    }
    if (rM.iExtensionBits < 0)
    {
        rW.put(0, 1);
    }
    else
    {
        rW.put(1, 1)
            .put(static_cast<uint64_t>(rM.iExtensionBits), 8)
            .put(0, static_cast<uint32_t>(rM.iExtensionBits));
    }
}

void PutTimesHeader(BitWriter& rW, const TimesHeader& rH)
{
    rW.put(1, 4).put(1, 3).put(rH.un8Carousel, 4).put(rH.un8State, 7);
    if (rH.un16Units == 1 && rH.un16Index == 0)
    {
        rW.put(0, 1);
    }
    else
    {
        rW.put(1, 1).put(7, 4).put(rH.un16Units - 1u, 8).put(rH.un16Index, 8);
    }
    rW.put(rH.un8SystemId, 4);
    if (rH.aOverrides.empty())
    {
        rW.put(0, 1);
    }
    else
    {
        rW.put(1, 1).put(rH.aOverrides.size() - 1, 8);
        for (const auto& rOverride : rH.aOverrides)
        {
            rW.put(rOverride.first, 8).put(rOverride.second, 4);
        }
    }
    rW.put(rH.un16Day, 16).put(rH.un8Hour, 5).put(rH.un8Width, 4);
}

void PutTheater(BitWriter& rW, uint32_t un32Number, uint8_t un8Width, const std::vector<Showing>& rMovies)
{
    rW.put(un32Number, un8Width).put(rMovies.size() - 1, 5);
    for (const Showing& rShow : rMovies)
    {
        rW.put(rShow.un8Id, 8);
        for (uint8_t un8Code : rShow.aCount)
        {
            rW.put(un8Code, 4);
        }
        for (uint8_t un8Value : rShow.aValues)
        {
            rW.put(un8Value, 6);
        }
    }
}

} // namespace movie_units
