// Builders of the movie service's broadcast units (see movie_units.h).
#include "dataservices/movie_units.h"

namespace movie_units
{

// Appends broadcast fields bit by bit to the caller's writer, so the order of the calls is the
// layout: a header first, then its movies or theatres. Optional fields start with a presence bit,
// and most lists carry their size minus one, so those lists need at least one element. Only
// aUpdateFile makes its own writer and returns finished bytes; the other builders neither align
// nor add a CRC.
void PutDescHeader(BitWriter& rW, const DescHeader& rH)
{
    rW.put(rH.un8Version, 4).put(0, 3).put(rH.un8Carousel, 4).put(0, 4);
    // A lone unit is marked by a single 0 bit. Unit index 1 of 3 writes 1, 7, then 2 (units minus
    // one) and 1.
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
    // Null and empty differ: null is one 0 bit, while "" still writes the presence bit and goes
    // through PutBaudot.
    if (pacText == nullptr)
    {
        rW.put(0, 1);
        return;
    }
    rW.put(1, 1);
    ds_kit::PutBaudot(rW, pacText, true);
}

// No counts are written for names, ratings or synopses, so the lists must match the header's
// language flags and pairs, or a reader takes every later field from the wrong bits.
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
    // 0 still writes the presence bit and a zero length; 12 writes 1, the length 12 and twelve
    // zero bits.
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
    // The count is stored minus one and cannot express zero, so an empty list needs its own 0 bit.
    // One override writes 1, 0, then its pair.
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
    // The width written here must also be passed to each PutTheater call of the unit.
    rW.put(rH.un16Day, 16).put(rH.un8Hour, 5).put(rH.un8Width, 4);
}

void PutTheater(BitWriter& rW, uint32_t un32Number, uint8_t un8Width, const std::vector<Showing>& rMovies)
{
    rW.put(un32Number, un8Width).put(rMovies.size() - 1, 5);
    for (const Showing& rShow : rMovies)
    {
        // The count codes and values are written as given and not checked against each other, so a
        // test can make them disagree.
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

void PutCodes(BitWriter& rW, std::vector<uint8_t> aCodes, bool bFigures)
{
    // A text read in figures from the start carries no shift into figures in front.
    if (bFigures && !aCodes.empty() && aCodes.front() == 31)
    {
        // aCodes is a copy, so the caller's codes stay whole; only one leading shift is dropped.
        aCodes.erase(aCodes.begin());
    }
    for (uint8_t un8Code : aCodes)
    {
        rW.put(un8Code, 5);
    }
}

void PutRecord(BitWriter& rW, const Record& rR, uint8_t un8Width)
{
    rW.put(rR.un8Code, 2).put(rR.un32Number, un8Width);
    // A delete record ends after its number.
    if (rR.un8Code == 0)
    {
        return;
    }
    for (const char* pac : {rR.pacName, rR.pacAddress, rR.pacCity})
    {
        if (pac == nullptr)
        {
            rW.put(0, 1);
            continue;
        }
        rW.put(1, 1);
        // The address is recognised by its pointer, not its text, so it must not share a string
        // with the name or city.
        PutCodes(rW, ds_kit::BaudotCodes(pac, true), pac == rR.pacAddress);
    }
    // Only negative values mean absent; 0 is written as a present coordinate.
    for (int32_t n32 : {rR.n32Lat, rR.n32Lon})
    {
        rW.put(n32 >= 0 ? 1 : 0, 1);
        if (n32 >= 0)
        {
            rW.put(static_cast<uint64_t>(n32), 20);
        }
    }
    rW.put(rR.n32Zip >= 0 ? 1 : 0, 1);
    if (rR.n32Zip >= 0)
    {
        rW.put(0, 1).put(static_cast<uint64_t>(rR.n32Zip), 17);
    }
    rW.put(rR.aPhone.empty() ? 0 : 1, 1);
    // A phone that is not empty must have all three parts.
    if (!rR.aPhone.empty())
    {
        rW.put(rR.aPhone[0], 10).put(rR.aPhone[1], 10).put(rR.aPhone[2], 14);
    }
    rW.put(rR.n32Amenities >= 0 ? 1 : 0, 1);
    if (rR.n32Amenities >= 0)
    {
        for (int i = 0; i < 4; ++i)
        {
            // The lowest pair goes out first: 0xE4 gives 0, 1, 2, 3.
            rW.put((static_cast<uint32_t>(rR.n32Amenities) >> (2 * i)) & 3, 2);
        }
    }
    rW.put(0, 1); // amenities 4..7
    if (rR.iExtensionBits < 0)
    {
        rW.put(0, 1);
    }
    else
    {
        rW.put(1, 1)
            .put(static_cast<uint64_t>(rR.iExtensionBits), 8)
            .put(0, static_cast<uint32_t>(rR.iExtensionBits));
    }
}

Record sDelete(uint32_t un32Number)
{
    Record s;
    s.un8Code = 0;
    s.un32Number = un32Number;
    return s;
}

ds_kit::Bytes aUpdateFile(uint8_t un8Type, const std::vector<RatingSystem>& rSystems,
                          const std::vector<Part>& rParts)
{
    BitWriter oW;
    oW.put(0, 4).put(un8Type, 2);
    // Type 1 carries parts, 2 ratings and 3 both.
    if (un8Type == 2 || un8Type == 3)
    {
        oW.put(0, 4);
        oW.put(0, 2).put(5, 3); // a skipped entry
        for (const RatingSystem& rSystem : rSystems)
        {
            oW.put(1, 2).put(rSystem.un8Code, 3);
            ds_kit::PutBaudot(oW, rSystem.pacText, true);
            for (const auto& rRating : rSystem.aRatings)
            {
                oW.put(1, 1).put(rRating.first, 4);
                ds_kit::PutBaudot(oW, rRating.second, true);
            }
            oW.put(0, 1);
        }
        oW.put(3, 2);
    }
    if (un8Type == 1 || un8Type == 3)
    {
        oW.put(0, 8).put(rParts.size() - 1, 7);
        for (const Part& rPart : rParts)
        {
            oW.put(rPart.un8State, 7).put(8, 4);
            for (const Record& rRecord : rPart.aRecords)
            {
                PutRecord(oW, rRecord, 8);
            }
            // Records have no count; the 2-bit code 3, which no record kind uses, ends the part.
            oW.put(3, 2);
        }
    }
    return oW.bytes();
}

} // namespace movie_units
