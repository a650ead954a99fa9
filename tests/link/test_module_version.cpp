// Module version data: texts and packed values from recorded module-configuration bytes, the
// bounded hardware name, store/reset/destroy, the print, and the firmware-file header texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../audio/fakes/fake_module.h"
#include "../osal/test_task_support.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "link/module.h"
#include "link/module_version.h"
#include "link/radio_module.h"

// ---------------------------------------------------------------------------------------------
// Neighbour: the MODULE (its double knows one version object)
// ---------------------------------------------------------------------------------------------

namespace
{
// SetUp fills these three and TearDown clears them, so they are usable only inside a test body.
// Store, reset and destroy take ghVersion, while the getters take ghModule and have to find the
// version object through it.
audio_fakes::ModuleDouble* gpoModule = nullptr; // the stand-in MODULE
KRA_OBJECT ghModule = nullptr;                  // its handle
MODULE_VERSION_OBJECT ghVersion = nullptr;      // its version object
} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// Recorded indication
// ---------------------------------------------------------------------------------------------

// Body of a module-configuration indication after its status byte: seven triples (type,
// hardware, software, protocol, baseband, decoder, RF), u32 capability (big-endian), u16 link
// value, SPL triple, four single bytes.
const std::vector<uint8_t> kaun8Indication = {
    0x01, 0x01, 0x00,       // type id       -> "QL4"
    0x02, 0x03, 0x04,       // hardware
    0x09, 0x02, 0x01,       // software
    0x03, 0x00, 0x01,       // protocol
    0x0a, 0x0b, 0x0c,       // baseband
    0x10, 0x20, 0x30,       // decoder
    0xfe, 0xff, 0x00,       // RF
    0x00, 0x00, 0x00, 0x25, // capability 0x25 (bit 5 set)
    0x01, 0x40,             // link value
    0x07, 0x08, 0x09,       // SPL
    0x11, 0x22, 0x33, 0x44, // single bytes
};

// The record as the glue builds it from those bytes (first single byte only with capability
// bit 5, else 6; the capability bits are its low 6 bits).
MODULE_VERSION_RECORD_STRUCT sRecordFrom(const std::vector<uint8_t>& aun8, const char* pacName)
{
    // Zeroing first means that whatever the lines below leave alone is 0 and not stack garbage.
    MODULE_VERSION_RECORD_STRUCT s = {};
    // The order of this table is the order of the triples in the recorded bytes. Swapping two
    // entries would still compile, but would file one triple under another's name.
    uint8_t* apun8[] = {s.aun8TypeId,   s.aun8Hardware, s.aun8Software, s.aun8Protocol,
                        s.aun8BaseBand, s.aun8Decoder,  s.aun8RF};
    size_t t = 0;
    // Seven rounds of three bytes leave t at 21, the offset of the capability word.
    // FirstSingleByteNeedsCapabilityBitFive relies on that same 21 when it patches the recording.
    for (uint8_t* pun8 : apun8)
    {
        memcpy(pun8, &aun8[t], 3);
        t += 3;
    }
    // Each byte is widened to uint32_t before its shift, because a plain uint8_t would promote to
    // signed int and a top byte of 0x80 or more would not fit after << 24. The recorded 00 00 00
    // 25 becomes 0x25.
    s.un32Capability = (uint32_t{aun8[t]} << 24) | (uint32_t{aun8[t + 1]} << 16) |
                       (uint32_t{aun8[t + 2]} << 8) | aun8[t + 3];
    // The link value is stepped over because the record is not given it. From 21 this lands on 27,
    // so the SPL triple is bytes 27 to 29 and the single bytes are 30 to 33. The vector must
    // therefore hold at least 34 bytes; no length is checked here.
    t += 4 + 2; // capability, link value
    memcpy(s.aun8SPL, &aun8[t], 3);
    t += 3;
    // With the recorded capability 0x25, 0x25 & 0x20 is nonzero and the byte 0x11 is taken. With
    // 0x05 the test gives zero and the byte becomes 6, whatever was recorded.
    s.aun8Single[0] = (s.un32Capability & 0x20) != 0 ? aun8[t] : 6;
    s.aun8Single[1] = aun8[t + 1];
    s.aun8Single[2] = aun8[t + 2];
    s.aun8Single[3] = aun8[t + 3];
    // Only the pointer is kept, so the name must outlive the record. The tests pass string
    // literals, or null for the case without a name.
    s.pacModuleHardwareName = pacName;
    s.un32CapabilityBits = s.un32Capability & 0x3f;
    return s;
}

// A missing STRING becomes a readable "(none)", so a failed comparison prints something useful and
// no std::string is built from a null handle.
std::string sText(STRING_OBJECT h)
{
    return h != nullptr ? std::string(STRING_pacCStr(h)) : std::string("(none)");
}

// ---------------------------------------------------------------------------------------------
// Fixture: a stand-in MODULE object with a version child
// ---------------------------------------------------------------------------------------------

class ModuleVersionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // OSAL has to be running before any object is created. A failed ASSERT here leaves SetUp
        // at once and the test body is not run.
        ASSERT_TRUE(kernel_test::bOsalStart());
        gpoModule = new audio_fakes::ModuleDouble();
        ghModule = gpoModule->h();
        ASSERT_NE(ghModule, nullptr);
        // Null as the second argument asks for a new object. Handing in an existing one resets it
        // instead, as ResetDropsTheStringsButKeepsThePackedValues shows.
        ghVersion = MODULE_VERSION_hCreate(ghModule, nullptr);
        ASSERT_NE(ghVersion, nullptr);
        // The double must be told the handle, since the getters under test receive just the module
        // and would otherwise have no way to reach this version object.
        gpoModule->hVersion = ghVersion;
    }
    void TearDown() override
    {
        // The child goes before its parent: the version object has the module as parent and shares
        // its lock, so the module must still exist while it is destroyed.
        MODULE_VERSION_vDestroy(ghVersion);
        ghVersion = nullptr;
        delete gpoModule;
        gpoModule = nullptr;
        ghModule = nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Texts and packed values
// ---------------------------------------------------------------------------------------------

TEST_F(ModuleVersionTest, NothingBeforeTheFirstStore)
{
    const auto& s = MODULE_VERSION;
    // The text getters are called through their interface slots, so the wiring of the
    // MODULE_VERSION table is tested along with the functions behind it.
    STRING_OBJECT (*const atnGetters[])
    (KRA_OBJECT) = {s.hTypeID,           s.hHardwareRevision,  s.hSoftwareRevision, s.hProtocolRevision,
                    s.hBaseBandRevision, s.hDecoderRevision,   s.hRFRevision,       s.hSPLRevision,
                    s.hCapability,       s.hModuleHardwareName};
    for (auto tnGetter : atnGetters)
    {
        // Two different reasons for null: a live module whose version object has no strings yet,
        // and no module at all.
        EXPECT_EQ(tnGetter(ghModule), nullptr);
        EXPECT_EQ(tnGetter(nullptr), nullptr);
    }
    // The output starts with a value that is not 0, so the check after the call proves that a
    // failing getter clears it and does not merely leave it untouched.
    uint32_t un32 = 0xdead;
    EXPECT_FALSE(MODULE_VERSION_bSoftwareVersion(ghModule, &un32));
    EXPECT_EQ(un32, 0u);
    un32 = 0xdead;
    EXPECT_FALSE(MODULE_VERSION_bTypeId(ghModule, &un32));
    EXPECT_EQ(un32, 0u);
    EXPECT_FALSE(MODULE_VERSION_bProtocolVersion(nullptr, &un32));
    EXPECT_FALSE(MODULE_VERSION_bCapabilityBits(ghModule, &un32));
    uint8_t un8 = 0xee;
    EXPECT_FALSE(MODULE_VERSION_bSingleByte(ghModule, 1, &un8));
    EXPECT_EQ(un8, 0);
}

TEST_F(ModuleVersionTest, RecordedIndicationGivesEveryField)
{
    const MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, "QL4");
    ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));

    struct CASE
    {
        STRING_OBJECT (*tnGetter)(KRA_OBJECT); // interface slot
        const char* pacText;                   // its text
        // A triple gives 'x', six hex digits and two dashes, 9 characters, so 10 with the NUL; the
        // four capability bytes give 12, so 13. The hardware name is different: "QL4" with its NUL
        // would be 4, yet 10 is expected, so its length does not follow the text.
        size_t tLength;                        // its STRING's length (NUL included)
    } asCases[] = {
        {MODULE_VERSION.hTypeID, "x01-01-00", 10},
        {MODULE_VERSION.hHardwareRevision, "x02-03-04", 10},
        {MODULE_VERSION.hSoftwareRevision, "x09-02-01", 10},
        {MODULE_VERSION.hProtocolRevision, "x03-00-01", 10},
        {MODULE_VERSION.hBaseBandRevision, "x0a-0b-0c", 10},
        {MODULE_VERSION.hDecoderRevision, "x10-20-30", 10},
        {MODULE_VERSION.hRFRevision, "xfe-ff-00", 10},
        {MODULE_VERSION.hSPLRevision, "x07-08-09", 10},
        {MODULE_VERSION.hCapability, "x00-00-00-25", 13},
        {MODULE_VERSION.hModuleHardwareName, "QL4", 10},
    };
    for (const CASE& s : asCases)
    {
        STRING_OBJECT h = s.tnGetter(ghModule);
        ASSERT_NE(h, nullptr) << s.pacText;
        EXPECT_EQ(sText(h), s.pacText);
        EXPECT_EQ(STRING_tSize(h), s.tLength) << s.pacText;
    }

    // The three bytes are packed with the first one highest, so 09 02 01 becomes 0x090201.
    uint32_t un32 = 0;
    EXPECT_TRUE(MODULE_VERSION_bSoftwareVersion(ghModule, &un32));
    EXPECT_EQ(un32, 0x090201u);
    EXPECT_TRUE(MODULE_VERSION_bTypeId(ghModule, &un32));
    EXPECT_EQ(un32, 0x010100u);
    EXPECT_TRUE(MODULE_VERSION_bProtocolVersion(ghModule, &un32));
    EXPECT_EQ(un32, 0x030001u);
    EXPECT_TRUE(MODULE_VERSION_bCapabilityBits(ghModule, &un32));
    EXPECT_EQ(un32, 0x25u);
    const uint8_t aun8Single[] = {0x11, 0x22, 0x33, 0x44};
    // Single bytes are numbered from 1, hence the i - 1 into the expected array.
    for (uint8_t i = 1; i <= 4; i++)
    {
        uint8_t un8 = 0;
        EXPECT_TRUE(MODULE_VERSION_bSingleByte(ghModule, i, &un8));
        EXPECT_EQ(un8, aun8Single[i - 1]) << int{i};
    }
    uint8_t un8 = 0;
    // 0 and 5 are the nearest numbers outside the range 1 to 4, and both must be refused.
    EXPECT_FALSE(MODULE_VERSION_bSingleByte(ghModule, 0, &un8));
    EXPECT_FALSE(MODULE_VERSION_bSingleByte(ghModule, 5, &un8));
}

TEST_F(ModuleVersionTest, CapabilityTextIsMostSignificantByteFirst)
{
    struct CASE
    {
        // The zero row matters: a stored capability of 0 still yields a text and a successful bits
        // getter, unlike an object that has had no store. In the second row the lowest byte 0x78
        // masked with 0x3f leaves 0x38.
        uint32_t un32Capability; // word
        const char* pacText;     // text
        uint32_t un32Bits;       // low 6 bits
    } asCases[] = {
        {0x25, "x00-00-00-25", 0x25},
        {0x12345678, "x12-34-56-78", 0x38},
        {0xffffffff, "xff-ff-ff-ff", 0x3f},
        {0, "x00-00-00-00", 0},
    };
    for (const CASE& s : asCases)
    {
        MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, "QL4");
        // The word and its low bits are separate fields, both already derived from the recording
        // by sRecordFrom, so they have to be replaced together to stay consistent.
        sRecord.un32Capability = s.un32Capability;
        sRecord.un32CapabilityBits = s.un32Capability & MODULE_VERSION_CAPABILITY_BITS_MASK;
        ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
        EXPECT_EQ(sText(MODULE_VERSION_hCapability(ghModule)), s.pacText);
        uint32_t un32 = 0;
        EXPECT_TRUE(MODULE_VERSION_bCapabilityBits(ghModule, &un32));
        EXPECT_EQ(un32, s.un32Bits);
    }
}

// The hardware name is copied with a bound into its field and always ends inside it, however
// long the name handed over is.
TEST_F(ModuleVersionTest, HardwareNameIsBoundedAndTerminated)
{
    // The names of 9, 10 and 26 characters surround the limit: ten characters survive and the rest
    // is cut. A null name gives an empty STRING, not a missing one.
    struct CASE
    {
        const char* pacName;   // name handed over
        const char* pacStored; // text kept
    } asCases[] = {
        {"QL4", "QL4"},
        {"UNKNOWN", "UNKNOWN"},
        {"ABCDEFGHI", "ABCDEFGHI"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJ"},
        {"", ""},
        {nullptr, ""},
    };
    for (const CASE& s : asCases)
    {
        const MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, s.pacName);
        ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
        STRING_OBJECT h = MODULE_VERSION_hModuleHardwareName(ghModule);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(sText(h), s.pacStored) << (s.pacName != nullptr ? s.pacName : "(null)");
        char acCopy[32];
        // The filler exposes a copy that is not terminated directly after the text, because the
        // 'z' characters would then show up in the comparison below.
        memset(acCopy, 'z', sizeof(acCopy));
        STRING_tCopyToCStr(h, acCopy, sizeof(acCopy));
        EXPECT_EQ(std::string(acCopy), s.pacStored);
    }
}

TEST_F(ModuleVersionTest, FirstSingleByteNeedsCapabilityBitFive)
{
    // The recording is shared by all tests and constant, so the change is made on a copy.
    std::vector<uint8_t> aun8 = kaun8Indication;
    // The capability word starts after the 21 triple bytes and is big-endian, so its lowest byte
    // is the fourth one. Going from 0x25 to 0x05 clears bit 5 and nothing else.
    aun8[21 + 3] = 0x05; // capability without bit 5
    const MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(aun8, "QL4");
    ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
    uint8_t un8 = 0;
    EXPECT_TRUE(MODULE_VERSION_bSingleByte(ghModule, 1, &un8));
    // The recorded byte is 0x11; the 6 was put in by sRecordFrom, and the store has to hand it
    // through unchanged.
    EXPECT_EQ(un8, 6);
}

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

TEST_F(ModuleVersionTest, ResetDropsTheStringsButKeepsThePackedValues)
{
    const MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, "QL4");
    ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
    ASSERT_NE(MODULE_VERSION_hSoftwareRevision(ghModule), nullptr);
    MODULE_VERSION_vReset(ghVersion);
    EXPECT_EQ(MODULE_VERSION_hSoftwareRevision(ghModule), nullptr);
    EXPECT_EQ(MODULE_VERSION_hCapability(ghModule), nullptr);
    EXPECT_EQ(MODULE_VERSION_hModuleHardwareName(ghModule), nullptr);
    uint32_t un32 = 0;
    // After a reset the packed getters still succeed with the old values, so their success does
    // not imply that the texts exist.
    EXPECT_TRUE(MODULE_VERSION_bSoftwareVersion(ghModule, &un32));
    EXPECT_EQ(un32, 0x090201u);

    // Create on an existing object resets it and hands it back.
    ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
    EXPECT_EQ(MODULE_VERSION_hCreate(ghModule, ghVersion), ghVersion);
    EXPECT_EQ(MODULE_VERSION_hTypeID(ghModule), nullptr);
}

TEST_F(ModuleVersionTest, RepeatedStoresReplaceTheStrings)
{
    // Only the last software byte changes, so the text runs from x09-02-00 to x09-02-13 (19 in
    // hex). A store that kept the earlier STRING would fail in the second round.
    for (uint8_t un8Minor = 0; un8Minor < 20; un8Minor++)
    {
        MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, "QL4B");
        sRecord.aun8Software[2] = un8Minor;
        ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
        char acExpected[16];
        snprintf(acExpected, sizeof(acExpected), "x09-02-%02x", un8Minor);
        EXPECT_EQ(sText(MODULE_VERSION_hSoftwareRevision(ghModule)), acExpected);
    }
    // A null record is refused even with a valid object.
    EXPECT_FALSE(MODULE_VERSION_bStore(ghVersion, nullptr));
    EXPECT_FALSE(MODULE_VERSION_bStore(nullptr, nullptr));
}

TEST_F(ModuleVersionTest, VersionObjectSharesTheModulesLock)
{
    EXPECT_EQ(KRAO_hParent(ghVersion), ghModule);
    // Locking the module and then asking the version object who owns its lock shows that both use
    // one lock. The try form returns instead of waiting if the lock is taken.
    ASSERT_TRUE(KRAO_bLock(ghModule, KRAO_LOCK_TRY));
    EXPECT_TRUE(KRAO_bCallerOwnsLock(ghVersion));
    KRAO_vUnlock(ghModule);
}

// ---------------------------------------------------------------------------------------------
// Print
// ---------------------------------------------------------------------------------------------

class TempFile
{
  public:
    TempFile()
    {
        // mkstemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char acPath[] = "/tmp/module_versionXXXXXX";
        const int iFd = mkstemp(acPath);
        if (iFd >= 0)
        {
            // Just the name is needed, since the users open the file themselves. If mkstemp fails
            // the path stays empty, which the destructor takes as nothing to remove.
            close(iFd);
            sPath_ = acPath;
        }
    }
    ~TempFile()
    {
        if (!sPath_.empty())
        {
            unlink(sPath_.c_str());
        }
    }
    // A copy would hold the same path, and the first of the two to be destroyed would delete the
    // file under the other.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* pacPath() const { return sPath_.c_str(); }
    void vWrite(const std::vector<uint8_t>& aun8) const
    {
        FILE* pFile = fopen(sPath_.c_str(), "wb");
        if (pFile != nullptr)
        {
            fwrite(aun8.data(), 1, aun8.size(), pFile);
            fclose(pFile);
        }
    }
    std::string sRead() const
    {
        std::string s;
        FILE* pFile = fopen(sPath_.c_str(), "rb");
        if (pFile != nullptr)
        {
            // One read of at most 512 bytes; anything longer is cut. The expected print is 252
            // bytes and fits.
            char ac[512];
            const size_t t = fread(ac, 1, sizeof(ac), pFile);
            s.assign(ac, t);
            fclose(pFile);
        }
        return s;
    }

  private:
    std::string sPath_;
};

TEST_F(ModuleVersionTest, PrintListsEveryStringThatExists)
{
    TempFile sFile;
    OSAL_FILE_OBJECT hOut = OSAL_hFopen(sFile.pacPath(), "w");
    ASSERT_NE(hOut, nullptr);
    // 0 means there was nothing to print, as distinct from the -1 given for a null argument.
    EXPECT_EQ(MODULE_VERSION_n32Print(ghModule, hOut), 0); // nothing stored yet
    const MODULE_VERSION_RECORD_STRUCT sRecord = sRecordFrom(kaun8Indication, "QL4");
    ASSERT_TRUE(MODULE_VERSION_bStore(ghVersion, &sRecord));
    const std::string sExpected = "hTypeID=x01-01-00\n"
                                  "hHardwareRevision=x02-03-04\n"
                                  "hSoftwareRevision=x09-02-01\n"
                                  "hProtocolRevision=x03-00-01\n"
                                  "hBaseBandRevision=x0a-0b-0c\n"
                                  "hDecoderRevision=x10-20-30\n"
                                  "hRFRevision=xfe-ff-00\n"
                                  "hSPLRevision=x07-08-09\n"
                                  "hCapability=x00-00-00-25\n"
                                  "Module Hardware Name=QL4\n";
    EXPECT_EQ(MODULE_VERSION_n32Print(ghModule, hOut), static_cast<int32_t>(sExpected.size()));
    // Closing comes before reading back, because buffered output may not have reached the file
    // until then.
    ASSERT_EQ(OSAL_iFclose(hOut), 0);
    EXPECT_EQ(sFile.sRead(), sExpected);
    EXPECT_EQ(MODULE_VERSION_n32Print(ghModule, nullptr), -1);
    EXPECT_EQ(MODULE_VERSION_n32Print(nullptr, hOut), -1);
}

// ---------------------------------------------------------------------------------------------
// Firmware-file header texts
// ---------------------------------------------------------------------------------------------

TEST_F(ModuleVersionTest, FileVersionsFromTheHeader)
{
    std::vector<uint8_t> aun8File(512, 0);
    // The header stores each version lowest byte first, the reverse of the text: 03 02 01 must
    // come out as x01-02-03.
    const uint8_t aun8V40[] = {0x03, 0x02, 0x01}; // 0x010203
    const uint8_t aun8V44[] = {0x00, 0x01, 0x09}; // lowest 0x090100
    const uint8_t aun8V48[] = {0xff, 0x02, 0x09}; // highest 0x0902ff
    const uint8_t aun8V60[] = {0x02, 0x01, 0x01}; // type id 0x010102
    memcpy(&aun8File[40], aun8V40, 3);
    memcpy(&aun8File[44], aun8V44, 3);
    memcpy(&aun8File[48], aun8V48, 3);
    memcpy(&aun8File[60], aun8V60, 3);
    TempFile sFile;
    sFile.vWrite(aun8File);

    STRING_OBJECT ah[4];
    for (STRING_OBJECT& h : ah)
    {
        // 16 leaves room for the nine characters of a version text and its NUL.
        h = STRING_hCreate("", 16);
        ASSERT_NE(h, nullptr);
    }
    // The STRINGs are filled in the order of the header offsets 40, 44, 48 and 60.
    EXPECT_EQ(MODULE_VERSION.eFileVersions(sFile.pacPath(), ah[0], ah[1], ah[2], ah[3]),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sText(ah[0]), "x01-02-03");
    EXPECT_EQ(sText(ah[1]), "x09-01-00");
    EXPECT_EQ(sText(ah[2]), "x09-02-ff");
    EXPECT_EQ(sText(ah[3]), "x01-01-02");
    // The same texts once more are no failure.
    EXPECT_EQ(MODULE_VERSION.eFileVersions(sFile.pacPath(), ah[0], ah[1], ah[2], ah[3]),
              KRA_RETURN_CODE_SUCCESS);

    struct CASE
    {
        const char* pacWhat;          // what goes wrong
        const char* pacPath;          // file
        // Only the second STRING is replaced by null; the other three stay valid, so the refusal
        // can come from nothing else.
        bool bNullString;             // one STRING is null
        KRA_RETURN_CODE_ENUM eResult; // expected result
    } asCases[] = {
        {"null STRING", sFile.pacPath(), true, KRA_RETURN_CODE_INVALID_INPUT},
        {"missing file", "/tmp/module_version_no_such_file", false, KRA_RETURN_CODE_INVALID_INPUT},
        {"null path", nullptr, false, KRA_RETURN_CODE_INVALID_INPUT},
    };
    for (const CASE& s : asCases)
    {
        EXPECT_EQ(
            MODULE_VERSION_eFileVersions(s.pacPath, ah[0], s.bNullString ? nullptr : ah[1], ah[2], ah[3]),
            s.eResult)
            << s.pacWhat;
    }

    TempFile sShort;
    // The type id ends at byte 62, so 63 bytes would just contain it, yet the result must be an
    // error: the header is required to be longer than the last field used. The code also differs
    // from the one for a file that cannot be opened.
    sShort.vWrite(std::vector<uint8_t>(63, 0));
    EXPECT_EQ(MODULE_VERSION_eFileVersions(sShort.pacPath(), ah[0], ah[1], ah[2], ah[3]),
              KRA_RETURN_CODE_ERROR);

    // A constant STRING cannot take a text.
    static const char kacConst[] = "const";
    STRING_OBJECT hConst = STRING_hCreateConst(kacConst, sizeof(kacConst) - 1);
    ASSERT_NE(hConst, nullptr);
    // The constant STRING is the last of the four, so the file and the other three arguments are
    // good and the error comes from writing the type id text.
    EXPECT_EQ(MODULE_VERSION_eFileVersions(sFile.pacPath(), ah[0], ah[1], ah[2], hConst),
              KRA_RETURN_CODE_ERROR);
    // The constant STRING is released with STRING_vDestroyInternal, while those from
    // STRING_hCreate go through STRING_vDestroy.
    STRING_vDestroyInternal(hConst);
    for (STRING_OBJECT h : ah)
    {
        STRING_vDestroy(h);
    }
}

} // namespace
