// Engineering data of a decoder: the signal-quality texts by their rules, change detection, the
// overlay that only modules with engineering data get, link-status counters, bitrate, prints, and
// creation failures that leave nothing behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "../osal/temp_dir_test.h"
#include "../osal/test_task_support.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "link/engineering_data.h"
#include "link/signal_quality.h"
#include "osal/os/posix/port/os_syscalls.h"

// ---------------------------------------------------------------------------------------------
// Neighbour: the MODULE's engineering-data test
// ---------------------------------------------------------------------------------------------

namespace
{
// SetUp fills this and TearDown sets it back to null, so the function below answers FALSE for any
// handle outside a running test.
KRA_OBJECT ghEngineeringModule = nullptr; // the stand-in MODULE whose engineering data are enabled
} // namespace

// Only the stand-in MODULE has engineering data enabled.
BOOLEAN MODULE_bEngineeringDataEnabled(MODULE_OBJECT hModule)
{
    // The null check has to come with the comparison: between tests ghEngineeringModule is itself
    // null, and a bare comparison would then answer TRUE for a null module.
    return hModule != nullptr && hModule == ghEngineeringModule ? TRUE : FALSE;
}

namespace
{

// Turns a text object into a std::string so that a mismatch prints readably.
std::string sText(STRING_OBJECT hString)
{
    // A getter that returns null shows up as "(none)", which no test expects, instead of handing a
    // null pointer on to the std::string constructor.
    return hString != nullptr ? std::string(STRING_pacCStr(hString)) : std::string("(none)");
}

// Selector-12 figures, all in range, each distinct.
DETAILED_SIGNAL_QUALITY_VALUES_STRUCT sSignalValues()
{
    // QualityPrintsListEveryField pins the text of all sixteen figures set here, and other tests
    // rely on BERS1 reading "12.3". Changing a number means changing those expectations too. The
    // braces zero the struct first, so a member added later starts at 0 rather than at random.
    DETAILED_SIGNAL_QUALITY_VALUES_STRUCT s = {};
    s.aun8S1[0] = 3;      // SigStrength
    s.aun8S1[1] = 0xff;   // TunerStatus
    s.aun8S1[2] = 1;      // ENSALockStatus
    s.aun8S1[3] = 0;      // ENSBLockStatus
    s.aun16S5[0] = 123;   // BERS1
    s.aun16S5[1] = 0;     // BERS2
    s.aun16S5[2] = 999;   // BERT
    s.aun8S8[0] = 41;     // CNS1A
    s.aun8S8[1] = 255;    // CNS1B
    s.aun8S8[2] = 0;      // CNS2A
    s.aun8S8[3] = 2;      // CNS2B
    s.aun16S12[0] = 1005; // RSErrsWord
    s.aun16S12[1] = 9999; // RSErrsSatSymb
    s.aun16S12[2] = 2000; // RSErrsTerrSymb
    s.an16S15[0] = 12;    // TunerCarrierFreqOffset
    s.an16S15[1] = -85;   // RSSI
    return s;
}

// Gives the tests a decoder to create their objects under and a second object that plays the
// enabled MODULE. A test must destroy whatever it made under the decoder before it ends, because
// TearDown counts the decoder's children.
class EngineeringTest : public osal_test::TempDirTest
{
  protected:
    EngineeringTest() : TempDirTest("kra-engineering") {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The OSAL has to run before the first object is created. A failed ASSERT here ends SetUp
        // and GoogleTest skips the test body, but TearDown still runs.
        ASSERT_TRUE(kernel_test::bOsalStart());
        m_hDecoder = KRAO_hCreate("DECODER.test", 64, nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hDecoder, nullptr);
        // The test gives up the decoder's lock at once, so it does not hold it while the code
        // under test works below the decoder.
        KRAO_vUnlock(m_hDecoder);
        ghEngineeringModule = KRAO_hCreate("MODULE.0", 64, nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(ghEngineeringModule, nullptr);
        KRAO_vUnlock(ghEngineeringModule);
    }
    void TearDown() override
    {
        // The count is taken before the decoder is destroyed, since afterwards there is no object
        // left to ask. EXPECT rather than ASSERT lets the clean-up below run even when a child was
        // left over.
        EXPECT_EQ(KRAO_un32ChildCount(m_hDecoder), 0u) << "everything made under the decoder is gone";
        KRAO_vDestroy(m_hDecoder);
        KRAO_vDestroy(ghEngineeringModule);
        // The handle is dead after the destroy. Clearing it keeps a later object that happens to
        // get the same address from passing as the enabled MODULE.
        ghEngineeringModule = nullptr;
        TempDirTest::TearDown();
    }
    // What a print function writes, with its count checked against the text.
    template <typename F> std::string sPrinted(F fPrint)
    {
        // Prints into a file, closes it, reads it back and compares the returned count with the
        // size read. The bitrate print, for example, is 24 characters for the heading line and 27
        // for "Audio Decoder Bitrate = 96", line ends included, so it must return 51. Mode "w"
        // empties the file, so a test can call this several times.
        const std::string sFile = this->sPath("print.txt");
        OSAL_FILE_OBJECT hOut = OSAL_hFopen(sFile.c_str(), "w");
        EXPECT_NE(hOut, nullptr);
        const int32_t n32Count = fPrint(hOut);
        // The file is closed before it is read, as buffered output may not have reached it
        // earlier.
        EXPECT_EQ(OSAL_iFclose(hOut), 0);
        const std::string sOut = sRead(sFile);
        EXPECT_EQ(n32Count, static_cast<int32_t>(sOut.size()));
        return sOut;
    }

    KRA_OBJECT m_hDecoder = nullptr;
};

// =============================================================================================
// Signal quality
// =============================================================================================

// One figure of selector 12, the field it sets and the text it gives.
struct SIGNAL_CASE
{
    const char* pacWhat;                                             // the case
    // A plain function pointer is enough because the lambdas in the table capture nothing; their
    // auto* parameter is deduced from this type.
    void (*vSet)(DETAILED_SIGNAL_QUALITY_VALUES_STRUCT* psValues);   // sets the figure
    STRING_OBJECT (*hField)(DETAILED_SIGNAL_QUALITY_OBJECT hObject); // the field's getter
    // Compared exactly, blanks included: "100 " and " 999" are padded to four characters on
    // different sides.
    const char* pacText;                                             // the expected text
};

// CNS figures count quarters: 41 gives 10.25 and 255 gives 63.75. T figures count tenths, so 123
// gives 12.3; 1005 gives "100 ", 9999 gives " 999", and 2000 or 65535 give the placeholder. RSSI
// still shows -128, but -129 and 5 become "xxxx". The carrier offset is multiplied by 100, so 12
// gives 1200 and 999 gives 99900, while 1000 and beyond stick at 99999 with the sign kept. Status
// bytes print as x and two hex digits; SigStrength 7 has no such text and gives "xxx".
const SIGNAL_CASE kasSignalCases[] = {
    {"CNS 41", [](auto* p) { p->aun8S8[0] = 41; }, DETAILED_SIGNAL_QUALITY_hCNS1A, "10.25"},
    {"CNS 255", [](auto* p) { p->aun8S8[3] = 255; }, DETAILED_SIGNAL_QUALITY_hCNS2B, "63.75"},
    {"T 0", [](auto* p) { p->aun16S5[0] = 0; }, DETAILED_SIGNAL_QUALITY_hBERS1, "00.0"},
    {"T 123", [](auto* p) { p->aun16S5[0] = 123; }, DETAILED_SIGNAL_QUALITY_hBERS1, "12.3"},
    {"T 1005", [](auto* p) { p->aun16S5[1] = 1005; }, DETAILED_SIGNAL_QUALITY_hBERS2, "100 "},
    {"T 9999", [](auto* p) { p->aun16S5[2] = 9999; }, DETAILED_SIGNAL_QUALITY_hBERT, " 999"},
    {"T 2000", [](auto* p) { p->aun16S12[0] = 2000; }, DETAILED_SIGNAL_QUALITY_hRSErrsWord, "xxxx"},
    {"T 65535", [](auto* p) { p->aun16S12[2] = 65535; }, DETAILED_SIGNAL_QUALITY_hRSErrsTerrSymb, "xxxx"},
    {"RSSI -85", [](auto* p) { p->an16S15[1] = -85; }, DETAILED_SIGNAL_QUALITY_hRSSI, " -85"},
    {"RSSI -128", [](auto* p) { p->an16S15[1] = -128; }, DETAILED_SIGNAL_QUALITY_hRSSI, "-128"},
    {"RSSI -129", [](auto* p) { p->an16S15[1] = -129; }, DETAILED_SIGNAL_QUALITY_hRSSI, "xxxx"},
    {"RSSI 5", [](auto* p) { p->an16S15[1] = 5; }, DETAILED_SIGNAL_QUALITY_hRSSI, "xxxx"},
    {"offset 12", [](auto* p) { p->an16S15[0] = 12; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "  1200"},
    {"offset 999", [](auto* p) { p->an16S15[0] = 999; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     " 99900"},
    {"offset -999", [](auto* p) { p->an16S15[0] = -999; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "-99900"},
    {"offset 1000", [](auto* p) { p->an16S15[0] = 1000; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "99999"},
    {"offset -1000", [](auto* p) { p->an16S15[0] = -1000; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "-99999"},
    {"offset 1500", [](auto* p) { p->an16S15[0] = 1500; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "99999"},
    {"offset -1500", [](auto* p) { p->an16S15[0] = -1500; }, DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset,
     "-99999"},
    {"SigStrength 3", [](auto* p) { p->aun8S1[0] = 3; }, DETAILED_SIGNAL_QUALITY_hSigStrength, "x03"},
    {"SigStrength 7", [](auto* p) { p->aun8S1[0] = 7; }, DETAILED_SIGNAL_QUALITY_hSigStrength, "xxx"},
    {"TunerStatus 0xff", [](auto* p) { p->aun8S1[1] = 0xff; }, DETAILED_SIGNAL_QUALITY_hTunerStatus, "xff"},
    {"ENSBLockStatus 0x10", [](auto* p) { p->aun8S1[3] = 0x10; }, DETAILED_SIGNAL_QUALITY_hENSBLockStatus,
     "x10"},
};

TEST_F(EngineeringTest, SignalFiguresBecomeTheirTexts)
{
    DETAILED_SIGNAL_QUALITY_OBJECT hQuality = DETAILED_SIGNAL_QUALITY_hCreate(m_hDecoder);
    ASSERT_NE(hQuality, nullptr);
    for (const SIGNAL_CASE& sCase : kasSignalCases)
    {
        SCOPED_TRACE(sCase.pacWhat);
        // Without the reset, a case that sets a figure to the value already stored would change
        // nothing and bUpdate would return FALSE. "T 123", for instance, sets the very number
        // sSignalValues gives.
        DETAILED_SIGNAL_QUALITY_vReset(hQuality);
        // The figures are built afresh for each case, so that one case's odd value does not carry
        // over into the next.
        DETAILED_SIGNAL_QUALITY_VALUES_STRUCT sValues = sSignalValues();
        sCase.vSet(&sValues);
        EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), TRUE);
        EXPECT_EQ(sText(sCase.hField(hQuality)), sCase.pacText);
    }
    // The object is a child of the decoder and has to go before TearDown counts.
    DETAILED_SIGNAL_QUALITY_vDestroy(hQuality);
}

// One figure of selector 13 (wire position) and the field it sets.
struct OVERLAY_CASE
{
    // Used twice by the test: as the index into aun16S2 and as the source of the expected number.
    size_t tWire;                                                            // position in S2 .. S13
    // Within the table, positions 0 to 2 are the A rates and 3 to 5 the B rates; the turbo word
    // error rates follow in the same way, 6 to 8 for A and 9 to 11 for B.
    STRING_OBJECT (*hField)(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject); // the field's getter
};

// Selector 13 carries the A and B rates interleaved by kind; the fields list them A, B.
const OVERLAY_CASE kasOverlayOrder[] = {
    {0, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1A},
    {1, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2A},
    {2, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrA},
    {3, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1B},
    {4, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2B},
    {5, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrB},
    {6, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0A},
    {7, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1A},
    {8, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2A},
    {9, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0B},
    {10, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1B},
    {11, DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2B},
};

TEST_F(EngineeringTest, OverlayFiguresLandInTheirFields)
{
    DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hOverlay = DETAILED_OVERLAY_SIGNAL_QUALITY_hCreate(m_hDecoder);
    ASSERT_NE(hOverlay, nullptr);
    // Distinct figures: wire value i is 10 x i + 1 tenths, "0i.1".
    DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT sValues = {};
    // The state is a raw byte and comes out in hex, 0x2a as "x2a".
    sValues.un8S1 = 0x2a;
    for (const OVERLAY_CASE& sCase : kasOverlayOrder)
    {
        // Position 3 gets 31 and must read "03.1"; position 11 gets 111 and must read "11.1". As
        // no two positions share a number, two swapped fields cannot go unnoticed.
        sValues.aun16S2[sCase.tWire] = static_cast<uint16_t>(10 * sCase.tWire + 1);
    }
    ASSERT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate(hOverlay, &sValues), TRUE);
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hReceiverState(hOverlay)), "x2a");
    for (const OVERLAY_CASE& sCase : kasOverlayOrder)
    {
        char acExpected[8];
        // Two digits, the point and the 1 make four characters for positions 0 to 11, well within
        // the eight bytes.
        snprintf(acExpected, sizeof(acExpected), "%02u.1", static_cast<unsigned>(sCase.tWire));
        EXPECT_EQ(sText(sCase.hField(hOverlay)), acExpected) << "wire position " << sCase.tWire;
    }

    // Rule O: 9999 and full scale have their texts; an unreadable figure leaves the text alone.
    sValues.aun16S2[0] = 9999;
    // Full scale, 1000 tenths, loses its decimal and reads "100 ".
    sValues.aun16S2[1] = 1000;
    // This field held 21 tenths from the first update and must go on showing "02.1". Selector 12
    // differs here: there 2000 puts "xxxx" into the field, and 9999 reads " 999" instead of "---
    // ".
    sValues.aun16S2[2] = 2000;
    EXPECT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate(hOverlay, &sValues), TRUE);
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1A(hOverlay)), "--- ");
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2A(hOverlay)), "100 ");
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrA(hOverlay)), "02.1");
    // Only the unreadable figure changed: nothing is rewritten.
    sValues.aun16S2[2] = 3000;
    // The raw number did change, from 2000 to 3000, yet the result is FALSE: what counts for the
    // return value is a rewritten text.
    EXPECT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate(hOverlay, &sValues), FALSE);
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrA(hOverlay)), "02.1");
    DETAILED_OVERLAY_SIGNAL_QUALITY_vDestroy(hOverlay);
}

TEST_F(EngineeringTest, OnlyChangedFiguresAreRewrittenUntilAReset)
{
    DETAILED_SIGNAL_QUALITY_OBJECT hQuality = DETAILED_SIGNAL_QUALITY_hCreate(m_hDecoder);
    ASSERT_NE(hQuality, nullptr);
    // A new object already has texts, not null handles. The placeholder's length goes with the
    // field: three characters for status bytes, five for the carrier offset, four for the rates.
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hSigStrength(hQuality)), "xxx");
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset(hQuality)), "xxxxx");
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hCNS1A(hQuality)), "xxxx");

    DETAILED_SIGNAL_QUALITY_VALUES_STRUCT sValues = sSignalValues();
    // A first update always rewrites, also a figure whose text equals the placeholder.
    sValues.aun8S1[0] = 7;
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), TRUE);
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), FALSE) << "identical figures";
    // One changed figure out of sixteen is enough for TRUE.
    sValues.an16S15[1] = -90;
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), TRUE);
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hRSSI(hQuality)), " -90");

    // A reset has to drop the remembered figures as well as the texts. Were only the texts put
    // back, the same figures would then compare as unchanged and the placeholders would stay.
    DETAILED_SIGNAL_QUALITY_vReset(hQuality);
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hRSSI(hQuality)), "xxxx");
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hBERS1(hQuality)), "xxxx");
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), TRUE) << "after a reset";
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hBERS1(hQuality)), "12.3");

    // Missing figures and a handle of another kind both answer FALSE, the same value as "nothing
    // changed"; the caller cannot tell them apart from the result.
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, nullptr), FALSE);
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(m_hDecoder, &sValues), FALSE) << "not a quality object";
    DETAILED_SIGNAL_QUALITY_vDestroy(hQuality);
}

TEST_F(EngineeringTest, QualityPrintsListEveryField)
{
    DETAILED_SIGNAL_QUALITY_OBJECT hQuality = DETAILED_SIGNAL_QUALITY_hCreate(m_hDecoder);
    DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hOverlay = DETAILED_OVERLAY_SIGNAL_QUALITY_hCreate(m_hDecoder);
    ASSERT_NE(hQuality, nullptr);
    ASSERT_NE(hOverlay, nullptr);
    const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT sValues = sSignalValues();
    ASSERT_EQ(DETAILED_SIGNAL_QUALITY_bUpdate(hQuality, &sValues), TRUE);
    // Shows the remaining conversions as well: CNS 2 gives 00.50, CNS 0 gives 00.00 and T 999
    // gives 99.9. The blank after "100" is part of the text, so it stands before the line end.
    EXPECT_EQ(sPrinted([&](OSAL_FILE_OBJECT h) { return DETAILED_SIGNAL_QUALITY.n32Print(hQuality, h); }),
              "DETAILED_SIGNAL_QUALITY_OBJECT\n"
              "SigStrength=x03\n"
              "TunerStatus=xff\n"
              "ENSALockStatus=x01\n"
              "ENSBLockStatus=x00\n"
              "BERS1=12.3\n"
              "BERS2=00.0\n"
              "BERT=99.9\n"
              "CNS1A=10.25\n"
              "CNS1B=63.75\n"
              "CNS2A=00.00\n"
              "CNS2B=00.50\n"
              "RSErrsWord=100 \n"
              "RSErrsSatSymb= 999\n"
              "RSErrsTerrSymb=xxxx\n"
              "TunerCarrierFreqOffset=  1200\n"
              "RSSI= -85\n");
    // The overlay has had no update, so its placeholders are printed. The first six rates are
    // listed as A and B pairs, which is not their wire order.
    EXPECT_EQ(
        sPrinted([&](OSAL_FILE_OBJECT h) { return DETAILED_OVERLAY_SIGNAL_QUALITY.n32Print(hOverlay, h); }),
        "DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT\n"
        "ReceiverState=xxx\n"
        "OBERS1A=xxxx\n"
        "OBERS1B=xxxx\n"
        "OBERS2A=xxxx\n"
        "OBERS2B=xxxx\n"
        "OBERTerrA=xxxx\n"
        "OBERTerrB=xxxx\n"
        "OBERTurboWordErrRate0A=xxxx\n"
        "OBERTurboWordErrRate1A=xxxx\n"
        "OBERTurboWordErrRate2A=xxxx\n"
        "OBERTurboWordErrRate0B=xxxx\n"
        "OBERTurboWordErrRate1B=xxxx\n"
        "OBERTurboWordErrRate2B=xxxx\n");
    // The two kinds do not take each other's handles.
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY.hRSSI(hOverlay), nullptr);
    EXPECT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY.hReceiverState(hQuality), nullptr);
    // The file is a real, open one, so the -1 results below can only come from the wrong kind of
    // handle. That it stays empty shows the kind is checked before the heading is written.
    OSAL_FILE_OBJECT hOut = OSAL_hFopen(sPath("other.txt").c_str(), "w");
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY.n32Print(hOverlay, hOut), -1);
    EXPECT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY.n32Print(hQuality, hOut), -1);
    EXPECT_EQ(OSAL_iFclose(hOut), 0);
    EXPECT_EQ(sRead(sPath("other.txt")), "");
    // Here the object is right and the file is missing, which must give -1 too.
    EXPECT_EQ(DETAILED_SIGNAL_QUALITY.n32Print(hQuality, nullptr), -1);
    EXPECT_EQ(DETAILED_OVERLAY_SIGNAL_QUALITY.n32Print(nullptr, nullptr), -1);
    DETAILED_SIGNAL_QUALITY_vDestroy(hQuality);
    DETAILED_OVERLAY_SIGNAL_QUALITY_vDestroy(hOverlay);
}

// =============================================================================================
// Engineering data
// =============================================================================================

TEST_F(EngineeringTest, OverlayOnlyForAModuleWithEngineeringData)
{
    // Created without a MODULE: signal quality and link status exist all the same, just the
    // overlay is left out.
    ENGINEERING_DATA_OBJECT hPlain = ENGINEERING_DATA_hCreate(m_hDecoder, nullptr);
    ASSERT_NE(hPlain, nullptr);
    EXPECT_NE(ENGINEERING_DATA.hDetailedSignalQuality(hPlain), nullptr);
    EXPECT_NE(ENGINEERING_DATA.hLinkStatusInformation(hPlain), nullptr);
    EXPECT_EQ(ENGINEERING_DATA.hDetailedOverlaySignalQuality(hPlain), nullptr);
    DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT sOverlay = {};
    // With no overlay object there is nothing to update, so the call returns FALSE and leaves no
    // event bit.
    EXPECT_EQ(ENGINEERING_DATA_bUpdateOverlay(hPlain, &sOverlay), FALSE);
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hPlain), 0u);

    ENGINEERING_DATA_OBJECT hFull = ENGINEERING_DATA_hCreate(m_hDecoder, ghEngineeringModule);
    ASSERT_NE(hFull, nullptr);
    ASSERT_NE(ENGINEERING_DATA.hDetailedOverlaySignalQuality(hFull), nullptr);
    // The figures are all zero, yet the first update counts as a change.
    EXPECT_EQ(ENGINEERING_DATA_bUpdateOverlay(hFull, &sOverlay), TRUE);
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hFull), ENGINEERING_DATA_CHANGE_OVERLAY);
    EXPECT_EQ(ENGINEERING_DATA_bUpdateOverlay(hFull, &sOverlay), FALSE) << "nothing changed";
    // Reading the mask takes the bits out. The read above returned the overlay bit, and with no
    // change since then the next read gives 0.
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hFull), 0u);

    const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT sValues = sSignalValues();
    EXPECT_EQ(ENGINEERING_DATA_bUpdateSignalQuality(hFull, &sValues), TRUE);
    EXPECT_EQ(ENGINEERING_DATA_bUpdateSignalQuality(hFull, &sValues), FALSE);
    // The second, unchanged update does not wipe the bit the first one set; it stays until the
    // mask is read.
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hFull), ENGINEERING_DATA_CHANGE_SIGNAL_QUALITY);

    // A reset brings both objects back to their placeholders; the next figures count again.
    ENGINEERING_DATA_vReset(hFull);
    EXPECT_EQ(sText(DETAILED_SIGNAL_QUALITY_hBERS1(ENGINEERING_DATA.hDetailedSignalQuality(hFull))), "xxxx");
    EXPECT_EQ(sText(DETAILED_OVERLAY_SIGNAL_QUALITY_hReceiverState(
                  ENGINEERING_DATA.hDetailedOverlaySignalQuality(hFull))),
              "xxx");
    EXPECT_EQ(ENGINEERING_DATA_bUpdateSignalQuality(hFull, &sValues), TRUE);
    EXPECT_EQ(ENGINEERING_DATA_bUpdateOverlay(hFull, &sOverlay), TRUE);
    // Two updates without a read between them add up, so both bits arrive together.
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hFull),
              ENGINEERING_DATA_CHANGE_SIGNAL_QUALITY | ENGINEERING_DATA_CHANGE_OVERLAY);

    ENGINEERING_DATA_vDestroy(hPlain);
    ENGINEERING_DATA_vDestroy(hFull);
}

TEST_F(EngineeringTest, BitrateIsMissingUntilSetAndAfterAReset)
{
    ENGINEERING_DATA_OBJECT hData = ENGINEERING_DATA_hCreate(m_hDecoder, nullptr);
    ASSERT_NE(hData, nullptr);
    // A value that no getter writes here, so the 0 checked below proves that the output was
    // written even though the bitrate is missing.
    uint8_t un8Bitrate = 0xee;
    EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hData, &un8Bitrate), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(un8Bitrate, 0);

    EXPECT_EQ(ENGINEERING_DATA_bSetBitrate(hData, 64), TRUE);
    EXPECT_EQ(ENGINEERING_DATA_bSetBitrate(hData, 64), FALSE) << "the same value";
    // The repeated 64 returned FALSE but left the bit of the first call in place.
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hData), ENGINEERING_DATA_CHANGE_BITRATE);
    EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hData, &un8Bitrate), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Bitrate, 64);
    EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hData, nullptr), KRA_RETURN_CODE_ERROR);

    ENGINEERING_DATA_vReset(hData);
    // Filled with the odd value again, otherwise the 64 from the earlier read would be the
    // starting point.
    un8Bitrate = 0xee;
    EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hData, &un8Bitrate), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(un8Bitrate, 0);
    // After a reset even 0 is news.
    EXPECT_EQ(ENGINEERING_DATA_bSetBitrate(hData, 0), TRUE);
    // Whether a bitrate is set is kept apart from its value: a set 0 gives SUCCESS, a missing one
    // gives NOT_AVAILABLE, and both write 0. Callers have to look at the return code.
    EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hData, &un8Bitrate), KRA_RETURN_CODE_SUCCESS);

    // A foreign object: 6 and 0.
    uint32_t un32Foreign = 0;
    // Four ways to be wrong: null, an object of another kind, a pointer to plain memory, and a
    // child of the right object. The plain pointer matters most, as the check must reject it
    // without treating the memory behind it as an object.
    for (KRA_OBJECT hBad :
         {static_cast<KRA_OBJECT>(nullptr), m_hDecoder, static_cast<KRA_OBJECT>(&un32Foreign),
          ENGINEERING_DATA.hLinkStatusInformation(hData)})
    {
        un8Bitrate = 0xee;
        EXPECT_EQ(ENGINEERING_DATA.eAudioDecoderBitrate(hBad, &un8Bitrate), KRA_RETURN_CODE_INVALID_OBJECT);
        EXPECT_EQ(un8Bitrate, 0);
        EXPECT_EQ(ENGINEERING_DATA.tEventMask(hBad), 0u);
        EXPECT_EQ(ENGINEERING_DATA.hDetailedSignalQuality(hBad), nullptr);
        EXPECT_EQ(ENGINEERING_DATA.hLinkStatusInformation(hBad), nullptr);
        EXPECT_EQ(ENGINEERING_DATA_bSetBitrate(hBad, 1), FALSE);
        EXPECT_EQ(ENGINEERING_DATA.n32Print(hBad, nullptr), -1);
    }
    // The rejected calls must not have written through the plain pointer either.
    EXPECT_EQ(un32Foreign, 0u);
    ENGINEERING_DATA_vDestroy(hData);
}

TEST_F(EngineeringTest, LinkStatusCountersAndEveryUpdateCounts)
{
    ENGINEERING_DATA_OBJECT hData = ENGINEERING_DATA_hCreate(m_hDecoder, nullptr);
    ASSERT_NE(hData, nullptr);
    // This handle is part of hData. The test destroys hData alone and must not use hLink after
    // that.
    LINK_STATUS_INFORMATION_OBJECT hLink = ENGINEERING_DATA.hLinkStatusInformation(hData);
    ASSERT_NE(hLink, nullptr);

    // Selector 17's order: timeouts, data dropped, data sent, audio dropped, audio sent.
    const uint32_t aun32Counters[LINK_STATUS_COUNTERS] = {1, 2, 3, 4, 0xffffffffu};
    // The last counter is the largest 32-bit number, so a counter cut short or treated as signed
    // would show in the getter and in the print.
    EXPECT_EQ(ENGINEERING_DATA_bUpdateLinkStatus(hData, aun32Counters), TRUE);
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hData), ENGINEERING_DATA_CHANGE_LINK_STATUS);
    // Unlike the signal quality and the bitrate, link status is not compared with the previous
    // report: equal counters still return TRUE and set the bit again.
    EXPECT_EQ(ENGINEERING_DATA_bUpdateLinkStatus(hData, aun32Counters), TRUE) << "equal counters";
    EXPECT_EQ(ENGINEERING_DATA.tEventMask(hData), ENGINEERING_DATA_CHANGE_LINK_STATUS);
    EXPECT_EQ(ENGINEERING_DATA_bUpdateLinkStatus(hData, nullptr), FALSE);

    // The getters are listed in the order of the counter array, so that index t pairs them. The
    // print below has another order, sent before dropped, which is why 3 comes before 2 there.
    const LINK_STATUS_INFORMATION_GETTER atnGetters[] = {
        LINK_STATUS_INFORMATION.eNumberConfirmationTimeouts,
        LINK_STATUS_INFORMATION.eNumberDataPacketsDropped,
        LINK_STATUS_INFORMATION.eNumberDataPacketsTransmitted,
        LINK_STATUS_INFORMATION.eNumberAudioPacketsDropped,
        LINK_STATUS_INFORMATION.eNumberAudioPacketsTransmitted};
    uint32_t un32Foreign = 0;
    for (size_t t = 0; t < LINK_STATUS_COUNTERS; ++t)
    {
        uint32_t un32Value = 0;
        EXPECT_EQ(atnGetters[t](hLink, &un32Value), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(un32Value, aun32Counters[t]) << "counter " << t;
        EXPECT_EQ(atnGetters[t](hLink, nullptr), KRA_RETURN_CODE_ERROR);
        // The output must keep this 7 when the object is invalid. The bitrate getter behaves
        // differently and writes 0 in that case.
        un32Value = 7;
        // hData owns the link status but is not one itself, so it is rejected like any other
        // foreign handle.
        EXPECT_EQ(atnGetters[t](hData, &un32Value), KRA_RETURN_CODE_INVALID_OBJECT);
        EXPECT_EQ(atnGetters[t](&un32Foreign, &un32Value), KRA_RETURN_CODE_INVALID_OBJECT);
        EXPECT_EQ(un32Value, 7u) << "no output for an invalid object";
    }

    EXPECT_EQ(sPrinted([&](OSAL_FILE_OBJECT h) { return LINK_STATUS_INFORMATION.n32Print(hLink, h); }),
              "Link Status Information Object\n"
              "NumberConfirmationTimeouts  = 1\n"
              "NumberDataPacketsTransmitted  = 3\n"
              "NumberDataPacketsDropped  = 2\n"
              "NumberAudioPacketsTransmitted  = 4294967295\n"
              "NumberAudioPacketsDropped  = 4\n");
    ASSERT_EQ(ENGINEERING_DATA_bSetBitrate(hData, 96), TRUE);
    // The print of the whole object covers the bitrate alone; the counters set above do not appear
    // in it.
    EXPECT_EQ(sPrinted([&](OSAL_FILE_OBJECT h) { return ENGINEERING_DATA.n32Print(hData, h); }),
              "ENGINEERING_DATA_OBJECT\n"
              "Audio Decoder Bitrate = 96\n");
    EXPECT_EQ(LINK_STATUS_INFORMATION.n32Print(hLink, nullptr), -1);
    EXPECT_EQ(LINK_STATUS_INFORMATION.n32Print(hData, nullptr), -1);
    ENGINEERING_DATA_vDestroy(hData);
}

TEST_F(EngineeringTest, ChangesReachRegisteredCallbacks)
{
    ENGINEERING_DATA_OBJECT hData = ENGINEERING_DATA_hCreate(m_hDecoder, nullptr);
    ASSERT_NE(hData, nullptr);
    // The callback gets the address of this vector as its context, so the registration has to end
    // before the vector goes out of scope.
    std::vector<uint32_t> aun32Seen;
    const KRAU_CALLBACK tnCallback = [](KRA_OBJECT, uint32_t un32Events, void* pvSeen)
    { static_cast<std::vector<uint32_t>*>(pvSeen)->push_back(un32Events); };
    ASSERT_EQ(ENGINEERING_DATA_bRegister(hData, ENGINEERING_DATA_CHANGE_BITRATE, tnCallback, &aun32Seen),
              TRUE);
    const uint32_t aun32Counters[LINK_STATUS_COUNTERS] = {};
    // A change the callback did not register for. It gives the notification two pending kinds, so
    // the test can see that one is filtered out.
    ASSERT_EQ(ENGINEERING_DATA_bUpdateLinkStatus(hData, aun32Counters), TRUE);
    ASSERT_EQ(ENGINEERING_DATA_bSetBitrate(hData, 32), TRUE);
    EXPECT_EQ(ENGINEERING_DATA_bNotify(hData), TRUE);
    // Comparing the whole vector also checks that there was exactly one call for the two changes.
    EXPECT_EQ(aun32Seen, std::vector<uint32_t>{ENGINEERING_DATA_CHANGE_BITRATE})
        << "only the registered bits";
    // The registration is identified by the same function and context pair that made it.
    EXPECT_EQ(ENGINEERING_DATA_bUnregister(hData, tnCallback, &aun32Seen), TRUE);
    ENGINEERING_DATA_vDestroy(hData);
}

// Every allocation the creation makes may fail; each failure gives null and leaves nothing.
TEST_F(EngineeringTest, AFailureAtEachCreationStepLeavesNothing)
{
    uint32_t un32Failures = 0;
    // Round n lets the n-th allocation fail, so the rounds walk through the creation step by step.
    // The loop ends at the first round in which nothing failed; 200 is just a stop in case that
    // never comes.
    for (uint32_t un32Nth = 1; un32Nth < 200; ++un32Nth)
    {
        ENGINEERING_DATA_OBJECT hData = nullptr;
        uint32_t un32Failed = 0;
        {
            // The inner braces limit the fault to the creation, so the checks and the destroy
            // below run outside it. The failure count has to be read inside them, as the fault
            // object is gone afterwards.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(un32Nth, ENOMEM, nullptr);
            hData = ENGINEERING_DATA_hCreate(m_hDecoder, ghEngineeringModule);
            un32Failed = sNoMemory.un32Failed();
        }
        if (un32Failed == 0)
        {
            // The creation needed fewer allocations: it went through whole.
            ASSERT_NE(hData, nullptr);
            EXPECT_NE(ENGINEERING_DATA.hDetailedOverlaySignalQuality(hData), nullptr);
            // The whole object is destroyed as well, since TearDown expects an empty decoder.
            ENGINEERING_DATA_vDestroy(hData);
            break;
        }
        // The texts alone account for 29 rounds: 16 fields of selector 12 and 13 of the overlay,
        // its receiver state included.
        ++un32Failures;
        EXPECT_EQ(hData, nullptr) << "allocation " << un32Nth;
        // On the expected path the handle is null here. The call is for a creation that returned
        // an object despite the failure: without it, that object would also upset the counts of
        // the later rounds.
        ENGINEERING_DATA_vDestroy(hData);
        EXPECT_EQ(KRAO_un32ChildCount(m_hDecoder), 0u) << "allocation " << un32Nth;
    }
    // The object, its list, the link status, both quality objects and their 29 texts.
    EXPECT_GE(un32Failures, 33u);
}

} // namespace
