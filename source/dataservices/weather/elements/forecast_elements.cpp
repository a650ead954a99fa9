// The elements of a forecast (see weather_elements.h): TEMPERATURE, PRECIPITATION, WIND,
// HUMIDITY, UVINFO, AIR and WEATHER_EVENT.
#include "dataservices/weather/elements/weather_elements.h"

#include "dataservices/weather/weather1.h"

using weather_elements::eCheck;
using weather_elements::eGetFlagged;
using weather_elements::eGetFlaggedRange;
using weather_elements::kPresent;
using weather_elements::n32Add;
using weather_elements::psBodyOf;
using weather_elements::psMake;

namespace
{

// The three readings are independent and each has its own flag, so a zero reading stays distinct
// from an absent one: bLow 1 with n16Low 0 is a real low of zero, while bLow 0 means that n16Low
// says nothing. Test the flag before using a value.
typedef struct
{
    uint32_t un32Kind;  // kKindTemperature
    uint8_t bHigh;      // 1: high present
    uint8_t bLow;       // 1: low present
    uint8_t bCurrent;   // non-zero: current present
    int16_t n16High;    // high temperature
    int16_t n16Low;     // low temperature
    int16_t n16Current; // current temperature
} TEMPERATURE_STRUCT;

// bAmount guards eType, hMinimum and hMaximum together, because one code decodes into all three;
// bChance guards un8Chance alone. The two fixed-point objects belong to this body, so
// PRECIPITATION_vDestroy releases them before the body goes.
typedef struct
{
    uint32_t un32Kind;          // kKindPrecipitation
    uint8_t bChance;            // 1: chance present
    uint8_t bAmount;            // 1: type and amount present
    uint8_t un8Chance;          // percent
    uint32_t eType;             // WEATHER_PRECIPITATION_TYPE_ENUM
    OSAL_FIXED_OBJECT hMinimum; // amount, lower bound (owned)
    OSAL_FIXED_OBJECT hMaximum; // amount, upper bound (owned)
} PRECIPITATION_STRUCT;

// One flag covers both values, since speed and direction come out of a single code; there is no
// state in which just one of them is known.
typedef struct
{
    uint32_t un32Kind;      // kKindWind
    uint8_t bValid;         // 1: present
    uint8_t un8Speed;       // speed
    uint16_t un16Direction; // degrees
} WIND_STRUCT;

typedef struct
{
    uint32_t un32Kind;  // kKindHumidity
    uint8_t bValid;     // 1: present
    uint8_t un8Minimum; // percent
    uint8_t un8Maximum; // percent
} HUMIDITY_STRUCT;

// bValid covers the index range and the risk together, as one code yields them. The two getters
// read this body through UvLock.
typedef struct
{
    uint32_t un32Kind;  // kKindUvInfo
    uint8_t bValid;     // 1: present
    uint8_t un8Minimum; // index, lower end
    uint8_t un8Maximum; // index, upper end
    uint32_t eRisk;     // WEATHER_UV_RISK_ENUM
} UVINFO_STRUCT;

// Quality and pollen are two independent halves with a flag each. bPollen guards both un32Level
// and un8PollenCount.
typedef struct
{
    uint32_t un32Kind;      // kKindAir
    uint8_t bQuality;       // 1: quality present
    uint32_t eQuality;      // WEATHER_AIR_QUALITY_ENUM, 6 when absent
    uint8_t bPollen;        // 1: pollen present
    uint32_t un32Level;     // pollen level 0-2
    uint8_t un8PollenCount; // the pollen code
} AIR_STRUCT;

// The longer name keeps this body apart from WEATHER_EVENT_STRUCT, the decoder's output type,
// whose values WEATHER_EVENT_hCreate copies in here.
typedef struct
{
    uint32_t un32Kind;   // kKindEvent
    uint8_t bValid;      // 1: present
    uint8_t un8Code;     // event code
    STRING_OBJECT hText; // constant text (owned)
    uint8_t un8Icon;     // icon code, 0 none
} WEATHER_EVENT_STRUCT_BODY;

} // namespace

// The result points at static text, so it stays valid after the call and must not be freed.
const char* WEATHER_pacPrecipitationType(uint32_t eType)
{
    static constexpr const char* kapacTexts[] = {"Rain", "Snow", "Mixed"};
    // eType is unsigned, so one upper test bounds the index on both sides: 2 gives "Mixed", 3 and
    // above give "Unknown". The limit must change together with the table.
    return eType < 3 ? kapacTexts[eType] : "Unknown";
}

const char* WEATHER_pacUvRisk(uint32_t eRisk)
{
    static constexpr const char* kapacTexts[] = {"Low", "Moderate", "High", "Very High", "Extreme"};
    // Five texts, so 4 gives "Extreme" and 5 is the first value that falls back to "Unknown".
    return eRisk < 5 ? kapacTexts[eRisk] : "Unknown";
}

const char* WEATHER_pacAirQuality(uint32_t eQuality)
{
    static constexpr const char* kapacTexts[] = {
        "Good", "Moderate", "Unhealthy for sensitive groups", "Unhealthy", "Very Unhealthy", "Dangerous"};
    // Six texts for 0 to 5. The value 6, which an AIR body holds when its quality is absent, lands
    // on "Unknown" instead of reading past the table.
    return eQuality < 6 ? kapacTexts[eQuality] : "Unknown";
}

// ---------------------------------------------------------------------------------------------
// TEMPERATURE
// ---------------------------------------------------------------------------------------------

TEMPERATURE_OBJECT TEMPERATURE_hCreate(KRA_OBJECT hOwner, uint8_t bHigh, int16_t n16High, uint8_t bLow,
                                       int16_t n16Low, uint8_t bCurrent, int16_t n16Current)
{
    // The arguments are stored as given, without a check that the high is above the low. The body
    // pointer itself is the handle that callers get, and it is null when psMake delivers no body.
    auto* psBody = psMake<TEMPERATURE_STRUCT>("TEMPERATURE", hOwner, weather_elements::kKindTemperature);
    if (psBody != nullptr)
    {
        psBody->bHigh = bHigh;
        psBody->n16High = n16High;
        psBody->bLow = bLow;
        psBody->n16Low = n16Low;
        psBody->bCurrent = bCurrent;
        psBody->n16Current = n16Current;
    }
    return psBody;
}

namespace
{
// Turns a handle back into its body by asking psBodyOf for the temperature kind. The callers here
// take a null answer as an invalid handle, so they must test it before reading a field.
TEMPERATURE_STRUCT* psTemperature(TEMPERATURE_OBJECT h)
{
    return psBodyOf<TEMPERATURE_STRUCT>(h, weather_elements::kKindTemperature);
}
} // namespace

KRA_RETURN_CODE_ENUM TEMPERATURE_eHigh(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value)
{
    // The two member pointers name the flag and the value it guards, and they have to belong
    // together: bHigh paired with n16Low would compile as well, but report the wrong reading.
    return eGetFlagged(psTemperature(hTemperature), pn16Value, &TEMPERATURE_STRUCT::bHigh,
                       &TEMPERATURE_STRUCT::n16High);
}

KRA_RETURN_CODE_ENUM TEMPERATURE_eLow(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value)
{
    return eGetFlagged(psTemperature(hTemperature), pn16Value, &TEMPERATURE_STRUCT::bLow,
                       &TEMPERATURE_STRUCT::n16Low);
}

KRA_RETURN_CODE_ENUM TEMPERATURE_eCurrent(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value)
{
    TEMPERATURE_STRUCT* psBody = psTemperature(hTemperature);
    // The availability argument is evaluated before eCheck runs, so it needs its own null test of
    // psBody. The current reading counts as present for a non-zero flag, not just for kPresent,
    // which is why the test is written out here.
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pn16Value, psBody != nullptr && psBody->bCurrent != 0);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pn16Value = psBody->n16Current;
    }
    return eResult;
}

// Returns -1 for an invalid handle or a null file. Otherwise the result of each print is folded
// into one sum through n32Add, and absent readings are left out.
int32_t TEMPERATURE_n32Print(TEMPERATURE_OBJECT hTemperature, OSAL_FILE_OBJECT hFile)
{
    TEMPERATURE_STRUCT* psBody = psTemperature(hTemperature);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nTemperature (Object: %p):", hTemperature));
    if (psBody->bHigh == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tHigh: %d ", psBody->n16High));
    }
    if (psBody->bLow == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tLow: %d ", psBody->n16Low));
    }
    if (psBody->bCurrent != 0)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tCurrent: %d", psBody->n16Current));
    }
    // The closing line break is printed even when no reading is present, so an empty object still
    // yields its heading and this break.
    return n32Add(n32Sum, OSAL_iPrintf(hFile, "\n"));
}

void TEMPERATURE_vDestroy(TEMPERATURE_OBJECT hTemperature)
{
    // The kind is checked first, so a handle that gives no temperature body never reaches
    // KRAO_vDestroy. The body owns no further objects, so nothing else has to be released.
    if (psTemperature(hTemperature) != nullptr)
    {
        KRAO_vDestroy(hTemperature);
    }
}

// The entries are positional, and TEMPERATURE_eHigh, TEMPERATURE_eLow and TEMPERATURE_eCurrent
// share one signature, so the compiler would accept them in a wrong order. Creating and destroying
// are not offered through this table.
const TEMPERATURE_INTERFACE_STRUCT TEMPERATURE = {TEMPERATURE_eHigh, TEMPERATURE_eLow, TEMPERATURE_eCurrent,
                                                  TEMPERATURE_n32Print};

// ---------------------------------------------------------------------------------------------
// PRECIPITATION
// ---------------------------------------------------------------------------------------------

PRECIPITATION_OBJECT PRECIPITATION_hCreate(KRA_OBJECT hOwner, uint8_t bChance, uint8_t bAmount,
                                           uint8_t un8Chance, uint8_t un8Code)
{
    // A null result means that no body could be made. A code that cannot be decoded does not fail
    // the creation; it gives an object that reports its type and amount as absent.
    auto* psBody =
        psMake<PRECIPITATION_STRUCT>("PRECIPITATION", hOwner, weather_elements::kKindPrecipitation);
    if (psBody == nullptr)
    {
        return nullptr;
    }
    psBody->bChance = bChance;
    psBody->un8Chance = un8Chance;
    psBody->bAmount = bAmount;
    if (bAmount == kPresent)
    {
        WEATHER_PRECIPITATION_STRUCT sDecoded = {};
        // The caller's flag is replaced by the decoder's verdict, so bAmount stays kPresent only
        // if the code was really decoded. The getters and the print then need to look at this flag
        // alone.
        psBody->bAmount = WEATHER1_bDecodePrecipitation(un8Code, &sDecoded) == TRUE ? kPresent : 0;
        psBody->eType = sDecoded.eType;
        // The body takes over the decoder's two fixed-point objects without copying them. sDecoded
        // starts zeroed, so a handle that the decoder does not set is stored as null.
        psBody->hMinimum = sDecoded.hLow;
        psBody->hMaximum = sDecoded.hHigh;
    }
    return psBody;
}

namespace
{
PRECIPITATION_STRUCT* psPrecipitation(PRECIPITATION_OBJECT h)
{
    return psBodyOf<PRECIPITATION_STRUCT>(h, weather_elements::kKindPrecipitation);
}
} // namespace

KRA_RETURN_CODE_ENUM PRECIPITATION_eType(PRECIPITATION_OBJECT hPrecipitation, uint32_t* peType)
{
    // The type shares its flag with the amount: a known chance alone does not make the type
    // available.
    return eGetFlagged(psPrecipitation(hPrecipitation), peType, &PRECIPITATION_STRUCT::bAmount,
                       &PRECIPITATION_STRUCT::eType);
}

KRA_RETURN_CODE_ENUM PRECIPITATION_eAmount(PRECIPITATION_OBJECT hPrecipitation, OSAL_FIXED_OBJECT hMinimum,
                                           OSAL_FIXED_OBJECT hMaximum)
{
    // eCheck takes a single output, which is hMaximum below, so the other one is tested here. A
    // null hMinimum is therefore reported before the handle is looked at.
    if (hMinimum == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRECIPITATION_STRUCT* psBody = psPrecipitation(hPrecipitation);
    KRA_RETURN_CODE_ENUM eResult = eCheck(psBody, hMaximum, psBody != nullptr && psBody->bAmount == kPresent);
    // The bounds are copied into objects that the caller supplies, so the caller never holds the
    // body's own ones. The lower bound goes first; if the second copy fails, the result is an
    // error although hMinimum has already been written.
    if (eResult == KRA_RETURN_CODE_SUCCESS && (OSAL_bFixedCopy(psBody->hMinimum, hMinimum) != TRUE ||
                                               OSAL_bFixedCopy(psBody->hMaximum, hMaximum) != TRUE))
    {
        eResult = KRA_RETURN_CODE_ERROR;
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM PRECIPITATION_eChance(PRECIPITATION_OBJECT hPrecipitation, uint8_t* pun8Percent)
{
    return eGetFlagged(psPrecipitation(hPrecipitation), pun8Percent, &PRECIPITATION_STRUCT::bChance,
                       &PRECIPITATION_STRUCT::un8Chance);
}

// The heading appears for any valid object, followed by the parts that are present. The amount
// bounds are not printed, just the type they belong to.
int32_t PRECIPITATION_n32Print(PRECIPITATION_OBJECT hPrecipitation, OSAL_FILE_OBJECT hFile)
{
    PRECIPITATION_STRUCT* psBody = psPrecipitation(hPrecipitation);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nPrecipitation (Object: %p):\n", hPrecipitation));
    if (psBody->bAmount == kPresent)
    {
        n32Sum =
            n32Add(n32Sum, OSAL_iPrintf(hFile, "\tType: %s\n", WEATHER_pacPrecipitationType(psBody->eType)));
    }
    if (psBody->bChance == kPresent)
    {
        // The doubled percent sign prints one, so a chance of 40 comes out as "Chance: 40 %".
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tChance: %d %%\n", psBody->un8Chance));
    }
    return n32Sum;
}

void PRECIPITATION_vDestroy(PRECIPITATION_OBJECT hPrecipitation)
{
    PRECIPITATION_STRUCT* psBody = psPrecipitation(hPrecipitation);
    if (psBody != nullptr)
    {
        // The owned bounds must go while the body still exists, since their handles are read from
        // it; after KRAO_vDestroy psBody may no longer be used.
        OSAL_vFixedDestroy(psBody->hMinimum);
        OSAL_vFixedDestroy(psBody->hMaximum);
        KRAO_vDestroy(hPrecipitation);
    }
}

const PRECIPITATION_INTERFACE_STRUCT PRECIPITATION = {PRECIPITATION_eType, PRECIPITATION_eAmount,
                                                      PRECIPITATION_eChance, PRECIPITATION_n32Print};

// ---------------------------------------------------------------------------------------------
// WIND
// ---------------------------------------------------------------------------------------------

WIND_OBJECT WIND_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code)
{
    // With a flag other than kPresent the code is not decoded at all, and the object exists but
    // reports no wind.
    auto* psBody = psMake<WIND_STRUCT>("WIND", hOwner, weather_elements::kKindWind);
    if (psBody != nullptr)
    {
        psBody->bValid = bValid;
        if (bValid == kPresent)
        {
            WEATHER_WIND_STRUCT sWind = {};
            // A code that the decoder refuses turns the flag to 0, so the two values stored next
            // are not reported by the getters or the print.
            psBody->bValid = WEATHER1_bDecodeWind(un8Code, &sWind) == TRUE ? kPresent : 0;
            psBody->un8Speed = sWind.un8Speed;
            psBody->un16Direction = sWind.un16Direction;
        }
    }
    return psBody;
}

namespace
{
WIND_STRUCT* psWind(WIND_OBJECT h)
{
    return psBodyOf<WIND_STRUCT>(h, weather_elements::kKindWind);
}
} // namespace

KRA_RETURN_CODE_ENUM WIND_eDirection(WIND_OBJECT hWind, uint16_t* pun16Degrees)
{
    return eGetFlagged(psWind(hWind), pun16Degrees, &WIND_STRUCT::bValid, &WIND_STRUCT::un16Direction);
}

KRA_RETURN_CODE_ENUM WIND_eSpeed(WIND_OBJECT hWind, uint8_t* pun8Speed)
{
    return eGetFlagged(psWind(hWind), pun8Speed, &WIND_STRUCT::bValid, &WIND_STRUCT::un8Speed);
}

int32_t WIND_n32Print(WIND_OBJECT hWind, OSAL_FILE_OBJECT hFile)
{
    WIND_STRUCT* psBody = psWind(hWind);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // An absent wind prints nothing, not even the heading, and returns 0, which callers can tell
    // from the -1 of an invalid handle or file.
    if (psBody->bValid != kPresent)
    {
        return 0;
    }
    const int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nWind (Object: %p):", hWind));
    return n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tDirection: %u\n\tSpeed: %u\n",
                                       static_cast<unsigned>(psBody->un16Direction),
                                       static_cast<unsigned>(psBody->un8Speed)));
}

void WIND_vDestroy(WIND_OBJECT hWind)
{
    if (psWind(hWind) != nullptr)
    {
        KRAO_vDestroy(hWind);
    }
}

const WIND_INTERFACE_STRUCT WIND = {WIND_eDirection, WIND_eSpeed, WIND_n32Print};

// ---------------------------------------------------------------------------------------------
// HUMIDITY
// ---------------------------------------------------------------------------------------------

HUMIDITY_OBJECT HUMIDITY_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code)
{
    // Follows the same pattern as the wind: the object is made in any case, and bValid ends as
    // kPresent only if the caller flagged the code and the decoder accepted it.
    auto* psBody = psMake<HUMIDITY_STRUCT>("HUMIDITY", hOwner, weather_elements::kKindHumidity);
    if (psBody != nullptr)
    {
        psBody->bValid = bValid;
        if (bValid == kPresent)
        {
            WEATHER_RANGE_STRUCT sRange = {};
            psBody->bValid = WEATHER1_bDecodeHumidity(un8Code, &sRange) == TRUE ? kPresent : 0;
            psBody->un8Minimum = sRange.un8Low;
            psBody->un8Maximum = sRange.un8High;
        }
    }
    return psBody;
}

namespace
{
HUMIDITY_STRUCT* psHumidity(HUMIDITY_OBJECT h)
{
    return psBodyOf<HUMIDITY_STRUCT>(h, weather_elements::kKindHumidity);
}
} // namespace

KRA_RETURN_CODE_ENUM HUMIDITY_eRange(HUMIDITY_OBJECT hHumidity, uint8_t* pun8Minimum, uint8_t* pun8Maximum)
{
    // Both ends are guarded by one flag and handed out in one call, so a caller gets a matching
    // pair. The minimum member has to stay before the maximum, in the order of the outputs.
    return eGetFlaggedRange(psHumidity(hHumidity), pun8Minimum, pun8Maximum, &HUMIDITY_STRUCT::bValid,
                            &HUMIDITY_STRUCT::un8Minimum, &HUMIDITY_STRUCT::un8Maximum);
}

int32_t HUMIDITY_n32Print(HUMIDITY_OBJECT hHumidity, OSAL_FILE_OBJECT hFile)
{
    HUMIDITY_STRUCT* psBody = psHumidity(hHumidity);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nHumidity (Object: %p):\n", hHumidity));
    // The heading has already been written here, so an absent range leaves a heading with nothing
    // below it. Ends of 40 and 60 give "Range: 40 - 60".
    if (psBody->bValid == kPresent)
    {
        n32Sum = n32Add(n32Sum,
                        OSAL_iPrintf(hFile, "\tRange: %u - %u\n", static_cast<unsigned>(psBody->un8Minimum),
                                     static_cast<unsigned>(psBody->un8Maximum)));
    }
    return n32Sum;
}

void HUMIDITY_vDestroy(HUMIDITY_OBJECT hHumidity)
{
    if (psHumidity(hHumidity) != nullptr)
    {
        KRAO_vDestroy(hHumidity);
    }
}

const HUMIDITY_INTERFACE_STRUCT HUMIDITY = {HUMIDITY_eRange, HUMIDITY_n32Print};

// ---------------------------------------------------------------------------------------------
// UVINFO
// ---------------------------------------------------------------------------------------------

UVINFO_OBJECT UVINFO_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code)
{
    // The risk is not computed here from the index; it is taken from the decoder's result together
    // with the range, so the three values always stem from the same code.
    auto* psBody = psMake<UVINFO_STRUCT>("UVINFO", hOwner, weather_elements::kKindUvInfo);
    if (psBody != nullptr)
    {
        psBody->bValid = bValid;
        if (bValid == kPresent)
        {
            WEATHER_RANGE_STRUCT sRange = {};
            psBody->bValid = WEATHER1_bDecodeUv(un8Code, &sRange) == TRUE ? kPresent : 0;
            psBody->un8Minimum = sRange.un8Low;
            psBody->un8Maximum = sRange.un8High;
            psBody->eRisk = sRange.eRisk;
        }
    }
    return psBody;
}

namespace
{
UVINFO_STRUCT* psUv(UVINFO_OBJECT h)
{
    return psBodyOf<UVINFO_STRUCT>(h, weather_elements::kKindUvInfo);
}

// The UV getters read under the object's lock; a stale handle is refused before it is locked.
class UvLock
{
  public:
    // Resolves the handle first and locks only if a body came back; the && keeps KRAO_bLock from
    // being called for a refused handle. The wait for the lock has no time limit, so a getter
    // blocks while another task holds the object.
    explicit UvLock(UVINFO_OBJECT hUv)
        : m_psBody(psUv(hUv)),
          m_bLocked(m_psBody != nullptr && KRAO_bLock(hUv, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~UvLock()
    {
        // Unlocks only what the constructor locked. UVINFO_hCreate hands out the body pointer as
        // the handle, so unlocking through m_psBody matches the lock taken through hUv.
        if (m_bLocked)
        {
            KRAO_vUnlock(m_psBody);
        }
    }
    // A copy would carry m_bLocked along, and its destructor would unlock the same object a second
    // time.
    UvLock(const UvLock&) = delete;
    UvLock& operator=(const UvLock&) = delete;
    // 6 invalid, 41 not locked, 7 absent, else 0.
    KRA_RETURN_CODE_ENUM eState() const
    {
        // The order of the tests matters: without a body there is no lock either, so testing the
        // lock first would report an invalid handle as a general error. bValid is read last, when
        // the lock is known to be held.
        if (m_psBody == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_OBJECT;
        }
        if (!m_bLocked)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        return m_psBody->bValid == kPresent ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // May be null; use the result only after eState returned success.
    UVINFO_STRUCT* psBody() const { return m_psBody; }

  private:
    // Must stay declared before m_bLocked: members are initialised in declaration order, and the
    // initialiser of m_bLocked reads this pointer.
    UVINFO_STRUCT* m_psBody;
    bool m_bLocked;
};
} // namespace

KRA_RETURN_CODE_ENUM UVINFO_eIndexRange(UVINFO_OBJECT hUv, uint8_t* pun8Minimum, uint8_t* pun8Maximum)
{
    // Both outputs are required, and they are tested before the lock so that a bad call neither
    // waits nor touches the object.
    if (pun8Minimum == nullptr || pun8Maximum == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Held until the method returns, so the two ends are read under one lock and cannot come from
    // different states. On failure the outputs stay as the caller left them.
    UvLock oLock(hUv);
    const KRA_RETURN_CODE_ENUM eResult = oLock.eState();
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pun8Minimum = oLock.psBody()->un8Minimum;
        *pun8Maximum = oLock.psBody()->un8Maximum;
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM UVINFO_eRisk(UVINFO_OBJECT hUv, uint32_t* peRisk)
{
    if (peRisk == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    UvLock oLock(hUv);
    const KRA_RETURN_CODE_ENUM eResult = oLock.eState();
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *peRisk = oLock.psBody()->eRisk;
    }
    return eResult;
}

int32_t UVINFO_n32Print(UVINFO_OBJECT hUv, OSAL_FILE_OBJECT hFile)
{
    // Reads the body without taking UvLock, unlike the two getters.
    UVINFO_STRUCT* psBody = psUv(hUv);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nUVInfo (Object: %p)\n", hUv));
    if (psBody->bValid == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tUV Index: %d - %d\n \tUV Risk Rating: %s\n",
                                             psBody->un8Minimum, psBody->un8Maximum,
                                             WEATHER_pacUvRisk(psBody->eRisk)));
    }
    return n32Sum;
}

void UVINFO_vDestroy(UVINFO_OBJECT hUv)
{
    if (psUv(hUv) != nullptr)
    {
        KRAO_vDestroy(hUv);
    }
}

const UVINFO_INTERFACE_STRUCT UVINFO = {UVINFO_eIndexRange, UVINFO_eRisk, UVINFO_n32Print};

// ---------------------------------------------------------------------------------------------
// AIR
// ---------------------------------------------------------------------------------------------

AIR_OBJECT AIR_hCreate(KRA_OBJECT hOwner, uint8_t bQuality, uint32_t un32Quality, uint8_t bPollen,
                       uint8_t un8PollenCode)
{
    // The two halves are filled independently, so an undecodable pollen code leaves the quality
    // usable, and the other way round.
    auto* psBody = psMake<AIR_STRUCT>("AIR", hOwner, weather_elements::kKindAir);
    if (psBody != nullptr)
    {
        psBody->bQuality = bQuality;
        // An absent quality is stored as the unknown value, whatever un32Quality held. A present
        // one is stored without a range check; WEATHER_pacAirQuality copes with values beyond its
        // table.
        psBody->eQuality = bQuality == kPresent ? un32Quality : WEATHER_AIR_QUALITY_UNKNOWN;
        psBody->bPollen = bPollen;
        if (bPollen == kPresent)
        {
            WEATHER_POLLEN_STRUCT sPollen = {};
            // Unlike the quality, which arrives as a finished value, pollen comes as a code, so
            // its flag also depends on the decoder.
            psBody->bPollen = WEATHER1_bDecodePollen(un8PollenCode, &sPollen) == TRUE ? kPresent : 0;
            psBody->un32Level = sPollen.eLevel;
            psBody->un8PollenCount = sPollen.un8Count;
        }
    }
    return psBody;
}

namespace
{
AIR_STRUCT* psAir(AIR_OBJECT h)
{
    return psBodyOf<AIR_STRUCT>(h, weather_elements::kKindAir);
}
} // namespace

KRA_RETURN_CODE_ENUM AIR_eQuality(AIR_OBJECT hAir, uint32_t* peQuality)
{
    return eGetFlagged(psAir(hAir), peQuality, &AIR_STRUCT::bQuality, &AIR_STRUCT::eQuality);
}

KRA_RETURN_CODE_ENUM AIR_ePollenCount(AIR_OBJECT hAir, uint8_t* pun8Count)
{
    // Count and level share bPollen, so they are available or absent together.
    return eGetFlagged(psAir(hAir), pun8Count, &AIR_STRUCT::bPollen, &AIR_STRUCT::un8PollenCount);
}

KRA_RETURN_CODE_ENUM AIR_ePollenLevel(AIR_OBJECT hAir, uint32_t* pun32Level)
{
    return eGetFlagged(psAir(hAir), pun32Level, &AIR_STRUCT::bPollen, &AIR_STRUCT::un32Level);
}

int32_t AIR_n32Print(AIR_OBJECT hAir, OSAL_FILE_OBJECT hFile)
{
    AIR_STRUCT* psBody = psAir(hAir);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nAir (Object: %p):\n", hAir));
    if (psBody->bQuality == kPresent)
    {
        n32Sum = n32Add(n32Sum,
                        OSAL_iPrintf(hFile, "\tAir Quality: %s\n", WEATHER_pacAirQuality(psBody->eQuality)));
    }
    if (psBody->bPollen == kPresent)
    {
        // Both pollen values go on one line, as they share a flag. The level is printed as its
        // number because there is no text table for it here.
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tPollen Count: %d, Pollen Level: %d\n",
                                             psBody->un8PollenCount, static_cast<int>(psBody->un32Level)));
    }
    return n32Sum;
}

void AIR_vDestroy(AIR_OBJECT hAir)
{
    if (psAir(hAir) != nullptr)
    {
        KRAO_vDestroy(hAir);
    }
}

// AIR_eQuality and AIR_ePollenLevel have the same signature, so swapping these positional entries
// would go unnoticed by the compiler.
const AIR_INTERFACE_STRUCT AIR = {AIR_eQuality, AIR_ePollenCount, AIR_ePollenLevel, AIR_n32Print};

// ---------------------------------------------------------------------------------------------
// WEATHER_EVENT
// ---------------------------------------------------------------------------------------------

WEATHER_EVENT_OBJECT WEATHER_EVENT_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code)
{
    // As with the other decoded elements, a refused code still gives an object, whose code, text
    // and icon are then reported as absent.
    auto* psBody = psMake<WEATHER_EVENT_STRUCT_BODY>("WEATHER_EVENT", hOwner, weather_elements::kKindEvent);
    if (psBody != nullptr)
    {
        psBody->bValid = bValid;
        if (bValid == kPresent)
        {
            WEATHER_EVENT_STRUCT sEvent = {};
            psBody->bValid = WEATHER1_bDecodeEvent(un8Code, &sEvent) == TRUE ? kPresent : 0;
            psBody->un8Code = static_cast<uint8_t>(sEvent.eCode);
            // The body takes over the string from the decoder and releases it in
            // WEATHER_EVENT_vDestroy.
            psBody->hText = sEvent.hText;
            psBody->un8Icon = sEvent.un8Icon;
        }
    }
    return psBody;
}

namespace
{
WEATHER_EVENT_STRUCT_BODY* psEvent(WEATHER_EVENT_OBJECT h)
{
    return psBodyOf<WEATHER_EVENT_STRUCT_BODY>(h, weather_elements::kKindEvent);
}
} // namespace

KRA_RETURN_CODE_ENUM WEATHER_EVENT_eCode(WEATHER_EVENT_OBJECT hEvent, uint32_t* pun32Code)
{
    return eGetFlagged(psEvent(hEvent), pun32Code, &WEATHER_EVENT_STRUCT_BODY::bValid,
                       &WEATHER_EVENT_STRUCT_BODY::un8Code);
}

STRING_OBJECT WEATHER_EVENT_hText(WEATHER_EVENT_OBJECT hEvent)
{
    WEATHER_EVENT_STRUCT_BODY* psBody = psEvent(hEvent);
    // Hands out the body's own string, not a copy: the caller must not destroy it, and may not use
    // it after the event is destroyed. Null stands for an invalid handle as well as for an absent
    // event.
    return psBody != nullptr && psBody->bValid == kPresent ? psBody->hText : nullptr;
}

KRA_RETURN_CODE_ENUM WEATHER_EVENT_eIconCode(WEATHER_EVENT_OBJECT hEvent, uint8_t* pun8Icon)
{
    WEATHER_EVENT_STRUCT_BODY* psBody = psEvent(hEvent);
    // Icon 0 means that there is none, so it is reported as not available even when the event
    // itself is valid; eGetFlagged tests just a flag, hence the condition spelled out here.
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pun8Icon, psBody != nullptr && psBody->bValid == kPresent && psBody->un8Icon != 0);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pun8Icon = psBody->un8Icon;
    }
    return eResult;
}

int32_t WEATHER_EVENT_n32Print(WEATHER_EVENT_OBJECT hEvent, OSAL_FILE_OBJECT hFile)
{
    WEATHER_EVENT_STRUCT_BODY* psBody = psEvent(hEvent);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // Returns before the heading, so an absent event leaves no trace in the output; hText is not
    // used in that case.
    if (psBody->bValid != kPresent)
    {
        return 0;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nWeather Event (Object: %p):\n", hEvent));
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tEvent: "));
    n32Sum = n32Add(n32Sum, STRING_n32WriteToFile(psBody->hText, hFile));
    n32Sum =
        n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tEvent Code: %u", static_cast<unsigned>(psBody->un8Code)));
    // Here the icon is printed as it is, so an event without one shows "Icon Code: 0", while
    // WEATHER_EVENT_eIconCode reports it as not available.
    return n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tIcon Code: %u\n", static_cast<unsigned>(psBody->un8Icon)));
}

void WEATHER_EVENT_vDestroy(WEATHER_EVENT_OBJECT hEvent)
{
    WEATHER_EVENT_STRUCT_BODY* psBody = psEvent(hEvent);
    if (psBody != nullptr)
    {
        // The string has to be released first, because its handle is stored in the body that the
        // next call destroys.
        STRING_vDestroyInternal(psBody->hText);
        KRAO_vDestroy(hEvent);
    }
}

const WEATHER_EVENT_INTERFACE_STRUCT WEATHER_EVENT = {WEATHER_EVENT_eCode, WEATHER_EVENT_hText,
                                                      WEATHER_EVENT_eIconCode, WEATHER_EVENT_n32Print};
