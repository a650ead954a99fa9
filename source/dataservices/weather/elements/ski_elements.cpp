// The elements of a ski report (see weather_elements.h): SNOW_CONDITIONS, SKI_ATTRS and the
// SKI_CONDITIONS object that holds the raw record and makes the elements on request.
#include <atomic>

#include "dataservices/weather/elements/weather_elements.h"
#include "dataservices/weather/weather1.h"

using weather_elements::eCheck;
using weather_elements::eGetFlagged;
using weather_elements::eGetFlaggedRange;
using weather_elements::eKeptElement;
using weather_elements::kPresent;
using weather_elements::n32Add;
using weather_elements::psBodyOf;
using weather_elements::psMake;

namespace
{

// Four independent facts with a flag each; bNewSnow covers both ends of the new-snow range. A
// depth of 0 with its flag set is a real reading, so the flag decides and not the value.
typedef struct
{
    uint32_t un32Kind;     // kKindSnow
    uint8_t bMinBase;      // 1: minimum base depth present
    uint8_t un8MinBase;    // minimum base depth
    uint8_t bMaxBase;      // 1: maximum base depth present
    uint8_t un8MaxBase;    // maximum base depth
    uint8_t bNewSnow;      // 1: new snow present
    uint8_t un8NewMinimum; // new snow, lower end
    uint8_t un8NewMaximum; // new snow, upper end
    uint8_t bConditions;   // 1: conditions present
    uint8_t un8Conditions; // conditions code
} SNOW_CONDITIONS_STRUCT;

// Lifts and trails carry flags, while the four tri-states need none because "unknown" is one of
// their values.
typedef struct
{
    uint32_t un32Kind;      // kKindSkiAttrs
    uint8_t bLifts;         // 1: lifts present
    uint8_t un8Lifts;       // number of lifts
    uint8_t bTrails;        // 1: trails present
    uint8_t un8TrailsMin;   // trails, lower end
    uint8_t un8TrailsMax;   // trails, upper end
    uint32_t eSnowMade;     // tri-state
    uint32_t eGroomed;      // tri-state
    uint32_t eSnowboarding; // tri-state
    uint32_t eNightSkiing;  // tri-state
} SKI_ATTRS_STRUCT;

// The four element handles are a cache: each is made from sRecord when first asked for and kept
// here. This object owns them, so callers of the getters must not destroy what they receive.
typedef struct
{
    uint32_t un32Kind;                 // kKindSkiConditions
    WEATHER_SKI_RECORD_STRUCT sRecord; // the raw record with its slot reference
    WEATHER_EVENT_OBJECT hEvent;       // made on request
    TEMPERATURE_OBJECT hTemperature;   // made on request
    SNOW_CONDITIONS_OBJECT hSnow;      // made on request
    SKI_ATTRS_OBJECT hAttrs;           // made on request
    uint32_t un32TimeStamp;            // UTC seconds of reception or last confirmation
} SKI_CONDITIONS_STRUCT;

// Handed to the maker in SKI_CONDITIONS_hCreate and lowered in SKI_CONDITIONS_vDestroy. It is
// atomic, so it can be read without locking an object.
std::atomic<uint32_t> gun32SkiConditions{0}; // live SKI_CONDITIONS objects

SNOW_CONDITIONS_STRUCT* psSnow(SNOW_CONDITIONS_OBJECT h)
{
    return psBodyOf<SNOW_CONDITIONS_STRUCT>(h, weather_elements::kKindSnow);
}

SKI_ATTRS_STRUCT* psAttrs(SKI_ATTRS_OBJECT h)
{
    return psBodyOf<SKI_ATTRS_STRUCT>(h, weather_elements::kKindSkiAttrs);
}

// The methods below reach the body through this lookup and must expect null. The shared
// record-holder helpers get its result directly, without a test in between.
SKI_CONDITIONS_STRUCT* psSki(SKI_CONDITIONS_OBJECT h)
{
    return psBodyOf<SKI_CONDITIONS_STRUCT>(h, weather_elements::kKindSkiConditions);
}

// Anything but "yes" becomes "No", including "unknown", so callers must filter out the unknown
// value first, as both print methods do.
const char* pacYesNo(uint32_t eValue)
{
    return eValue == WEATHER_TRISTATE_YES ? "Yes" : "No";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SNOW_CONDITIONS
// ---------------------------------------------------------------------------------------------

SNOW_CONDITIONS_OBJECT SNOW_CONDITIONS_hCreate(KRA_OBJECT hOwner, uint8_t bMinBase, uint8_t un8MinBase,
                                               uint8_t bMaxBase, uint8_t un8MaxBase, uint8_t bNewSnow,
                                               uint8_t un8NewSnowCode, uint8_t bConditions,
                                               uint8_t un8Conditions)
{
    // Depths and conditions are stored as given, since they arrive as finished values; new snow
    // arrives as a code and is decoded. The flag and value parameters alternate and are all of
    // type uint8_t, so the compiler does not notice arguments in a wrong order.
    auto* psBody = psMake<SNOW_CONDITIONS_STRUCT>("SNOW_CONDITIONS", hOwner, weather_elements::kKindSnow);
    if (psBody != nullptr)
    {
        psBody->bMinBase = bMinBase;
        psBody->un8MinBase = un8MinBase;
        psBody->bMaxBase = bMaxBase;
        psBody->un8MaxBase = un8MaxBase;
        psBody->bNewSnow = bNewSnow;
        if (bNewSnow == kPresent)
        {
            WEATHER_RANGE_STRUCT sRange = {};
            // A refused code clears just the new-snow flag; base depths and conditions remain
            // available.
            psBody->bNewSnow = WEATHER1_bDecodeNewSnow(un8NewSnowCode, &sRange) == TRUE ? kPresent : 0;
            psBody->un8NewMinimum = sRange.un8Low;
            psBody->un8NewMaximum = sRange.un8High;
        }
        psBody->bConditions = bConditions;
        psBody->un8Conditions = un8Conditions;
    }
    return psBody;
}

KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eMinBaseDepth(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Depth)
{
    return eGetFlagged(psSnow(hSnow), pun8Depth, &SNOW_CONDITIONS_STRUCT::bMinBase,
                       &SNOW_CONDITIONS_STRUCT::un8MinBase);
}

KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eMaxBaseDepth(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Depth)
{
    return eGetFlagged(psSnow(hSnow), pun8Depth, &SNOW_CONDITIONS_STRUCT::bMaxBase,
                       &SNOW_CONDITIONS_STRUCT::un8MaxBase);
}

KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eNewSnow(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Minimum,
                                              uint8_t* pun8Maximum)
{
    // Yields the two ends of the decoded range, not the code that SNOW_CONDITIONS_hCreate was
    // given.
    return eGetFlaggedRange(psSnow(hSnow), pun8Minimum, pun8Maximum, &SNOW_CONDITIONS_STRUCT::bNewSnow,
                            &SNOW_CONDITIONS_STRUCT::un8NewMinimum, &SNOW_CONDITIONS_STRUCT::un8NewMaximum);
}

KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eConditions(SNOW_CONDITIONS_OBJECT hSnow, uint32_t* pun32Code)
{
    // The code is stored in 8 bits but handed out through a 32-bit output.
    return eGetFlagged(psSnow(hSnow), pun32Code, &SNOW_CONDITIONS_STRUCT::bConditions,
                       &SNOW_CONDITIONS_STRUCT::un8Conditions);
}

// Returns -1 for an invalid handle or a null file. The heading is printed for any valid object,
// and below it a line for each fact whose flag is set.
int32_t SNOW_CONDITIONS_n32Print(SNOW_CONDITIONS_OBJECT hSnow, OSAL_FILE_OBJECT hFile)
{
    SNOW_CONDITIONS_STRUCT* psBody = psSnow(hSnow);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "SNOW_CONDITIONS:\n\thSnowCond = %p\n", hSnow));
    if (psBody->bMinBase == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tMinimum Base Snow Depth = %d\n", psBody->un8MinBase));
    }
    if (psBody->bMaxBase == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tMaximum Base Snow Depth = %d\n", psBody->un8MaxBase));
    }
    if (psBody->bNewSnow == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tNew Snow Depth: %d - %d\n", psBody->un8NewMinimum,
                                             psBody->un8NewMaximum));
    }
    if (psBody->bConditions == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tSnow Conditions = %d\n", psBody->un8Conditions));
    }
    return n32Sum;
}

void SNOW_CONDITIONS_vDestroy(SNOW_CONDITIONS_OBJECT hSnow)
{
    if (psSnow(hSnow) != nullptr)
    {
        KRAO_vDestroy(hSnow);
    }
}

// The two base-depth getters have the same signature, so the compiler cannot notice if these
// positional entries are swapped.
const SNOW_CONDITIONS_INTERFACE_STRUCT SNOW_CONDITIONS = {
    SNOW_CONDITIONS_eMinBaseDepth, SNOW_CONDITIONS_eMaxBaseDepth, SNOW_CONDITIONS_eNewSnow,
    SNOW_CONDITIONS_eConditions, SNOW_CONDITIONS_n32Print};

// ---------------------------------------------------------------------------------------------
// SKI_ATTRS
// ---------------------------------------------------------------------------------------------

SKI_ATTRS_OBJECT SKI_ATTRS_hCreate(KRA_OBJECT hOwner, uint32_t eSnowboarding, uint32_t eGroomed,
                                   uint32_t eSnowMade, uint32_t eNightSkiing, uint8_t bLifts,
                                   uint8_t un8Lifts, uint8_t bTrails, uint8_t un8TrailsCode)
{
    // The first four parameters are tri-states of one type, in an order that differs from the
    // order of the fields. Each is therefore assigned by name, and a caller has to follow the
    // parameter list, not the structure.
    auto* psBody = psMake<SKI_ATTRS_STRUCT>("SKI_ATTRS", hOwner, weather_elements::kKindSkiAttrs);
    if (psBody != nullptr)
    {
        psBody->eSnowboarding = eSnowboarding;
        psBody->eGroomed = eGroomed;
        psBody->eSnowMade = eSnowMade;
        psBody->eNightSkiing = eNightSkiing;
        psBody->bLifts = bLifts;
        psBody->un8Lifts = un8Lifts;
        psBody->bTrails = bTrails;
        if (bTrails == kPresent)
        {
            WEATHER_RANGE_STRUCT sRange = {};
            // Trails come as a code for a range, lifts as a plain number, so only the trails flag
            // depends on the decoder.
            psBody->bTrails = WEATHER1_bDecodeTrails(un8TrailsCode, &sRange) == TRUE ? kPresent : 0;
            psBody->un8TrailsMin = sRange.un8Low;
            psBody->un8TrailsMax = sRange.un8High;
        }
    }
    return psBody;
}

KRA_RETURN_CODE_ENUM SKI_ATTRS_eLifts(SKI_ATTRS_OBJECT hAttrs, uint8_t* pun8Lifts)
{
    return eGetFlagged(psAttrs(hAttrs), pun8Lifts, &SKI_ATTRS_STRUCT::bLifts, &SKI_ATTRS_STRUCT::un8Lifts);
}

KRA_RETURN_CODE_ENUM SKI_ATTRS_eTrails(SKI_ATTRS_OBJECT hAttrs, uint8_t* pun8Minimum, uint8_t* pun8Maximum)
{
    return eGetFlaggedRange(psAttrs(hAttrs), pun8Minimum, pun8Maximum, &SKI_ATTRS_STRUCT::bTrails,
                            &SKI_ATTRS_STRUCT::un8TrailsMin, &SKI_ATTRS_STRUCT::un8TrailsMax);
}

// Lists which attributes are known and what they say. Lifts and trails take the first two entries
// in every case; a tri-state takes an entry only if it is yes or no. So the caller gets two to six
// entries and must read them by their attribute, not by position.
KRA_RETURN_CODE_ENUM SKI_ATTRS_eAttributes(SKI_ATTRS_OBJECT hAttrs, uint32_t un32Capacity,
                                           SKI_ATTRIBUTE_STRUCT* pasItems, uint32_t* pun32Written)
{
    // The capacity is tested just here, not at each write below. As up to six entries are written,
    // SKI_ATTRS_MIN_CAPACITY has to be at least 6, and it must grow if another attribute is added.
    // On failure neither the array nor the count is written.
    if (un32Capacity < SKI_ATTRS_MIN_CAPACITY || pasItems == nullptr || pun32Written == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    SKI_ATTRS_STRUCT* psBody = psAttrs(hAttrs);
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    uint32_t un32Count = 0;
    // The first member is 0 for present and 1 for absent, the reverse of the flags in the body.
    pasItems[un32Count++] = {psBody->bLifts != kPresent ? 1U : 0U, SKI_ATTRIBUTE_LIFTS};
    pasItems[un32Count++] = {psBody->bTrails != kPresent ? 1U : 0U, SKI_ATTRIBUTE_TRAILS};
    // The order of this table is the order of the entries in the output.
    const struct
    {
        uint32_t eValue;     // the tri-state
        uint32_t eAttribute; // what it tells
    } asTriStates[] = {{psBody->eSnowMade, SKI_ATTRIBUTE_SNOW_MADE},
                       {psBody->eGroomed, SKI_ATTRIBUTE_GROOMED},
                       {psBody->eNightSkiing, SKI_ATTRIBUTE_NIGHT_SKIING},
                       {psBody->eSnowboarding, SKI_ATTRIBUTE_SNOWBOARDING}};
    for (const auto& rsItem : asTriStates)
    {
        // An unknown state is left out altogether, so it cannot be mistaken for "no". With snow
        // made yes, groomed unknown, night skiing no and snowboarding yes, three entries follow
        // the two fixed ones and the count is 5.
        if (rsItem.eValue == WEATHER_TRISTATE_NO || rsItem.eValue == WEATHER_TRISTATE_YES)
        {
            // The same reversed sense as above: "yes" gives 0 and "no" gives 1.
            pasItems[un32Count++] = {rsItem.eValue != WEATHER_TRISTATE_YES ? 1U : 0U, rsItem.eAttribute};
        }
    }
    *pun32Written = un32Count;
    return KRA_RETURN_CODE_SUCCESS;
}

int32_t SKI_ATTRS_n32Print(SKI_ATTRS_OBJECT hAttrs, OSAL_FILE_OBJECT hFile)
{
    SKI_ATTRS_STRUCT* psBody = psAttrs(hAttrs);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nSki Attributes (Object:%p):\n", hAttrs));
    if (psBody->bLifts == kPresent)
    {
        n32Sum = n32Add(
            n32Sum, OSAL_iPrintf(hFile, "\tNumber of Lifts: %u\n", static_cast<unsigned>(psBody->un8Lifts)));
    }
    if (psBody->bTrails == kPresent)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tNumber of Trails: From %u To %u\n",
                                             static_cast<unsigned>(psBody->un8TrailsMin),
                                             static_cast<unsigned>(psBody->un8TrailsMax)));
    }
    // Each line must contain exactly one %s, because the loop passes one text argument to
    // whichever line it prints.
    const struct
    {
        uint32_t eValue;     // the tri-state
        const char* pacLine; // its line
    } asLines[] = {{psBody->eSnowboarding, "\tSnowboarding Available: %s\n"},
                   {psBody->eGroomed, "\tGroomed in past 24 hours: %s\n"},
                   {psBody->eSnowMade, "\tSnow made in past 24 hours: %s\n"},
                   {psBody->eNightSkiing, "\tNight skiing available: %s\n"}};
    for (const auto& rsLine : asLines)
    {
        // Needed because pacYesNo would print an unknown state as "No".
        if (rsLine.eValue != WEATHER_TRISTATE_UNKNOWN)
        {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            // The format comes from the table and not from a literal, so the compiler's warning is
            // switched off for this one call. It will not catch a wrong placeholder in a new table
            // line.
            n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, rsLine.pacLine, pacYesNo(rsLine.eValue)));
#pragma GCC diagnostic pop
        }
    }
    return n32Sum;
}

void SKI_ATTRS_vDestroy(SKI_ATTRS_OBJECT hAttrs)
{
    if (psAttrs(hAttrs) != nullptr)
    {
        KRAO_vDestroy(hAttrs);
    }
}

const SKI_ATTRS_INTERFACE_STRUCT SKI_ATTRS = {SKI_ATTRS_eLifts, SKI_ATTRS_eTrails, SKI_ATTRS_eAttributes,
                                              SKI_ATTRS_n32Print};

// ---------------------------------------------------------------------------------------------
// SKI_CONDITIONS
// ---------------------------------------------------------------------------------------------

SKI_CONDITIONS_OBJECT SKI_CONDITIONS_hCreate(KRA_OBJECT hOwner, const WEATHER_SKI_RECORD_STRUCT* psRecord,
                                             uint32_t un32TimeStamp)
{
    // No element is made here; the object starts with the record and the time stamp, and the
    // getters add the elements later. The counter goes along so that the shared maker can keep the
    // number of live objects.
    return weather_elements::psMakeRecordHolder<SKI_CONDITIONS_STRUCT>(
        "SKI_CONDITIONS", hOwner, weather_elements::kKindSkiConditions, psRecord, un32TimeStamp,
        gun32SkiConditions);
}

void SKI_CONDITIONS_vDestroy(SKI_CONDITIONS_OBJECT hSki)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    // Leaving here also protects the counter: it is unsigned, so lowering it for a refused handle
    // could wrap it from 0 to 4294967295.
    if (psBody == nullptr)
    {
        return;
    }
    // The elements go before the object, because they were created with it as their owner and
    // their handles are stored in its body. Each of these four calls checks its handle itself and
    // does nothing if no body comes back.
    SKI_ATTRS_vDestroy(psBody->hAttrs);
    SNOW_CONDITIONS_vDestroy(psBody->hSnow);
    TEMPERATURE_vDestroy(psBody->hTemperature);
    WEATHER_EVENT_vDestroy(psBody->hEvent);
    KRAO_vDestroy(hSki);
    // Counted down last, so the object stays in the count until its destruction has finished.
    gun32SkiConditions.fetch_sub(1);
}

void SKI_CONDITIONS_vTouch(SKI_CONDITIONS_OBJECT hSki)
{
    weather_elements::vTouchRecordHolder(psSki(hSki));
}

// Copies the whole record, including the psSlot pointer. No further slot reference is taken here,
// so the copy must not be used to give one back.
BOOLEAN SKI_CONDITIONS_bRecord(SKI_CONDITIONS_OBJECT hSki, WEATHER_SKI_RECORD_STRUCT* psRecord)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    if (psBody == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    *psRecord = psBody->sRecord;
    return TRUE;
}

WEATHER1_CACHE_SLOT_STRUCT* SKI_CONDITIONS_pvSlot(SKI_CONDITIONS_OBJECT hSki)
{
    return weather_elements::psRecordHolderSlot(psSki(hSki));
}

BOOLEAN SKI_CONDITIONS_bSetSlot(SKI_CONDITIONS_OBJECT hSki, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return weather_elements::bSetRecordHolderSlot(psSki(hSki), psSlot);
}

// Compares content only: psSlot is not looked at, so two records with the same report in different
// cache slots are equal. A null on either side gives FALSE, even if both are null.
BOOLEAN SKI_CONDITIONS_bEqual(const WEATHER_SKI_RECORD_STRUCT* psA, const WEATHER_SKI_RECORD_STRUCT* psB)
{
    if (psA == nullptr || psB == nullptr)
    {
        return FALSE;
    }
    const uint16_t un16Flags = psA->un16Flags;
    // A field counts only if its flag is set. If WEATHER_SKI_WIND is clear in both records,
    // un32Wind values of 3 and 7 do not make them differ, since neither value means anything.
    const auto bSame = [un16Flags](uint16_t un16Flag, bool bEqual)
    { return (un16Flags & un16Flag) == 0 || bEqual; };
    // The flags of psA can stand for both records because the first condition already demands that
    // the flags are equal. The tri-states have no flags and are compared directly, "unknown"
    // included. A new record field needs a condition here, or a change in it goes unnoticed.
    const bool bEqual = psA->un16Flags == psB->un16Flags && psA->eOperational == psB->eOperational &&
                        psA->eSnowMade == psB->eSnowMade && psA->eGroomed == psB->eGroomed &&
                        psA->eNightSkiing == psB->eNightSkiing && psA->eSnowboarding == psB->eSnowboarding &&
                        bSame(WEATHER_SKI_EVENT, psA->un8EventCode == psB->un8EventCode) &&
                        bSame(WEATHER_SKI_TEMPERATURE, psA->n16Temperature == psB->n16Temperature) &&
                        bSame(WEATHER_SKI_WIND, psA->un32Wind == psB->un32Wind) &&
                        bSame(WEATHER_SKI_SNOW, psA->un32Snow == psB->un32Snow) &&
                        bSame(WEATHER_SKI_MIN_BASE, psA->un8MinBase == psB->un8MinBase) &&
                        bSame(WEATHER_SKI_MAX_BASE, psA->un8MaxBase == psB->un8MaxBase) &&
                        bSame(WEATHER_SKI_NEW_SNOW, psA->un8NewSnow == psB->un8NewSnow) &&
                        bSame(WEATHER_SKI_LIFTS, psA->un8Lifts == psB->un8Lifts) &&
                        bSame(WEATHER_SKI_TRAILS, psA->un8Trails == psB->un8Trails);
    return bEqual ? TRUE : FALSE;
}

uint32_t SKI_CONDITIONS_un32Count(void)
{
    return gun32SkiConditions.load();
}

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eOperational(SKI_CONDITIONS_OBJECT hSki, uint8_t* pun8Operational)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    // The unknown state is reported as not available, so a successful call does not deliver it.
    // The null test comes first because the condition is evaluated before eCheck can refuse the
    // handle.
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pun8Operational,
               psBody != nullptr && psBody->sRecord.eOperational != WEATHER_TRISTATE_UNKNOWN);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pun8Operational = static_cast<uint8_t>(psBody->sRecord.eOperational);
    }
    return eResult;
}

namespace
{

// True if at least one of the given flags is set, not only if all are: with just WEATHER_SKI_LIFTS
// set, asking for lifts or trails together gives true. psBody must not be null.
bool bHas(const SKI_CONDITIONS_STRUCT* psBody, uint16_t un16Flags)
{
    return (psBody->sRecord.un16Flags & un16Flags) != 0;
}

// Decides whether a SKI_ATTRS object would have anything to tell. One known tri-state is enough,
// and so is a lifts or trails flag; if all four states are unknown and both flags are clear, no
// object is made.
bool bAttrsAllowed(const SKI_CONDITIONS_STRUCT* psBody)
{
    const WEATHER_SKI_RECORD_STRUCT& rsR = psBody->sRecord;
    const bool bAllUnknown =
        rsR.eSnowMade == WEATHER_TRISTATE_UNKNOWN && rsR.eGroomed == WEATHER_TRISTATE_UNKNOWN &&
        rsR.eNightSkiing == WEATHER_TRISTATE_UNKNOWN && rsR.eSnowboarding == WEATHER_TRISTATE_UNKNOWN;
    return !bAllUnknown || bHas(psBody, WEATHER_SKI_LIFTS | WEATHER_SKI_TRAILS);
}

} // namespace

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eWeatherEvent(SKI_CONDITIONS_OBJECT hSki, WEATHER_EVENT_OBJECT* phEvent)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    // Passes true because only the handle and the output are tested at this point; whether the
    // record has an event is decided below. After success psBody may be used without another null
    // test.
    KRA_RETURN_CODE_ENUM eResult = eCheck(psBody, phEvent, true);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        // The slot in the body lets later calls return the element made by the first one. The
        // lambda refers to local variables of this method, so it must run within this call and
        // must not be stored.
        eResult = eKeptElement(
            &psBody->hEvent, bHas(psBody, WEATHER_SKI_EVENT), phEvent,
            [&]() { return WEATHER_EVENT_hCreate(hSki, kPresent, psBody->sRecord.un8EventCode); });
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eTemperature(SKI_CONDITIONS_OBJECT hSki,
                                                 TEMPERATURE_OBJECT* phTemperature)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    KRA_RETURN_CODE_ENUM eResult = eCheck(psBody, phTemperature, true);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        eResult = eKeptElement(
            &psBody->hTemperature, bHas(psBody, WEATHER_SKI_TEMPERATURE), phTemperature,
            [&]()
            { return TEMPERATURE_hCreate(hSki, 0, 0, 0, 0, kPresent, psBody->sRecord.n16Temperature); });
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eWindCondition(SKI_CONDITIONS_OBJECT hSki, uint32_t* pun32Wind)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    // The wind is a plain number in the record, so there is no element to make or keep, and eCheck
    // gets the flag test directly.
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pun32Wind, psBody != nullptr && bHas(psBody, WEATHER_SKI_WIND));
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pun32Wind = psBody->sRecord.un32Wind;
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eSnowConditions(SKI_CONDITIONS_OBJECT hSki,
                                                    SNOW_CONDITIONS_OBJECT* phSnow)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    KRA_RETURN_CODE_ENUM eResult = eCheck(psBody, phSnow, true);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        const WEATHER_SKI_RECORD_STRUCT& rsR = psBody->sRecord;
        // One of the four facts is enough to make the element; the missing ones are then flagged
        // absent inside it. With only WEATHER_SKI_MIN_BASE set, the object is made and just its
        // minimum base depth is available.
        const bool bAllowed = bHas(psBody, WEATHER_SKI_SNOW | WEATHER_SKI_MIN_BASE | WEATHER_SKI_MAX_BASE |
                                               WEATHER_SKI_NEW_SNOW);
        eResult = eKeptElement(&psBody->hSnow, bAllowed, phSnow,
                               [&]()
                               {
                                   // The record's flags become the element's separate flags here.
                                   // The values are passed on even where a flag is clear, which
                                   // does no harm because the element's getters look at the flag.
                                   return SNOW_CONDITIONS_hCreate(
                                       hSki, bHas(psBody, WEATHER_SKI_MIN_BASE) ? kPresent : 0,
                                       rsR.un8MinBase, bHas(psBody, WEATHER_SKI_MAX_BASE) ? kPresent : 0,
                                       rsR.un8MaxBase, bHas(psBody, WEATHER_SKI_NEW_SNOW) ? kPresent : 0,
                                       rsR.un8NewSnow, bHas(psBody, WEATHER_SKI_SNOW) ? kPresent : 0,
                                       static_cast<uint8_t>(rsR.un32Snow));
                               });
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eSkiAttributes(SKI_CONDITIONS_OBJECT hSki, SKI_ATTRS_OBJECT* phAttrs)
{
    // Cleared before anything else, so the caller holds null and not an old handle if the ski
    // object turns out to be invalid. The null test is needed because eCheck looks at the output
    // only later.
    if (phAttrs != nullptr)
    {
        *phAttrs = nullptr;
    }
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    KRA_RETURN_CODE_ENUM eResult = eCheck(psBody, phAttrs, true);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        const WEATHER_SKI_RECORD_STRUCT& rsR = psBody->sRecord;
        eResult = eKeptElement(&psBody->hAttrs, bAttrsAllowed(psBody), phAttrs,
                               [&]()
                               {
                                   // The argument order follows SKI_ATTRS_hCreate: snowboarding,
                                   // groomed, snow made, night skiing. All four have the same
                                   // type, so a mix-up would compile.
                                   return SKI_ATTRS_hCreate(
                                       hSki, rsR.eSnowboarding, rsR.eGroomed, rsR.eSnowMade, rsR.eNightSkiing,
                                       bHas(psBody, WEATHER_SKI_LIFTS) ? kPresent : 0, rsR.un8Lifts,
                                       bHas(psBody, WEATHER_SKI_TRAILS) ? kPresent : 0, rsR.un8Trails);
                               });
    }
    return eResult;
}

uint32_t SKI_CONDITIONS_un32TimeStamp(SKI_CONDITIONS_OBJECT hSki)
{
    return weather_elements::un32RecordHolderTime(psSki(hSki));
}

// The level sets the detail: 0 prints operation, event and temperature, 1 adds snow, attributes
// and wind, and 2 adds the object's address, the cache slot and the time stamp.
int32_t SKI_CONDITIONS_n32Print(SKI_CONDITIONS_OBJECT hSki, OSAL_FILE_OBJECT hFile, uint32_t un32Level)
{
    SKI_CONDITIONS_STRUCT* psBody = psSki(hSki);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iFputs("\nSki Conditions", hFile));
    if (un32Level >= 2)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, " (Object: %p)", hSki));
    }
    n32Sum = n32Add(n32Sum, OSAL_iFputs(":", hFile));
    if (psBody->sRecord.eOperational != WEATHER_TRISTATE_UNKNOWN)
    {
        n32Sum = n32Add(n32Sum,
                        OSAL_iPrintf(hFile, "\tOperational: %s\n", pacYesNo(psBody->sRecord.eOperational)));
    }
    WEATHER_EVENT_OBJECT hEvent = nullptr;
    // Goes through the public getter, so printing makes the element if it does not exist yet, and
    // it stays with the object afterwards. Any result but success just leaves this part out.
    if (SKI_CONDITIONS_eWeatherEvent(hSki, &hEvent) == KRA_RETURN_CODE_SUCCESS)
    {
        n32Sum = n32Add(n32Sum, WEATHER_EVENT_n32Print(hEvent, hFile));
    }
    TEMPERATURE_OBJECT hTemperature = nullptr;
    if (SKI_CONDITIONS_eTemperature(hSki, &hTemperature) == KRA_RETURN_CODE_SUCCESS)
    {
        n32Sum = n32Add(n32Sum, TEMPERATURE_n32Print(hTemperature, hFile));
    }
    if (un32Level >= 1)
    {
        SNOW_CONDITIONS_OBJECT hSnow = nullptr;
        if (SKI_CONDITIONS_eSnowConditions(hSki, &hSnow) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, SNOW_CONDITIONS_n32Print(hSnow, hFile));
        }
        SKI_ATTRS_OBJECT hAttrs = nullptr;
        if (SKI_CONDITIONS_eSkiAttributes(hSki, &hAttrs) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, SKI_ATTRS_n32Print(hAttrs, hFile));
        }
        // Read directly from the record, since the wind has no element of its own; it is printed
        // as a hexadecimal number.
        if (bHas(psBody, WEATHER_SKI_WIND))
        {
            n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tWind Condition = %x\n",
                                                 static_cast<unsigned>(psBody->sRecord.un32Wind)));
        }
    }
    if (un32Level >= 2)
    {
        // Prints just the address of the slot; its content is not read.
        n32Sum = n32Add(
            n32Sum, OSAL_iPrintf(hFile, "\tHash Entry = %p\n", static_cast<void*>(psBody->sRecord.psSlot)));
        OSAL_TM_STRUCT sTm = {};
        char acText[OSAL_TIME_ASCTIME_BYTES] = {};
        const uint32_t un32Stamp = psBody->un32TimeStamp;
        // The stamp is kept in UTC seconds and shown as local time. The second call uses what the
        // first one filled in, so the && order is needed; if either fails, the line is left out
        // and the rest of the output stands.
        if (OSAL_psLocaltime(&un32Stamp, &sTm) != nullptr && OSAL_pacAsctime(&sTm, acText) != nullptr)
        {
            n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tTimeStamp = %s\n", acText));
        }
    }
    return n32Sum;
}

// The entries are positional and must follow the interface structure. Creation, destruction,
// touching, record and slot access are not in the table; they are reached as plain functions.
const SKI_CONDITIONS_INTERFACE_STRUCT SKI_CONDITIONS = {
    SKI_CONDITIONS_eOperational,   SKI_CONDITIONS_eWeatherEvent,   SKI_CONDITIONS_eTemperature,
    SKI_CONDITIONS_eWindCondition, SKI_CONDITIONS_eSnowConditions, SKI_CONDITIONS_eSkiAttributes,
    SKI_CONDITIONS_un32TimeStamp,  SKI_CONDITIONS_n32Print};
