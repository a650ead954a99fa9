// Theatre entries (see theater.h).
#include "dataservices/movies/theater.h"

#include <cstdio>

#include "core/kra_object.h"
#include "core/locid.h"

namespace
{

// A theatre's entry body.
typedef struct
{
    LOCATION_OBJECT hLocation;   // position, name, address and phone (owned)
    THEATER_TIMES_OBJECT hTimes; // current show times (the service's show-time set owns them)
    uint16_t un16Amenities;      // eight 2-bit amenity fields
} THEATER_STRUCT;

constexpr uint16_t kAmenityLowMask = 0x3; // the two bits of amenities 0 and 1
constexpr uint16_t kAmenityBoth = 0x3;    // both there, in full
constexpr uint16_t kAmenityFirst = 0x1;   // amenity 0 in part
constexpr uint16_t kAmenitySecond = 0x2;  // amenity 1 in part

// The handle is the entry body itself, so the cast is valid only after the type check. An entry of
// another type gives null, which the functions below turn into their own failure value.
THEATER_STRUCT* psTheater(DE_OBJECT hTheater)
{
    return DE_eType(hTheater) == DE_TYPE_THEATER ? static_cast<THEATER_STRUCT*>(hTheater) : nullptr;
}

// Takes the handle by reference so that the caller's field is cleared too, which makes a second
// free of the same field do nothing.
void vFree(STRING_OBJECT& rhText)
{
    if (rhText != nullptr)
    {
        STRING_vDestroyInternal(rhText);
        rhText = nullptr;
    }
}

// A failed write counts as 0 characters, so a negative result cannot lower the running total of
// THEATER_n32FPrintf.
int32_t n32Text(STRING_OBJECT hText, OSAL_FILE_OBJECT hFile)
{
    const int32_t n32 = STRING_n32WriteToFile(hText, hFile);
    return n32 > 0 ? n32 : 0;
}

int32_t n32Out(int iWritten)
{
    return iWritten > 0 ? iWritten : 0;
}

} // namespace

// The coordinates need no freeing, as hLat and hLon point at structures inside the row. After
// THEATER_hCreate has passed the texts on, this finds only nulls.
void THEATER_vFreeRow(THEATER_ROW_STRUCT* psRow)
{
    if (psRow == nullptr)
    {
        return;
    }
    vFree(psRow->hName);
    vFree(psRow->hAddress);
    vFree(psRow->hCity);
    vFree(psRow->hZip);
    vFree(psRow->hPhone);
}

// Builds the entry, then the LOCID and the state text, and last the LOCATION that takes them over.
// Until the LOCATION call a failure has to free the row's texts here; after it they are no longer
// this function's to free.
DE_OBJECT THEATER_hCreate(KRA_OBJECT hParent, THEATER_ROW_STRUCT* psRow, size_t tExtraSize)
{
    if (psRow == nullptr)
    {
        return nullptr;
    }
    // Id 327687 (state 5, theatre 7) gives "THEATER: id:327687". The longest 32-bit id has ten
    // digits, so a name needs at most 22 characters.
    char acName[THEATER_NAME_MAX + 1];
    (void)snprintf(acName, sizeof(acName), THEATER_NAME_FORMAT, static_cast<unsigned>(psRow->un32Id));
    DE_OBJECT hEntry = DE_hCreate(acName, DE_TYPE_THEATER, sizeof(THEATER_STRUCT), tExtraSize, hParent, 0);
    // Created only when the entry exists, so a null hLocId stands for either failure in the check
    // below.
    LOCID_OBJECT hLocId =
        hEntry != nullptr ? LOCID_hCreateTyped(psRow->un32Id, LOCID_TYPE_THEATER, nullptr) : nullptr;
    // The state table's abbreviations are shared constants: the location gets its own copy.
    STRING_OBJECT hState = nullptr;
    // The lookup takes a uint8_t, so the range is checked first: 256 would otherwise be cut to 0.
    // A state without an abbreviation is no failure; the theatre then has no state text.
    STRING_OBJECT hAbbreviation = psRow->n16State > 0 && psRow->n16State <= UINT8_MAX
                                      ? LOCATION_hStateAbbreviation(static_cast<uint8_t>(psRow->n16State))
                                      : nullptr;
    if (hAbbreviation != nullptr && hLocId != nullptr)
    {
        hState = STRING_hDuplicateChild(nullptr, hAbbreviation);
    }
    // hState is null whenever this branch is taken, since it is copied only when the LOCID exists,
    // so there is no state text to free.
    if (hLocId == nullptr || (hAbbreviation != nullptr && hState == nullptr))
    {
        LOCID_vDestroy(hLocId);
        DE_vDestroy(hEntry);
        THEATER_vFreeRow(psRow);
        return nullptr;
    }
    auto* psBody = static_cast<THEATER_STRUCT*>(hEntry);
    psBody->un16Amenities = psRow->un16Amenities;
    LOCATION_TEXTS_STRUCT sTexts = {};
    sTexts.hDescription = psRow->hName;
    sTexts.hStreetName = psRow->hAddress;
    sTexts.hCity = psRow->hCity;
    sTexts.hState = hState;
    sTexts.hZipCode = psRow->hZip;
    sTexts.hPhone = psRow->hPhone;
    // Scales to 22 fractional bits: 45.5 degrees becomes 45.5 x 4194304 = 190840832. Even 180
    // degrees gives 754974720, which fits an int32_t. An absent coordinate becomes 0.
    const int32_t n32Lat =
        psRow->hLat != nullptr ? OSAL_n32FixedGetScaledValue(psRow->hLat, THEATER_COORDINATE_BITS) : 0;
    const int32_t n32Lon =
        psRow->hLon != nullptr ? OSAL_n32FixedGetScaledValue(psRow->hLon, THEATER_COORDINATE_BITS) : 0;
    // The location takes over the LOCID and the texts, also when it fails.
    psBody->hLocation = LOCATION_hCreateInternal(DE_hObject(hEntry), hLocId, n32Lat, THEATER_COORDINATE_BITS,
                                                 n32Lon, THEATER_COORDINATE_BITS, nullptr, &sTexts, 0);
    // The texts now belong to the LOCATION, so the row must forget them or a later
    // THEATER_vFreeRow would free them twice.
    psRow->hName = nullptr;
    psRow->hAddress = nullptr;
    psRow->hCity = nullptr;
    psRow->hZip = nullptr;
    psRow->hPhone = nullptr;
    if (psBody->hLocation == nullptr)
    {
        DE_vDestroy(hEntry);
        return nullptr;
    }
    return hEntry;
}

// The LOCATION goes first: its handle is stored in the entry's body, which is gone after
// DE_vDestroy. The show times are only forgotten, as their owner destroys them.
void THEATER_vDestroy(DE_OBJECT hTheater)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    if (ps == nullptr)
    {
        return;
    }
    LOCATION_vDestroy(ps->hLocation);
    ps->hLocation = nullptr;
    ps->hTimes = nullptr;
    DE_vDestroy(hTheater);
}

// Neither frees the previous show times nor takes over the new ones. The comparison is of handles,
// so the same object refilled through THEATER_TIMES_bReset does not count as a change.
BOOLEAN THEATER_bSetTimes(DE_OBJECT hTheater, THEATER_TIMES_OBJECT hTimes, uint8_t* pbChanged)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    if (ps == nullptr)
    {
        return FALSE;
    }
    // The flag is only ever set, not cleared: the caller must zero it first and can then collect
    // changes over several theatres.
    if (pbChanged != nullptr && ps->hTimes != hTimes)
    {
        *pbChanged = 1;
    }
    ps->hTimes = hTimes;
    return TRUE;
}

THEATER_TIMES_OBJECT THEATER_hTimes(DE_OBJECT hTheater)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    return ps == nullptr ? nullptr : ps->hTimes;
}

// Hands out the entry's own LOCATION, which is destroyed together with the theatre.
LOCATION_OBJECT THEATER_hLocation(DE_OBJECT hTheater)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    return ps == nullptr ? nullptr : ps->hLocation;
}

// This is the announced count, so it can be higher than the number of movies the walk visits.
// Without show times the callee finds no object and gives 0.
uint8_t THEATER_un8NumMovies(DE_OBJECT hTheater)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    return ps == nullptr ? 0 : THEATER_TIMES_un8NumMovies(ps->hTimes);
}

KRA_RETURN_CODE_ENUM THEATER_eIterateMovies(DE_OBJECT hTheater, THEATER_MOVIE_ITERATOR bVisit, void* pvArg)
{
    if (bVisit == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    THEATER_STRUCT* ps = psTheater(hTheater);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (ps->hTimes == nullptr)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    return THEATER_TIMES_eIterateMovies(ps->hTimes, hTheater, bVisit, pvArg);
}

// Gives results only inside a visitor of THEATER_eIterateMovies, because that walk sets the movie
// whose times are read here.
KRA_RETURN_CODE_ENUM THEATER_eIterateShowTimes(DE_OBJECT hTheater, THEATER_SHOW_TIME_ITERATOR bVisit,
                                               void* pvArg)
{
    if (bVisit == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    THEATER_STRUCT* ps = psTheater(hTheater);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (ps->hTimes == nullptr)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    return THEATER_TIMES_eIterateShowTimes(ps->hTimes, hTheater, bVisit, pvArg);
}

// Low bits 0x3 give two records, {1, 0} and {1, 1}; 0x1 gives only {0, 0} and 0x2 only {0, 1}. The
// number of records is not returned, so a caller that needs it must prepare the array beforehand.
KRA_RETURN_CODE_ENUM THEATER_eAmenities(DE_OBJECT hTheater, size_t tCapacity, THEATER_AMENITY_STRUCT* pasOut)
{
    // Room for both records is demanded up front, so the writes below need no bounds check of
    // their own.
    if (tCapacity < THEATER_AMENITY_CAPACITY_MIN || pasOut == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    THEATER_STRUCT* ps = psTheater(hTheater);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    const uint16_t un16Value = ps->un16Amenities & kAmenityLowMask;
    const uint32_t un32State = un16Value == kAmenityBoth ? 1 : 0;
    size_t tFilled = 0;
    if ((un16Value & kAmenityFirst) != 0)
    {
        pasOut[tFilled++] = {un32State, 0};
    }
    if ((un16Value & kAmenitySecond) != 0)
    {
        pasOut[tFilled++] = {un32State, 1};
    }
    return tFilled == 0 ? KRA_RETURN_CODE_NOTHING_THERE : KRA_RETURN_CODE_SUCCESS;
}

int32_t THEATER_n32FPrintf(DE_OBJECT hTheater, OSAL_FILE_OBJECT hFile, uint32_t /*un32Verbosity*/)
{
    THEATER_STRUCT* ps = psTheater(hTheater);
    // -1 marks invalid arguments, which keeps them apart from a total of 0 when nothing could be
    // written.
    if (ps == nullptr || hFile == nullptr)
    {
        return -1;
    }
    LOCATION_OBJECT hLoc = ps->hLocation;
    int32_t n32Total = n32Out(OSAL_iPrintf(hFile, "Theater Name: "));
    n32Total += n32Text(LOCATION_hDescription(hLoc), hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, "\n\tTheater Id (LOCID): %d\n",
                                    static_cast<int>(LOCID_tId(LOCATION_hLocID(hLoc)))));
    n32Total += n32Out(OSAL_iPrintf(hFile, "\n\tAddress: "));
    n32Total += n32Text(LOCATION_hStreetName(hLoc), hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, ", "));
    n32Total += n32Text(LOCATION_hCity(hLoc), hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, ", "));
    n32Total += n32Text(LOCATION_hState(hLoc), hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, ", "));
    n32Total += n32Text(LOCATION_hZipCode(hLoc), hFile);
    n32Total += n32Out(OSAL_iPrintf(hFile, "\n\tPhone: "));
    n32Total += n32Text(LOCATION_hPhone(hLoc), hFile);
    OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hLoc);
    OSAL_FIXED_OBJECT hLon = LOCATION_hLon(hLoc);
    // Prints the raw fixed-point value with its number of fractional bits; the degrees are value /
    // 2^bits, so 190840832 with 22 bits is 45.5.
    n32Total +=
        n32Out(OSAL_iPrintf(hFile, "\n\tLat: Fixed Val: %10d Bits: %2u\n\tLon: Fixed Val: %9d Bits: %2u\n",
                            static_cast<int>(OSAL_n32FixedGetValue(hLat)),
                            static_cast<unsigned>(OSAL_un8FixedGetNumFractionalBits(hLat)),
                            static_cast<int>(OSAL_n32FixedGetValue(hLon)),
                            static_cast<unsigned>(OSAL_un8FixedGetNumFractionalBits(hLon))));
    return n32Total;
}

// The initialiser is positional: its order must follow the slots of THEATER_INTERFACE_STRUCT.
const THEATER_INTERFACE_STRUCT THEATER = {THEATER_hLocation,      THEATER_un8NumMovies,
                                          THEATER_eIterateMovies, THEATER_eIterateShowTimes,
                                          THEATER_eAmenities,     THEATER_n32FPrintf};
