// Detailed signal quality and overlay signal quality: figures to fixed-width texts.
#include "link/signal_quality.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace
{

// ---------------------------------------------------------------------------------------------
// Text rules
// ---------------------------------------------------------------------------------------------

// How a figure becomes its text.
enum class Rule : uint8_t
{
    // A figure outside 0..4 gives "xxx", while one inside falls through to the HEX format, so 3
    // gives "x03".
    HEX_0_TO_4, // "x%02x" for 0..4, else "xxx"
    HEX,        // "x%02x"
    // The figure counts tenths: 57 gives "05.7", 1000 to 1009 give "100 ", 9999 gives " 999" and
    // anything else from 1010 up gives "xxxx". Each of these texts is four characters wide.
    TENTHS,     // rule T
    CNS,        // "%02u.%02u" of (v >> 2, (v AND 3) x 25)
    OFFSET,     // clamped "%6d" of v x 100
    RSSI,       // "%4d" for -128..0, else "xxxx"
    // Readable figures are written as under TENTHS, but 9999 gives "--- ", and a figure such as
    // 1500 makes bFormat return false instead of writing "xxxx".
    OVERLAY     // rule O: an unreadable value leaves the text as it was
};

// One text of an object.
struct FIELD
{
    const char* pacName;        // the field's name in prints
    // hCreate starts the text with this and vReset puts it back, so its length plus the NUL has to
    // fit un8Capacity.
    const char* pacPlaceholder; // the text before any figure
    // bApply passes this to bFormat as the buffer size, so it must not exceed TEXT_BUFFER_BYTES.
    // The largest in the tables is 7, for TunerCarrierFreqOffset.
    uint8_t un8Capacity;        // text bytes with the NUL
    Rule eRule;                 // how the figure is written
};

// The largest text capacity of any field.
constexpr size_t TEXT_BUFFER_BYTES = 8;

// Figures of tenths (rules T and O).
constexpr int32_t TENTHS_UNREADABLE = 9999; // the module's "no figure"
// Compared with v / 10 and not with v itself, so the ten figures 1000 to 1009 all print as "100 "
// and lose their last digit.
constexpr int32_t TENTHS_FULL = 100;        // v / 10 of a full figure
// Carrier offsets beyond these print as the widest text.
constexpr int32_t OFFSET_LIMIT = 1000;
// Applied only after the clamp: 999 becomes 99900 and -999 becomes "-99900", whose six characters
// just fill a capacity of 7. An unclamped -1000 would need seven characters and lose its last one.
constexpr int32_t OFFSET_SCALE = 100;
// RSSI figures that print.
constexpr int32_t RSSI_MIN = -128;
// Zero itself still prints, as "   0"; positive figures give "xxxx".
constexpr int32_t RSSI_MAX = 0;
// Status bytes of SigStrength that print.
constexpr int32_t SIG_STRENGTH_MAX = 4;
// Carrier-to-noise figures: quarters of a dB.
constexpr uint32_t CNS_QUARTER_SHIFT = 2;
// The two low bits hold the quarters that the shift by CNS_QUARTER_SHIFT drops, so shift and mask
// have to change together.
constexpr uint32_t CNS_QUARTER_MASK = 3;
// Turns 0..3 quarters into 00, 25, 50 or 75 behind the point.
constexpr uint32_t CNS_QUARTER_HUNDREDTHS = 25;

// Writes the text of a figure into the buffer. FALSE when the rule leaves the text as it was.
bool bFormat(Rule eRule, int32_t n32Value, char* pacBuffer, size_t tSize)
{
    // Each case returns by itself except HEX_0_TO_4, which continues into HEX for a figure in
    // range. snprintf cuts a text at tSize - 1 characters, so a format that outgrows its field's
    // capacity is shortened rather than written past the end.
    switch (eRule)
    {
    case Rule::HEX_0_TO_4:
        if (n32Value < 0 || n32Value > SIG_STRENGTH_MAX)
        {
            (void)snprintf(pacBuffer, tSize, "xxx");
            return true;
        }
        // Only 0..4 gets here, and HEX then writes it with the shared format.
        [[fallthrough]];
    case Rule::HEX:
        (void)snprintf(pacBuffer, tSize, "x%02x", static_cast<unsigned>(n32Value));
        return true;
    case Rule::TENTHS:
    case Rule::OVERLAY:
    {
        // The two rules differ in just two places: the text for 9999, and what happens to a figure
        // that is too large.
        const bool bOverlay = eRule == Rule::OVERLAY;
        // The unsigned view sends a negative figure to the last branches: -1 becomes 4294967295,
        // whose tenth is far above TENTHS_FULL, so no separate sign test is needed.
        const auto un32Value = static_cast<uint32_t>(n32Value);
        // Tested ahead of the ranges because 9999 / 10 is 999, which would otherwise end in the
        // branch for figures that are too large.
        if (n32Value == TENTHS_UNREADABLE)
        {
            (void)snprintf(pacBuffer, tSize, "%s", bOverlay ? "--- " : " 999");
        }
        else if (un32Value / 10 == TENTHS_FULL)
        {
            (void)snprintf(pacBuffer, tSize, "%u ", static_cast<unsigned>(TENTHS_FULL));
        }
        else if (un32Value / 10 < TENTHS_FULL)
        {
            (void)snprintf(pacBuffer, tSize, "%02u.%01u", static_cast<unsigned>(un32Value / 10),
                           static_cast<unsigned>(un32Value % 10));
        }
        else if (bOverlay)
        {
            // The buffer is left untouched, and bApply skips the STRING on false, so the display
            // keeps its previous text or its placeholder.
            return false;
        }
        else
        {
            (void)snprintf(pacBuffer, tSize, "xxxx");
        }
        return true;
    }
    case Rule::CNS:
    {
        // A figure of 255 gives 63 whole units and 3 quarters, so "63.75"; 6 gives "01.50". Up to
        // 255 the text has five characters, which is why these fields have a capacity of 6.
        const auto un32Value = static_cast<uint32_t>(n32Value);
        (void)snprintf(pacBuffer, tSize, "%02u.%02u", static_cast<unsigned>(un32Value >> CNS_QUARTER_SHIFT),
                       static_cast<unsigned>((un32Value & CNS_QUARTER_MASK) * CNS_QUARTER_HUNDREDTHS));
        return true;
    }
    case Rule::OFFSET:
        // The clamp comes before the multiplication, so the product stays within -99900..99900 and
        // cannot overflow.
        if (n32Value >= OFFSET_LIMIT)
        {
            (void)snprintf(pacBuffer, tSize, "99999");
        }
        else if (n32Value <= -OFFSET_LIMIT)
        {
            (void)snprintf(pacBuffer, tSize, "-99999");
        }
        else
        {
            (void)snprintf(pacBuffer, tSize, "%6d", static_cast<int>(n32Value * OFFSET_SCALE));
        }
        return true;
    case Rule::RSSI:
        // The accepted range also bounds the width: "-128" is the longest text and fills the four
        // characters that a capacity of 5 leaves.
        if (n32Value < RSSI_MIN || n32Value > RSSI_MAX)
        {
            (void)snprintf(pacBuffer, tSize, "xxxx");
        }
        else
        {
            (void)snprintf(pacBuffer, tSize, "%4d", static_cast<int>(n32Value));
        }
        return true;
    }
    // Reached only by a rule value outside the enumerators; it counts as "text unchanged". A new
    // Rule needs its own case above, or its fields would stay at their placeholders.
    return false;
}

// ---------------------------------------------------------------------------------------------
// The two field tables
// ---------------------------------------------------------------------------------------------

constexpr std::array<FIELD, DETAILED_SIGNAL_QUALITY_FIELDS> SIGNAL_FIELDS = {{
    {"SigStrength", "xxx", 4, Rule::HEX_0_TO_4},
    {"TunerStatus", "xxx", 4, Rule::HEX},
    {"ENSALockStatus", "xxx", 4, Rule::HEX},
    {"ENSBLockStatus", "xxx", 4, Rule::HEX},
    {"BERS1", "xxxx", 5, Rule::TENTHS},
    {"BERS2", "xxxx", 5, Rule::TENTHS},
    {"BERT", "xxxx", 5, Rule::TENTHS},
    {"CNS1A", "xxxx", 6, Rule::CNS},
    {"CNS1B", "xxxx", 6, Rule::CNS},
    {"CNS2A", "xxxx", 6, Rule::CNS},
    {"CNS2B", "xxxx", 6, Rule::CNS},
    {"RSErrsWord", "xxxx", 5, Rule::TENTHS},
    {"RSErrsSatSymb", "xxxx", 5, Rule::TENTHS},
    {"RSErrsTerrSymb", "xxxx", 5, Rule::TENTHS},
    {"TunerCarrierFreqOffset", "xxxxx", 7, Rule::OFFSET},
    {"RSSI", "xxxx", 5, Rule::RSSI},
}};

// The position in this table is the field number used by the getters, by OVERLAY_WIRE_TO_FIELD and
// by the slots of TEXTS_STRUCT. Moving a row means changing all of them.
constexpr std::array<FIELD, DETAILED_OVERLAY_SIGNAL_QUALITY_FIELDS> OVERLAY_FIELDS = {{
    {"ReceiverState", "xxx", 4, Rule::HEX},
    {"OBERS1A", "xxxx", 5, Rule::OVERLAY},
    {"OBERS1B", "xxxx", 5, Rule::OVERLAY},
    {"OBERS2A", "xxxx", 5, Rule::OVERLAY},
    {"OBERS2B", "xxxx", 5, Rule::OVERLAY},
    {"OBERTerrA", "xxxx", 5, Rule::OVERLAY},
    {"OBERTerrB", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate0A", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate1A", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate2A", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate0B", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate1B", "xxxx", 5, Rule::OVERLAY},
    {"OBERTurboWordErrRate2B", "xxxx", 5, Rule::OVERLAY},
}};

// Selector 13 carries the error rates in another order than the fields: wire value i is field
// OVERLAY_WIRE_TO_FIELD[i].
constexpr std::array<uint8_t, 12> OVERLAY_WIRE_TO_FIELD = {1, 3, 5, 2, 4, 6, 7, 8, 9, 10, 11, 12};

// an32OverlayValues walks the map and indexes aun16S2 with the same counter, so a length mismatch
// would read past the wire array or leave some error rates out.
static_assert(sizeof(DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT::aun16S2) / sizeof(uint16_t) ==
                  OVERLAY_WIRE_TO_FIELD.size(),
              "one field per error rate");

// ---------------------------------------------------------------------------------------------
// The objects: a set of texts with their last figures
// ---------------------------------------------------------------------------------------------

constexpr uint32_t SIGNAL_SIGNATURE = 0x44535130;  // "DSQ0"
// Has to differ from SIGNAL_SIGNATURE, since this value is all that tells an overlay body from a
// signal body: both use TEXTS_STRUCT.
constexpr uint32_t OVERLAY_SIGNATURE = 0x44535131; // "DSQ1"

constexpr const char* SIGNAL_NAME = "DETAILED_SIGNAL_QUALITY_OBJECT";
// Unlike the print title below, this name has no "_OBJECT" at the end, so neither can be derived
// from the other.
constexpr const char* OVERLAY_NAME = "DETAILED_OVERLAY_SIGNAL_QUALITY";
constexpr const char* SIGNAL_PRINT_TITLE = "DETAILED_SIGNAL_QUALITY_OBJECT\n";
constexpr const char* OVERLAY_PRINT_TITLE = "DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT\n";

// The body of either object; the overlay uses the first 13 slots.
struct TEXTS_STRUCT
{
    // Written first by hCreate and cleared by vDestroy; psTexts accepts a body only while it
    // matches the kind asked for.
    uint32_t un32Signature;                                           // SIGNAL_ or OVERLAY_SIGNATURE
    // Each STRING is created as a child of this object, and its handle stays the same across
    // updates and resets, which change only its contents. vDestroy walks all 16 slots, including
    // the three that an overlay does not fill.
    std::array<STRING_OBJECT, DETAILED_SIGNAL_QUALITY_FIELDS> ahText; // the texts, field order
    // Holds the raw figures and not what the texts show: after an unreadable overlay figure the
    // two differ.
    std::array<int32_t, DETAILED_SIGNAL_QUALITY_FIELDS> an32Value;    // last figures, field order
    // While this is 0, bApply ignores an32Value and formats every field, so a reset has no need to
    // clear the old figures.
    uint8_t un8HasValues;                                             // 1 once figures were applied
};

// What tells the two kinds apart.
struct KIND
{
    uint32_t un32Signature;    // the body's signature
    const char* pacObjectName; // the library object's name
    const char* pacPrintTitle; // the first line of a print
    const FIELD* psFields;     // the field table
    // Bounds the loops of create, reset, update and print, and so keeps the overlay to its 13
    // fields in the 16-slot arrays.
    size_t tFields;            // its length
};

constexpr KIND SIGNAL_KIND = {SIGNAL_SIGNATURE, SIGNAL_NAME, SIGNAL_PRINT_TITLE, SIGNAL_FIELDS.data(),
                              SIGNAL_FIELDS.size()};
constexpr KIND OVERLAY_KIND = {OVERLAY_SIGNATURE, OVERLAY_NAME, OVERLAY_PRINT_TITLE, OVERLAY_FIELDS.data(),
                               OVERLAY_FIELDS.size()};

// The body when the handle is a live object of the kind.
TEXTS_STRUCT* psTexts(KRA_OBJECT hObject, const KIND& sKind)
{
    // The handle has to pass this check before the cast body is read for its signature.
    if (KRAO_bValid(hObject) != TRUE)
    {
        return nullptr;
    }
    auto* psBody = static_cast<TEXTS_STRUCT*>(hObject);
    // Stops a valid handle of the other kind. Without it, a signal operation on an overlay object
    // would run over 16 fields where only 13 texts were created.
    return psBody->un32Signature == sKind.un32Signature ? psBody : nullptr;
}

// Serves both normal destruction and the clean-up of a half-built object in hCreate. A null result
// from psTexts, whether for an invalid handle or the wrong kind, makes it do nothing.
void vDestroy(KRA_OBJECT hObject, const KIND& sKind)
{
    TEXTS_STRUCT* psBody = psTexts(hObject, sKind);
    if (psBody == nullptr)
    {
        return;
    }
    // Goes over the whole array rather than sKind.tFields, so slots that were not filled are
    // handed to STRING_vDestroyInternal too.
    for (STRING_OBJECT& hText : psBody->ahText)
    {
        STRING_vDestroyInternal(hText);
        hText = nullptr;
    }
    // Cleared before the object is given up, so that the body no longer matches either kind.
    psBody->un32Signature = 0;
    KRAO_vDestroy(psBody);
}

// Builds the body, then one child STRING per row of the kind's table, each with the row's
// placeholder and capacity. The caller gets either a complete object or null.
KRA_OBJECT hCreate(KRA_OBJECT hParent, const KIND& sKind)
{
    auto* psBody =
        static_cast<TEXTS_STRUCT*>(KRAO_hCreate(sKind.pacObjectName, sizeof(TEXTS_STRUCT), hParent, 0));
    if (psBody == nullptr)
    {
        return nullptr;
    }
    // Must come before the loop: the failure path calls vDestroy, which finds the body through
    // psTexts and would return without freeing anything if the signature were not set.
    psBody->un32Signature = sKind.un32Signature;
    for (size_t tField = 0; tField < sKind.tFields; ++tField)
    {
        const FIELD& sField = sKind.psFields[tField];
        psBody->ahText[tField] = STRING_hCreateChild(psBody, sField.pacPlaceholder,
                                                     strlen(sField.pacPlaceholder), sField.un8Capacity);
        if (psBody->ahText[tField] == nullptr)
        {
            // Takes the texts made so far down together with the object, so a failure at, say,
            // field 5 leaves none of fields 0 to 4 behind.
            vDestroy(psBody, sKind);
            return nullptr;
        }
    }
    return psBody;
}

// Takes no lock itself, unlike hText and n32Print; the caller is expected to hold the parent's.
void vReset(KRA_OBJECT hObject, const KIND& sKind)
{
    TEXTS_STRUCT* psBody = psTexts(hObject, sKind);
    if (psBody == nullptr)
    {
        return;
    }
    for (size_t tField = 0; tField < sKind.tFields; ++tField)
    {
        (void)STRING_bModifyCStr(psBody->ahText[tField], sKind.psFields[tField].pacPlaceholder);
    }
    // Makes the next bApply treat every figure as new. Without this, a figure equal to the one
    // before the reset would be skipped and its placeholder would stay on display.
    psBody->un8HasValues = 0;
}

// Applies figures given in field order.
BOOLEAN bApply(KRA_OBJECT hObject, const KIND& sKind, const int32_t* pn32Values)
{
    // pn32Values must hold at least sKind.tFields figures; both converters supply 16. No lock is
    // taken here.
    TEXTS_STRUCT* psBody = psTexts(hObject, sKind);
    if (psBody == nullptr)
    {
        return FALSE;
    }
    bool bRewritten = false;
    for (size_t tField = 0; tField < sKind.tFields; ++tField)
    {
        const FIELD& sField = sKind.psFields[tField];
        // The comparison is on raw figures, so 1003 followed by 1007 is rewritten and reported
        // although both read "100 ".
        if (psBody->un8HasValues != 0 && psBody->an32Value[tField] == pn32Values[tField])
        {
            continue;
        }
        char acText[TEXT_BUFFER_BYTES] = {};
        // False comes only from an unreadable overlay figure: the text stays, and this field does
        // not count towards the TRUE result.
        if (!bFormat(sField.eRule, pn32Values[tField], acText, sField.un8Capacity))
        {
            continue;
        }
        (void)STRING_bModifyCStr(psBody->ahText[tField], acText);
        bRewritten = true;
    }
    // Runs over all fields, including those skipped above, so an unreadable figure is remembered
    // as well. If 57 is followed by 1500 and then 57 again, the last 57 differs from 1500 and is
    // written anew, although the text still read "05.7".
    for (size_t tField = 0; tField < sKind.tFields; ++tField)
    {
        psBody->an32Value[tField] = pn32Values[tField];
    }
    psBody->un8HasValues = 1;
    return bRewritten ? TRUE : FALSE;
}

// Shared by all the getters. tField is not checked against the table, so callers must pass a
// position below sKind.tFields.
STRING_OBJECT hText(KRA_OBJECT hObject, const KIND& sKind, size_t tField)
{
    LINK_ObjectLock sLock(hObject);
    // The handle is examined only once the lock is held, so the body is not read while another
    // holder of that lock changes it. The lock ends with this function, so it does not cover the
    // caller's later use of the STRING.
    TEXTS_STRUCT* psBody = sLock.bHeld() ? psTexts(hObject, sKind) : nullptr;
    return psBody != nullptr ? psBody->ahText[tField] : nullptr;
}

int32_t n32Print(KRA_OBJECT hObject, const KIND& sKind, OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    // Held until the return, so the lines of one print are not mixed with an update made under the
    // same lock.
    LINK_ObjectLock sLock(hObject);
    TEXTS_STRUCT* psBody = sLock.bHeld() ? psTexts(hObject, sKind) : nullptr;
    if (psBody == nullptr)
    {
        return -1;
    }
    // LINK_vCountPrinted adds only positive results, so a failed line adds nothing and the print
    // carries on with the next. For a fresh signal object the title counts 31 and
    // "SigStrength=xxx\n" 16, giving 47 after the first field.
    int32_t n32Sum = 0;
    LINK_vCountPrinted(&n32Sum, OSAL_iPrintf(hFile, "%s", sKind.pacPrintTitle));
    for (size_t tField = 0; tField < sKind.tFields; ++tField)
    {
        LINK_vCountPrinted(&n32Sum, OSAL_iPrintf(hFile, "%s=%s\n", sKind.psFields[tField].pacName,
                                                 STRING_pacCStr(psBody->ahText[tField])));
    }
    return n32Sum;
}

// Selector 12 in field order (its wire order).
std::array<int32_t, DETAILED_SIGNAL_QUALITY_FIELDS>
an32SignalValues(const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT& sV)
{
    // The list has to follow the rows of SIGNAL_FIELDS exactly, since bApply pairs figure and rule
    // by position: entries 0 to 3 are status bytes, 4 to 6 tenths, 7 to 10 carrier-to-noise, 11 to
    // 13 tenths, then offset and RSSI.
    return {sV.aun8S1[0],   sV.aun8S1[1],   sV.aun8S1[2],  sV.aun8S1[3], sV.aun16S5[0], sV.aun16S5[1],
            sV.aun16S5[2],  sV.aun8S8[0],   sV.aun8S8[1],  sV.aun8S8[2], sV.aun8S8[3],  sV.aun16S12[0],
            sV.aun16S12[1], sV.aun16S12[2], sV.an16S15[0], sV.an16S15[1]};
}

// Selector 13 in field order.
std::array<int32_t, DETAILED_SIGNAL_QUALITY_FIELDS>
an32OverlayValues(const DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT& sV)
{
    // Sized like the signal array so that both converters return the same type. Entries 13 to 15
    // stay 0 and are not read, because OVERLAY_KIND stops bApply after 13.
    std::array<int32_t, DETAILED_SIGNAL_QUALITY_FIELDS> an32Values = {};
    // The receiver state has its own wire member, which is why field 0 does not appear in
    // OVERLAY_WIRE_TO_FIELD.
    an32Values[0] = sV.un8S1;
    for (size_t tWire = 0; tWire < OVERLAY_WIRE_TO_FIELD.size(); ++tWire)
    {
        // Wire value 1, for example, goes to field 3, OBERS2A, while wire value 3 goes to field 2,
        // OBERS1B. From wire value 6 on, the field is simply one higher.
        an32Values[OVERLAY_WIRE_TO_FIELD[tWire]] = sV.aun16S2[tWire];
    }
    return an32Values;
}

} // namespace

// =============================================================================================
// Signal quality
// =============================================================================================

DETAILED_SIGNAL_QUALITY_OBJECT DETAILED_SIGNAL_QUALITY_hCreate(KRA_OBJECT hParent)
{
    return hCreate(hParent, SIGNAL_KIND);
}

void DETAILED_SIGNAL_QUALITY_vDestroy(DETAILED_SIGNAL_QUALITY_OBJECT hObject)
{
    vDestroy(hObject, SIGNAL_KIND);
}

void DETAILED_SIGNAL_QUALITY_vReset(DETAILED_SIGNAL_QUALITY_OBJECT hObject)
{
    vReset(hObject, SIGNAL_KIND);
}

BOOLEAN DETAILED_SIGNAL_QUALITY_bUpdate(DETAILED_SIGNAL_QUALITY_OBJECT hObject,
                                        const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT* psValues)
{
    // Tested here because the next step dereferences psValues; the object handle is checked later,
    // inside bApply.
    if (psValues == nullptr)
    {
        return FALSE;
    }
    // The temporary array lives until the end of this full expression, and bApply copies the
    // figures into the body, so no pointer to it is kept.
    return bApply(hObject, SIGNAL_KIND, an32SignalValues(*psValues).data());
}

// Generates one public getter per field. INDEX must be the row of that name in SIGNAL_FIELDS;
// nothing checks the pairing, and a wrong number would return another field's text.
#define KRA_SIGNAL_GETTER(FIELD_NAME, INDEX)                                                                 \
    STRING_OBJECT DETAILED_SIGNAL_QUALITY_h##FIELD_NAME(DETAILED_SIGNAL_QUALITY_OBJECT hObject)              \
    {                                                                                                        \
        return hText(hObject, SIGNAL_KIND, INDEX);                                                           \
    }
KRA_SIGNAL_GETTER(SigStrength, 0)
KRA_SIGNAL_GETTER(TunerStatus, 1)
KRA_SIGNAL_GETTER(ENSALockStatus, 2)
KRA_SIGNAL_GETTER(ENSBLockStatus, 3)
KRA_SIGNAL_GETTER(BERS1, 4)
KRA_SIGNAL_GETTER(BERS2, 5)
KRA_SIGNAL_GETTER(BERT, 6)
KRA_SIGNAL_GETTER(CNS1A, 7)
KRA_SIGNAL_GETTER(CNS1B, 8)
KRA_SIGNAL_GETTER(CNS2A, 9)
KRA_SIGNAL_GETTER(CNS2B, 10)
KRA_SIGNAL_GETTER(RSErrsWord, 11)
KRA_SIGNAL_GETTER(RSErrsSatSymb, 12)
KRA_SIGNAL_GETTER(RSErrsTerrSymb, 13)
KRA_SIGNAL_GETTER(TunerCarrierFreqOffset, 14)
KRA_SIGNAL_GETTER(RSSI, 15)
#undef KRA_SIGNAL_GETTER

int32_t DETAILED_SIGNAL_QUALITY_n32Print(DETAILED_SIGNAL_QUALITY_OBJECT hObject, OSAL_FILE_OBJECT hFile)
{
    return n32Print(hObject, SIGNAL_KIND, hFile);
}

// Initialised by position, so the order must match the members of the interface struct. The
// getters share one function type, so the compiler would accept two swapped entries. The header's
// extern declaration gives this const object external linkage.
const DETAILED_SIGNAL_QUALITY_INTERFACE_STRUCT DETAILED_SIGNAL_QUALITY = {
    DETAILED_SIGNAL_QUALITY_hSigStrength,
    DETAILED_SIGNAL_QUALITY_hTunerStatus,
    DETAILED_SIGNAL_QUALITY_hENSALockStatus,
    DETAILED_SIGNAL_QUALITY_hENSBLockStatus,
    DETAILED_SIGNAL_QUALITY_hBERS1,
    DETAILED_SIGNAL_QUALITY_hBERS2,
    DETAILED_SIGNAL_QUALITY_hBERT,
    DETAILED_SIGNAL_QUALITY_hCNS1A,
    DETAILED_SIGNAL_QUALITY_hCNS1B,
    DETAILED_SIGNAL_QUALITY_hCNS2A,
    DETAILED_SIGNAL_QUALITY_hCNS2B,
    DETAILED_SIGNAL_QUALITY_hRSErrsWord,
    DETAILED_SIGNAL_QUALITY_hRSErrsSatSymb,
    DETAILED_SIGNAL_QUALITY_hRSErrsTerrSymb,
    DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
    DETAILED_SIGNAL_QUALITY_hRSSI,
    DETAILED_SIGNAL_QUALITY_n32Print,
};

// =============================================================================================
// Overlay signal quality
// =============================================================================================

DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hCreate(KRA_OBJECT hParent)
{
    return hCreate(hParent, OVERLAY_KIND);
}

void DETAILED_OVERLAY_SIGNAL_QUALITY_vDestroy(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject)
{
    vDestroy(hObject, OVERLAY_KIND);
}

void DETAILED_OVERLAY_SIGNAL_QUALITY_vReset(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject)
{
    vReset(hObject, OVERLAY_KIND);
}

BOOLEAN DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject,
                                                const DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT* psValues)
{
    if (psValues == nullptr)
    {
        return FALSE;
    }
    // The figures are put into field order before bApply sees them, so the comparison with the
    // last figures works on fields and not on wire positions.
    return bApply(hObject, OVERLAY_KIND, an32OverlayValues(*psValues).data());
}

// Same pattern as the signal getters, with OVERLAY_KIND making psTexts refuse a signal object,
// which yields null.
#define KRA_OVERLAY_GETTER(FIELD_NAME, INDEX)                                                                \
    STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_h##FIELD_NAME(                                             \
        DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject)                                                      \
    {                                                                                                        \
        return hText(hObject, OVERLAY_KIND, INDEX);                                                          \
    }
// These numbers are rows of OVERLAY_FIELDS, not wire positions: OBERS1B is 2 here although it
// arrives as wire value 3.
KRA_OVERLAY_GETTER(ReceiverState, 0)
KRA_OVERLAY_GETTER(OBERS1A, 1)
KRA_OVERLAY_GETTER(OBERS1B, 2)
KRA_OVERLAY_GETTER(OBERS2A, 3)
KRA_OVERLAY_GETTER(OBERS2B, 4)
KRA_OVERLAY_GETTER(OBERTerrA, 5)
KRA_OVERLAY_GETTER(OBERTerrB, 6)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate0A, 7)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate1A, 8)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate2A, 9)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate0B, 10)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate1B, 11)
KRA_OVERLAY_GETTER(OBERTurboWordErrRate2B, 12)
#undef KRA_OVERLAY_GETTER

int32_t DETAILED_OVERLAY_SIGNAL_QUALITY_n32Print(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject,
                                                 OSAL_FILE_OBJECT hFile)
{
    return n32Print(hObject, OVERLAY_KIND, hFile);
}

// Also filled by position: 13 getters in field order, then the print function.
const DETAILED_OVERLAY_SIGNAL_QUALITY_INTERFACE_STRUCT DETAILED_OVERLAY_SIGNAL_QUALITY = {
    DETAILED_OVERLAY_SIGNAL_QUALITY_hReceiverState,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1A,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1B,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2A,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2B,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrA,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrB,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0A,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1A,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2A,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0B,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1B,
    DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2B,
    DETAILED_OVERLAY_SIGNAL_QUALITY_n32Print,
};
