// Builders of the movie service's broadcast units for its tests, written from the broadcast
// layouts: description units (header, movies), show-time units (header, theatres) and
// theatre-database update files (ratings section, state parts of theatre records).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dataservices/support/broadcast.h"

namespace movie_units
{

using ds_kit::BitWriter;

// A rating system of a description header.
struct Pair
{
    uint8_t un8Id;   // rating-system id
    uint8_t un8Code; // broadcast system code
};

// A description header.
struct DescHeader
{
    uint8_t un8Version = 1;                      // protocol version
    uint8_t un8Carousel = 4;                     // carousel version
    uint16_t un16Units = 1;                      // units of the carousel
    uint16_t un16Index = 0;                      // this unit
    uint8_t un8Languages = 0x20;                 // language flags
    std::vector<Pair> aPairs = {{0, 0}, {1, 1}}; // rating systems
};

// A movie of a description unit for the header's languages (English, then the given others).
struct Movie
{
    uint8_t un8Id = 1;                  // MVID
    std::vector<const char*> aNames;    // one per language flag set, in flag order
    std::vector<int> aRatings;          // one per header pair: -1 absent, else the code
    uint8_t un8RunTime = 6;             // run-time code
    const char* pacActors = nullptr;    // actors
    std::vector<const char*> aSynopses; // one per language flag set
    int iExtensionBits = -1;            // -1: no extension
};

// A show-time header.
struct TimesHeader
{
    uint8_t un8Carousel = 2;                             // carousel version
    uint8_t un8State = 32;                               // state id
    uint16_t un16Units = 1;                              // units of the state's carousel
    uint16_t un16Index = 0;                              // this unit
    uint8_t un8SystemId = 0;                             // rating-system id
    std::vector<std::pair<uint8_t, uint8_t>> aOverrides; // {MVID, rating code}
    uint16_t un16Day = 19675;                            // day number
    uint8_t un8Hour = 18;                                // hour
    uint8_t un8Width = 6;                                // theatre-number bits
};

// One movie of a theatre: its MVID, the count code(s) and the 6-bit offset values.
struct Showing
{
    uint8_t un8Id;                // MVID
    std::vector<uint8_t> aCount;  // one code, or 15 and a second code
    std::vector<uint8_t> aValues; // 6-bit offset values in order
};

// The description header.
void PutDescHeader(BitWriter& rW, const DescHeader& rH);
// A text: its presence bit, then its 5-bit codes and the end code (null: absent).
void PutText(BitWriter& rW, const char* pacText);
// A movie of a description unit.
void PutMovie(BitWriter& rW, const Movie& rM);
// The show-time header.
void PutTimesHeader(BitWriter& rW, const TimesHeader& rH);
// One theatre of a show-time unit: its number, then its movies.
void PutTheater(BitWriter& rW, uint32_t un32Number, uint8_t un8Width, const std::vector<Showing>& rMovies);

// ---- theatre-database update files ----

// A theatre record of an update file (absent fields: null / -1).
struct Record
{
    uint8_t un8Code = 1;              // 0 delete, 1 new, 2 changed
    uint32_t un32Number = 1;          // theatre number
    const char* pacName = nullptr;    // name
    const char* pacAddress = nullptr; // address (read starting in figures)
    const char* pacCity = nullptr;    // city
    int32_t n32Lat = -1;              // 20-bit latitude value
    int32_t n32Lon = -1;              // 20-bit longitude value
    int32_t n32Zip = -1;              // 17-bit zip
    std::vector<uint32_t> aPhone;     // area, exchange, line
    int32_t n32Amenities = -1;        // amenities 0..3, 2 bits each (first in the low bits)
    int iExtensionBits = -1;          // extension bits
};

// One state's part of an update file.
struct Part
{
    uint8_t un8State;             // state id
    std::vector<Record> aRecords; // its records
};

// A rating system of an update file's ratings section.
struct RatingSystem
{
    uint8_t un8Code;                                       // broadcast system code
    const char* pacText;                                   // its text
    std::vector<std::pair<uint8_t, const char*>> aRatings; // {code, text}
};

// 5-bit codes as an update file's texts carry them (an address starts in figures).
void PutCodes(BitWriter& rW, std::vector<uint8_t> aCodes, bool bFigures);
// A theatre record with theatre numbers of the width.
void PutRecord(BitWriter& rW, const Record& rR, uint8_t un8Width);
// A record deleting the theatre.
Record sDelete(uint32_t un32Number);
// A whole update file: its type, the ratings section and the parts.
ds_kit::Bytes aUpdateFile(uint8_t un8Type, const std::vector<RatingSystem>& rSystems,
                          const std::vector<Part>& rParts);

} // namespace movie_units
