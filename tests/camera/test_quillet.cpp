// The camera board library as the camera application meets it: loaded with dlopen from a
// program that supplies DebugPrint, its dynamic interface, and every export's register traffic,
// diagnostics, reset-line handling and reverse-gear reads.
#include "devio_fixture.h"
#include "quillet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using devio_test::FakeClock;
using devio_test::ScratchDir;
using devio_test::simLog;

// ---------------------------------------------------------------------------------------------
// DebugPrint, exported from this program for the library to find when it is loaded
// ---------------------------------------------------------------------------------------------

namespace
{

// One call to DebugPrint with its format already expanded. The defaulted comparison covers all
// four fields, so a test that compares lines also pins the level, the number and the tag.
struct DebugLine
{
    int iLevel;
    int iArg;
    std::string sTag;
    std::string sText;
    bool operator==(const DebugLine&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the line in readable form
// instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const DebugLine& s)
{
    return os << "{" << s.iLevel << ", " << s.iArg << ", \"" << s.sTag << "\", \"" << s.sText << "\"}";
}

// Heap-held so that nothing is destroyed while the library might still print.
std::vector<DebugLine>& debugLines()
{
    static auto* psLines = new std::vector<DebugLine>;
    return *psLines;
}

} // namespace

// C linkage and a place outside the unnamed namespace give it the plain external name that the
// loader matches against the library's undefined symbol.
extern "C" void DebugPrint(int level, int n, const char* tag, const char* format, ...)
{
    // Text longer than 511 characters is cut, since vsnprintf keeps the last byte for the
    // terminator.
    char acText[512];
    va_list args;
    va_start(args, format);
    vsnprintf(acText, sizeof acText, format, args);
    va_end(args);
    // A null tag is recorded as text, because building a std::string from a null pointer is
    // undefined.
    debugLines().push_back(DebugLine{level, n, tag != nullptr ? tag : "(null)", acText});
}

namespace
{

// ---------------------------------------------------------------------------------------------
// The system-on-chip's register addresses, as the board requires them
// ---------------------------------------------------------------------------------------------

constexpr uint64_t kPadCtrl = 0x020E0000u;
// Large enough for the highest register the pad test expects, at offset 0x548.
constexpr uint64_t kPadCtrlBytes = 0x700u;
constexpr uint64_t kGpio2 = 0x020A0000u;
constexpr uint64_t kGpio3 = 0x020A4000u;
constexpr uint64_t kGpioBytes = 0x400u;
// Byte offsets within one GPIO block; both banks used here share this layout.
constexpr uint64_t kDr = 0x00u, kGdir = 0x04u, kIcr2 = 0x10u, kImr = 0x14u, kEdgeSel = 0x1Cu;
constexpr uint32_t kPin29 = 1u << 29;
constexpr uint32_t kPin5 = 1u << 5;
// ICR2 holds two bits for each pin and ends with pin 31 in bits 30-31. Two pins lower, pin 29 sits
// in bits 26-27, so the mask is 0x0C000000.
constexpr uint32_t kPin29Icr2Field = 0x3u << 26;

// The order matters to Quillet, which stores its function pointers at the same indexes. The list
// also serves as the exact set of symbols the library may define.
const char* const kExports[] = {
    "kelvor_video_pad_mux",       "kelvor_vdec_gpio_irqreq", "platformGetDecoderIntNum",
    "rvcGetHUPlatform",           "kelvorVdecHwReset",       "kelvor_soc_reverse_gpio_irq_req",
    "get_soc_reverse_gpio_value", "get_reverse_irq_number",
};

using ExportFn = int (*)();

// ---------------------------------------------------------------------------------------------
// Reading the library file's dynamic section and dynamic symbols
// ---------------------------------------------------------------------------------------------

struct DynamicInfo
{
    // Stays false on every early return and becomes true only when both a dynamic symbol table and
    // a dynamic section were read. Check it first, since the other fields hold defaults until
    // then.
    bool bValid = false;
    uint16_t u16Type = 0;
    std::string sSoname;
    std::vector<std::string> needed;
    bool bTextRel = false;
    std::set<std::string> defined;   // global or weak symbols the library provides
    std::set<std::string> undefined; // symbols it expects from elsewhere
};

// Reads the ELF file as plain bytes and walks its section headers, so nothing of the library is
// loaded or run. Each table is bounds-checked before it is copied, and a file that does not fit
// the format gives a result with bValid false.
DynamicInfo readDynamic(const char* pcPath)
{
    DynamicInfo sInfo;
    std::ifstream sFile(pcPath, std::ios::binary);
    // A file that cannot be opened gives an empty image, which the size check below turns away.
    const std::vector<char> image((std::istreambuf_iterator<char>(sFile)), std::istreambuf_iterator<char>());
    // The size test comes first so that the magic and class bytes are looked at only when a whole
    // header is present.
    if (image.size() < sizeof(Elf64_Ehdr) || memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
    {
        return sInfo;
    }
    Elf64_Ehdr sEh;
    // Copied out rather than cast, because records in a byte buffer need not be aligned for their
    // type.
    memcpy(&sEh, image.data(), sizeof sEh);
    sInfo.u16Type = sEh.e_type;
    // Compares by subtraction because offset plus length could wrap: 0x40 + 0xFFFFFFFFFFFFFFFF
    // gives 0x3F, which would pass a simple sum test. The subtraction cannot go below zero, as the
    // offset is checked first.
    auto fits = [&](uint64_t u64Off, uint64_t u64Len)
    { return u64Off <= image.size() && u64Len <= image.size() - u64Off; };
    // The headers are copied below as one array, which is right only if the file's entry size
    // equals the structure's.
    if (sEh.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(sEh.e_shoff, uint64_t{sEh.e_shnum} * sizeof(Elf64_Shdr)))
    {
        return sInfo;
    }
    std::vector<Elf64_Shdr> sections(sEh.e_shnum);
    memcpy(sections.data(), image.data() + sEh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    // Looks up a name by its offset in a string table. An offset or table out of range gives an
    // empty string, and strnlen stops at the end of the table if the terminator is absent.
    auto text = [&](const Elf64_Shdr& sStrtab, uint64_t u64Index) -> std::string
    {
        if (u64Index >= sStrtab.sh_size || !fits(sStrtab.sh_offset, sStrtab.sh_size))
        {
            return {};
        }
        const char* pcStart = image.data() + sStrtab.sh_offset + u64Index;
        return std::string(pcStart, strnlen(pcStart, sStrtab.sh_size - u64Index));
    };
    bool bSawDynsym = false;
    bool bSawDynamic = false;
    for (const Elf64_Shdr& sSec : sections)
    {
        // For both section types sh_link is the index of the string table that holds their names,
        // so it has to be in range before it is used below.
        if ((sSec.sh_type != SHT_DYNSYM && sSec.sh_type != SHT_DYNAMIC) || sSec.sh_link >= sections.size() ||
            !fits(sSec.sh_offset, sSec.sh_size))
        {
            continue;
        }
        const Elf64_Shdr& sStrtab = sections[sSec.sh_link];
        if (sSec.sh_type == SHT_DYNSYM)
        {
            bSawDynsym = true;
            // Starts at the second entry, because ELF reserves symbol 0 as an empty one. The bound
            // also leaves out an incomplete entry at the end.
            for (uint64_t off = sizeof(Elf64_Sym); off + sizeof(Elf64_Sym) <= sSec.sh_size;
                 off += sizeof(Elf64_Sym))
            {
                Elf64_Sym sSym;
                memcpy(&sSym, image.data() + sSec.sh_offset + off, sizeof sSym);
                // Local symbols take no part in linking between libraries, so only global and weak
                // ones are sorted, by whether they have a section or are still undefined.
                const unsigned uBind = ELF64_ST_BIND(sSym.st_info);
                if (uBind != STB_GLOBAL && uBind != STB_WEAK)
                {
                    continue;
                }
                (sSym.st_shndx == SHN_UNDEF ? sInfo.undefined : sInfo.defined)
                    .insert(text(sStrtab, sSym.st_name));
            }
        }
        else
        {
            bSawDynamic = true;
            // Goes through the whole section without stopping at its end marker; entries with
            // other tags, the marker among them, match no branch.
            for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= sSec.sh_size; off += sizeof(Elf64_Dyn))
            {
                Elf64_Dyn sDyn;
                memcpy(&sDyn, image.data() + sSec.sh_offset + off, sizeof sDyn);
                if (sDyn.d_tag == DT_SONAME)
                {
                    // For this tag and for DT_NEEDED the value is an offset into the string table,
                    // not an address.
                    sInfo.sSoname = text(sStrtab, sDyn.d_un.d_val);
                }
                else if (sDyn.d_tag == DT_NEEDED)
                {
                    sInfo.needed.push_back(text(sStrtab, sDyn.d_un.d_val));
                }
                else if (sDyn.d_tag == DT_TEXTREL ||
                         (sDyn.d_tag == DT_FLAGS && (sDyn.d_un.d_val & DF_TEXTREL) != 0))
                {
                    // Text relocations can be announced by a tag of their own or by a bit in
                    // DT_FLAGS, so either one sets this.
                    sInfo.bTextRel = true;
                }
            }
        }
    }
    sInfo.bValid = bSawDynsym && bSawDynamic;
    return sInfo;
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

// The library keeps one mapping for the life of the process, so each test loads a private copy
// of it: a fresh instance whose kept mapping starts out null, whatever ran before.
class Quillet
{
  public:
    // Copies the library, opens the copy and looks up every export. Call it once for each object,
    // since the pointers are appended. On failure it returns false with the reason in psError, and
    // a handle that was already opened is still closed by the destructor.
    bool load(const std::filesystem::path& sDir, std::string* psError)
    {
        // The copy is what gives a fresh instance: opening a file that is already loaded only
        // raises its reference count and keeps its variables.
        m_sCopy = sDir / "libquillet.so.1";
        std::error_code sErr;
        // Without an overwrite option copy_file refuses an existing target, so the directory must
        // exist and must not hold a copy yet.
        if (!std::filesystem::copy_file(QUILLET_LIBRARY_PATH, m_sCopy, sErr))
        {
            *psError = "copy: " + sErr.message();
            return false;
        }
        // RTLD_NOW resolves every undefined symbol here, so a missing DebugPrint fails the load
        // and not some later call. RTLD_LOCAL keeps the exports of one copy from serving another.
        m_pvHandle = dlopen(m_sCopy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_pvHandle == nullptr)
        {
            *psError = dlerror();
            return false;
        }
        for (const char* pcName : kExports)
        {
            void* pvSym = dlsym(m_pvHandle, pcName);
            if (pvSym == nullptr)
            {
                *psError = std::string("missing ") + pcName;
                return false;
            }
            // Appended in the order of kExports, which call() relies on to pair names with
            // pointers.
            m_fns.push_back(reinterpret_cast<ExportFn>(pvSym));
        }
        return true;
    }
    ~Quillet()
    {
        if (m_pvHandle != nullptr)
        {
            dlclose(m_pvHandle);
        }
    }
    // Finds the name's index in kExports and calls the pointer at the same index. The loop is
    // bounded by the pointers really stored, so a load that broke off early cannot lead past the
    // end.
    int call(const char* pcName) const
    {
        for (size_t i = 0; i < m_fns.size(); ++i)
        {
            if (strcmp(kExports[i], pcName) == 0)
            {
                return m_fns[i]();
            }
        }
        ADD_FAILURE() << "no export " << pcName;
        // An unknown name has already failed the test; this value matches no result that a test
        // expects.
        return -12345;
    }

  private:
    std::filesystem::path m_sCopy;
    void* m_pvHandle = nullptr;
    std::vector<ExportFn> m_fns;
};

// The directory iterator holds a descriptor of its own while it counts. That adds the same amount
// to every call, so compare two results and do not read one as an exact number.
size_t openDescriptors()
{
    size_t tCount = 0;
    for ([[maybe_unused]] const auto& sEntry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        ++tCount;
    }
    return tCount;
}

class QuilletTest : public ::testing::Test
{
  protected:
    // The directories, simulator and clock are ready before the library is loaded, and the debug
    // lines are cleared before then too, so output from the load itself would be noticed. A fatal
    // failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_FALSE(m_sDir.path.empty());
        std::filesystem::create_directory(m_sDir.path / "lib");
        std::filesystem::create_directory(m_sDir.path / "gpio");
        devio_sim_reset(0);
        devio_set_clock(&m_sClock.sSeam);
        ASSERT_EQ(devio_set_gpio_dir((m_sDir.path / "gpio").c_str()), 0);
        debugLines().clear();
        std::string sError;
        ASSERT_TRUE(m_sLib.load(m_sDir.path / "lib", &sError)) << sError;
    }
    // GoogleTest destroys the fixture after this returns, so the seam lets go of m_sClock while
    // the clock still exists.
    void TearDown() override
    {
        devio_set_clock(nullptr);
        devio_set_gpio_dir(nullptr);
    }
    int call(const char* pcName) { return m_sLib.call(pcName); }
    // Where /dev/gpio/VDEC_RST ends up once SetUp has moved the GPIO directory into the scratch
    // directory.
    std::filesystem::path resetFile() const { return m_sDir.path / "gpio" / "VDEC_RST"; }

    // Members are destroyed in reverse order, so the library is closed before the clock goes and
    // before the directory that holds its copy. Keep m_sLib last.
    ScratchDir m_sDir;
    FakeClock m_sClock;
    Quillet m_sLib;
};

// A missing file reads as an empty string, so compare with text that is not empty when the file
// has to exist.
std::string fileText(const std::filesystem::path& sPath)
{
    std::ifstream sIn(sPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(sIn)), std::istreambuf_iterator<char>());
}

DEVIO_SIM_EVENT_STRUCT mapOf(uint64_t u64Phys, uint64_t u64Len)
{
    return {DEVIO_SIM_MAP, u64Phys, u64Len};
}
DEVIO_SIM_EVENT_STRUCT unmapOf(uint64_t u64Phys, uint64_t u64Len)
{
    return {DEVIO_SIM_UNMAP, u64Phys, u64Len};
}
DEVIO_SIM_EVENT_STRUCT writeOf(uint64_t u64Phys, uint32_t u32Val)
{
    return {DEVIO_SIM_WRITE, u64Phys, u32Val};
}

// Map, unmap and write events only: the register traffic as the hardware sees it change.
std::vector<DEVIO_SIM_EVENT_STRUCT> changes()
{
    std::vector<DEVIO_SIM_EVENT_STRUCT> kept;
    for (const DEVIO_SIM_EVENT_STRUCT& sEvent : simLog())
    {
        if (sEvent.eKind != DEVIO_SIM_READ)
        {
            kept.push_back(sEvent);
        }
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------
// The library file
// ---------------------------------------------------------------------------------------------

TEST(QuilletLibraryFile, ExportsExactlyTheEightEntryPointsUnderSonameOne)
{
    const DynamicInfo sInfo = readDynamic(QUILLET_LIBRARY_PATH);
    // Fatal, because the default fields of an unreadable file would make the checks below fail for
    // misleading reasons.
    ASSERT_TRUE(sInfo.bValid) << QUILLET_LIBRARY_PATH;
    EXPECT_EQ(sInfo.u16Type, ET_DYN);
    EXPECT_FALSE(sInfo.bTextRel) << "position-independent code needs no text relocations";
    EXPECT_EQ(sInfo.sSoname, "libquillet.so.1");
    EXPECT_EQ(std::filesystem::path(QUILLET_LIBRARY_PATH).filename(), "libquillet.so.1");
    // Comparing whole sets catches an extra export as well as a missing one; the order in kExports
    // plays no part.
    EXPECT_EQ(sInfo.defined, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST(QuilletLibraryFile, DebugPrintIsLeftToTheLoadingProgram)
{
    const DynamicInfo sInfo = readDynamic(QUILLET_LIBRARY_PATH);
    ASSERT_TRUE(sInfo.bValid);
    EXPECT_EQ(sInfo.undefined.count("DebugPrint"), 1u);
    // These names must stay undefined in the library, which shows that it takes them from outside
    // and does not carry copies of its own.
    for (const char* pcImport : {"mmap_device_io", "munmap_device_io", "in32", "out32", "waitfor", "open",
                                 "write", "close", "strerror"})
    {
        EXPECT_EQ(sInfo.undefined.count(pcImport), 1u) << pcImport;
    }
    // No library the loader pulls in beside it provides DebugPrint: only the program can.
    for (const std::string& sNeeded : sInfo.needed)
    {
        // RTLD_NOLOAD returns a handle only for a library already in the process, so the usual
        // dependencies are inspected as they are, and loading anew is the fallback.
        void* pvDep = dlopen(sNeeded.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (pvDep == nullptr)
        {
            pvDep = dlopen(sNeeded.c_str(), RTLD_LAZY | RTLD_LOCAL);
        }
        ASSERT_NE(pvDep, nullptr) << sNeeded << ": " << dlerror();
        // Looking up through the handle also searches that library's own dependencies, so one pass
        // covers what it pulls in.
        void* pvSym = dlsym(pvDep, "DebugPrint");
        EXPECT_TRUE(pvSym == nullptr || pvSym == reinterpret_cast<void*>(&DebugPrint)) << sNeeded;
        dlclose(pvDep);
    }
}

TEST(QuilletLibraryFile, LoadsFromItsBuiltPathAndPrintsThroughThisProgram)
{
    // This test has no fixture, so it clears the shared simulator and debug lines itself.
    devio_sim_reset(0);
    // A failed mapping is a simple way to make the library print: the export gives up at its first
    // step and reports one line without touching a register.
    devio_sim_fail_map(1, EACCES);
    debugLines().clear();
    void* pvLib = dlopen(QUILLET_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pvLib, nullptr) << dlerror();
    auto pfnPadMux = reinterpret_cast<ExportFn>(dlsym(pvLib, "kelvor_video_pad_mux"));
    ASSERT_NE(pfnPadMux, nullptr);
    EXPECT_EQ(pfnPadMux(), EACCES);
    EXPECT_EQ(debugLines().size(), 1u) << "the library's DebugPrint is this program's";
    dlclose(pvLib);
}

// ---------------------------------------------------------------------------------------------
// Numbers that need no hardware
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, InterruptNumbersAndPlatformCodeTouchNoHardware)
{
    const std::pair<const char*, int> kCases[] = {
        {"platformGetDecoderIntNum", 253},
        {"get_reverse_irq_number", 197},
        {"rvcGetHUPlatform", 3},
    };
    for (const auto& [pcName, iExpected] : kCases)
    {
        SCOPED_TRACE(pcName);
        EXPECT_EQ(call(pcName), iExpected);
    }
    // The log records maps as well as register accesses, so an empty one shows that not even a
    // mapping was tried.
    EXPECT_TRUE(simLog().empty());
    EXPECT_TRUE(debugLines().empty());
}

// ---------------------------------------------------------------------------------------------
// Pad multiplexing
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, PadMuxWritesEveryPinInOrderAndUnmaps)
{
    // Against a fill of all ones, a write that merged old bits would show, since the values
    // expected below are mostly zeros.
    devio_sim_reset(0xFFFFFFFFu);
    EXPECT_EQ(call("kelvor_video_pad_mux"), 0);
    std::vector<DEVIO_SIM_EVENT_STRUCT> expected = {mapOf(kPadCtrl, kPadCtrlBytes)};
    // Nine pins in a row, each with its mux write directly followed by its pad-control write, both
    // offsets moving on by 4 for each pin.
    for (uint64_t i = 0; i < 9; ++i)
    {
        expected.push_back(writeOf(kPadCtrl + 0x110 + 4 * i, 2u));
        expected.push_back(writeOf(kPadCtrl + 0x4E0 + 4 * i, 0x100B0u));
    }
    // The tenth pin lies apart from the run and takes other values, though its two registers are
    // 0x3D0 bytes apart like those of the others.
    expected.push_back(writeOf(kPadCtrl + 0x178, 0x15u));
    expected.push_back(writeOf(kPadCtrl + 0x548, 0x1B0B0u));
    expected.push_back(unmapOf(kPadCtrl, kPadCtrlBytes));
    EXPECT_EQ(simLog(), expected) << "plain writes, no reads";
    // Entry 0 is the map and pin i takes entries 1 + 2i and 2 + 2i, so i = 8 gives 17 and 18. The
    // mux offset is 0x110 + 4 * 8 = 0x130. This checks the loop that built the list against fixed
    // offsets.
    EXPECT_EQ(expected[17].u64Physical, kPadCtrl + 0x130) << "the ninth pin's mux register";
    EXPECT_EQ(expected[18].u64Physical, kPadCtrl + 0x500) << "the ninth pin's pad control";
    EXPECT_EQ(devio_sim_live_mappings(), 0u);
    EXPECT_EQ(devio_sim_stray_accesses(), 0u);
    EXPECT_TRUE(debugLines().empty());
}

// ---------------------------------------------------------------------------------------------
// The decoder's interrupt line
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, DecoderInterruptIsAnUnmaskedLowLevelInputOnPin29)
{
    // Registers found all clear, all set and in a mixed state show exactly which bits change.
    for (uint32_t u32Found : {0x00000000u, 0xFFFFFFFFu, 0xA5A5A5A5u})
    {
        SCOPED_TRACE(testing::Message() << std::hex << u32Found);
        devio_sim_reset(u32Found);
        EXPECT_EQ(call("kelvor_vdec_gpio_irqreq"), 0);
        // For 0xA5A5A5A5 the direction register becomes 0x85A5A5A5 and ICR2 becomes 0xA1A5A5A5,
        // while the mask register keeps its value because bit 29 was set already. The mask bit
        // comes last, so the interrupt is enabled only after direction and trigger are in place.
        const std::vector<DEVIO_SIM_EVENT_STRUCT> expected = {
            mapOf(kGpio3, kGpioBytes),
            writeOf(kGpio3 + kGdir, u32Found & ~kPin29),
            writeOf(kGpio3 + kIcr2, u32Found & ~kPin29Icr2Field),
            writeOf(kGpio3 + kImr, u32Found | kPin29),
            unmapOf(kGpio3, kGpioBytes),
        };
        EXPECT_EQ(changes(), expected);
        // Each register is read before it is written: the other pins keep their settings.
        const std::vector<DEVIO_SIM_EVENT_STRUCT> reads = simLog(DEVIO_SIM_READ);
        // Fatal, because the lines below index the first three entries.
        ASSERT_EQ(reads.size(), 3u);
        EXPECT_EQ(reads[0].u64Physical, kGpio3 + kGdir);
        EXPECT_EQ(reads[1].u64Physical, kGpio3 + kIcr2);
        EXPECT_EQ(reads[2].u64Physical, kGpio3 + kImr);
        EXPECT_EQ(devio_sim_live_mappings(), 0u);
    }
    // The chosen trigger: pin 29's field 00 = low level, whatever it held; pin 31 (bits 30-31)
    // and the rest of ICR2 stay as found; EDGE_SEL is not touched, so ICR2 decides.
    EXPECT_EQ(devio_sim_peek(kGpio3 + kIcr2), 0xA5A5A5A5u & ~kPin29Icr2Field);
    // These peeks see the last round, which began with 0xA5A5A5A5: the field held 01 and must now
    // be 00, while the top two bits stay 10.
    EXPECT_EQ((devio_sim_peek(kGpio3 + kIcr2) >> 26) & 0x3u, 0u);
    EXPECT_EQ(devio_sim_peek(kGpio3 + kIcr2) & 0xC0000000u, 0xA5A5A5A5u & 0xC0000000u);
    EXPECT_TRUE(debugLines().empty());
}

// ---------------------------------------------------------------------------------------------
// Mapping failures
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, MappingFailuresArePrintedAndReturned)
{
    struct Case
    {
        const char* pcExport;
        // The errno the simulator leaves behind when it refuses the mapping; 0 stands for a
        // failure that sets none.
        int iErrno;
        // Usually the same errno, but the reverse-gear export returns -1 whatever the cause, and a
        // missing errno turns into EIO.
        int iResult;
        DebugLine sLine;
    };
    // The strings are compared whole, so the differences count: the reverse-gear line has level 1,
    // a longer tag, a space and newline at the end, and no error text.
    const Case kCases[] = {
        {"kelvor_video_pad_mux",
         EACCES,
         EACCES,
         {0, 16, "RVCAPP",
          "kelvor_video_pad_mux:unable to map ctrl module pad base registers (" +
              std::string(strerror(EACCES)) + ")"}},
        {"kelvor_vdec_gpio_irqreq",
         ENOMEM,
         ENOMEM,
         {0, 16, "RVCAPP",
          "kelvor_vdec_gpio_irqreq:unable to map gpio3 base registers (" + std::string(strerror(ENOMEM)) +
              ")"}},
        {"kelvor_soc_reverse_gpio_irq_req",
         EPERM,
         -1,
         {1, 16, "RVCAPP:Update", "Error mapping GPIO Bank \n"}},
        // A failed mapping that left no errno must still not read as success.
        {"kelvor_video_pad_mux",
         0,
         EIO,
         {0, 16, "RVCAPP",
          "kelvor_video_pad_mux:unable to map ctrl module pad base registers (" + std::string(strerror(EIO)) +
              ")"}},
        {"kelvor_vdec_gpio_irqreq",
         0,
         EIO,
         {0, 16, "RVCAPP",
          "kelvor_vdec_gpio_irqreq:unable to map gpio3 base registers (" + std::string(strerror(EIO)) + ")"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.pcExport << " errno " << c.iErrno);
        devio_sim_reset(0);
        debugLines().clear();
        // Armed after the reset and for the very next map call, which is the first thing the
        // export is expected to try.
        devio_sim_fail_map(1, c.iErrno);
        EXPECT_EQ(call(c.pcExport), c.iResult);
        // Comparing with a list of one line also fails if the export prints the same message
        // twice.
        EXPECT_EQ(debugLines(), std::vector<DebugLine>{c.sLine});
        EXPECT_TRUE(simLog().empty()) << "nothing is written after a failed mapping";
        EXPECT_EQ(devio_sim_stray_accesses(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// The reverse-gear input
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, ReverseGearSetUpKeepsItsMappingAndConfiguresPin5)
{
    devio_sim_reset(0xFFFFFFFFu);
    // The starting values are chosen so that each change is visible: the direction bit has to fall
    // from 1 to 0, and the edge-select and mask bits have to rise from 0 to 1.
    devio_sim_poke(kGpio2 + kGdir, 0xFFFFFFFFu);
    devio_sim_poke(kGpio2 + kEdgeSel, 0x00000000u);
    devio_sim_poke(kGpio2 + kImr, 0x00000000u);
    EXPECT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    // Pin 5 is bit 0x20, so the direction register goes to 0xFFFFFFDF. As with the decoder's line,
    // the mask is opened last.
    const std::vector<DEVIO_SIM_EVENT_STRUCT> expected = {
        mapOf(kGpio2, kGpioBytes),
        writeOf(kGpio2 + kGdir, 0xFFFFFFFFu & ~kPin5),
        writeOf(kGpio2 + kEdgeSel, kPin5),
        writeOf(kGpio2 + kImr, kPin5),
    };
    EXPECT_EQ(changes(), expected) << "no unmap: the mapping is kept";
    EXPECT_EQ(devio_sim_live_mappings(), 1u);
    // The fill is still there, so the set-up left this register alone.
    EXPECT_EQ(devio_sim_peek(kGpio2 + kIcr2), 0xFFFFFFFFu) << "both edges come from EDGE_SEL, not ICR";
    EXPECT_TRUE(debugLines().empty());
}

TEST_F(QuilletTest, ReverseGearLevelIsBit5OfTheDataRegister)
{
    ASSERT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    // The result is brought down to 0 or 1, so 0x20 reads as 1 and not as 32. The shifted rows set
    // only bit 6 or bit 4 and catch a mask that is one place off.
    const std::pair<uint32_t, int> kCases[] = {
        {0x00000000u, 0}, {kPin5, 1}, {~kPin5, 0}, {0xFFFFFFFFu, 1}, {kPin5 << 1, 0}, {kPin5 >> 1, 0},
    };
    for (const auto& [u32Dr, iLevel] : kCases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << u32Dr);
        // Poking plays the part of the outside signal and stays out of the log, so the write count
        // at the end contains nothing from this test.
        ASSERT_EQ(devio_sim_poke(kGpio2 + kDr, u32Dr), 0);
        EXPECT_EQ(call("get_soc_reverse_gpio_value"), iLevel);
    }
    const std::vector<DEVIO_SIM_EVENT_STRUCT> reads = simLog(DEVIO_SIM_READ);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().u64Physical, kGpio2 + kDr);
    EXPECT_EQ(devio_sim_stray_accesses(), 0u);
    // The three writes are those of the set-up: direction, edge select and mask.
    EXPECT_EQ(simLog(DEVIO_SIM_WRITE).size(), 3u) << "reading writes nothing";
}

TEST_F(QuilletTest, SecondReverseGearSetUpMapsAgainAndKeepsBoth)
{
    ASSERT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    ASSERT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    // The second call neither reuses nor releases the first mapping, so each set-up adds one to
    // the count.
    EXPECT_EQ(devio_sim_live_mappings(), 2u);
    EXPECT_EQ(simLog(DEVIO_SIM_UNMAP).size(), 0u);
    ASSERT_EQ(devio_sim_poke(kGpio2 + kDr, kPin5), 0);
    EXPECT_EQ(call("get_soc_reverse_gpio_value"), 1);
    EXPECT_EQ(devio_sim_stray_accesses(), 0u);
}

TEST_F(QuilletTest, ReverseGearLevelBeforeASuccessfulSetUpFailsCleanly)
{
    // Printed when the level is asked for without a usable mapping. The result is then 0, the same
    // as for an inactive input, so only this line tells the two apart.
    const DebugLine kNotMapped{1, 16, "RVCAPP:Update", "get_soc_reverse_gpio_value:GPIO Bank not mapped\n"};
    // Reverse-gear level 1 in the register: a read through a bad mapping could not return 0 by luck.
    ASSERT_EQ(devio_sim_poke(kGpio2 + kDr, 0xFFFFFFFFu), 0);

    // Never set up.
    EXPECT_EQ(call("get_soc_reverse_gpio_value"), 0);
    EXPECT_EQ(debugLines(), std::vector<DebugLine>{kNotMapped});

    // Set up, then a second set-up whose mapping failed: the kept mapping is the failure.
    ASSERT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    // Proves that the register reads as 1 through a good mapping, so the 0 after the failed set-up
    // cannot come from the data.
    EXPECT_EQ(call("get_soc_reverse_gpio_value"), 1);
    devio_sim_fail_map(1, ENOMEM);
    EXPECT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), -1);
    // Drops the line the failed set-up printed, leaving only what the level read prints.
    debugLines().clear();
    // The set-up and the good read have logged reads already, so the check compares with this
    // number and not with zero.
    const size_t tReadsBefore = simLog(DEVIO_SIM_READ).size();
    EXPECT_EQ(call("get_soc_reverse_gpio_value"), 0);
    EXPECT_EQ(debugLines(), std::vector<DebugLine>{kNotMapped});
    EXPECT_EQ(simLog(DEVIO_SIM_READ).size(), tReadsBefore) << "no register is read";
    EXPECT_EQ(devio_sim_stray_accesses(), 0u);

    // A later successful set-up makes the level readable again.
    ASSERT_EQ(call("kelvor_soc_reverse_gpio_irq_req"), 0);
    EXPECT_EQ(call("get_soc_reverse_gpio_value"), 1);
}

// ---------------------------------------------------------------------------------------------
// The decoder's reset
// ---------------------------------------------------------------------------------------------

TEST_F(QuilletTest, ResetWritesOneToTheDeviceFileWithoutCreatingOrTruncating)
{
    // The last row is the telling one: writing one byte at the start turns "0\n" into "1\n",
    // whereas truncating would leave "1" and appending would give "0\n1".
    const std::pair<const char*, const char*> kCases[] = {
        {"", "1"},
        {"0", "1"},
        {"0\n", "1\n"},
    };
    for (const auto& [pcBefore, pcAfter] : kCases)
    {
        SCOPED_TRACE(testing::Message() << "before \"" << pcBefore << "\"");
        // The temporary stream is destroyed at the end of the statement, so the text is in the
        // file and the descriptor is closed before the count below.
        std::ofstream(resetFile(), std::ios::binary | std::ios::trunc) << pcBefore;
        m_sClock.sleeps.clear();
        const size_t tFds = openDescriptors();
        EXPECT_EQ(call("kelvorVdecHwReset"), 0);
        EXPECT_EQ(fileText(resetFile()), pcAfter);
        EXPECT_TRUE(m_sClock.sleeps.empty()) << "a present file needs no waiting";
        EXPECT_EQ(openDescriptors(), tFds);
    }
    EXPECT_TRUE(debugLines().empty());
    EXPECT_TRUE(simLog().empty());
}

TEST_F(QuilletTest, ResetGivesUpAfterTwentySecondsOfTheClockWithoutTheFile)
{
    const auto tRealStart = std::chrono::steady_clock::now();
    EXPECT_EQ(call("kelvorVdecHwReset"), ETIMEDOUT);
    // The whole delay passes on the fake clock, which the host-time check below confirms.
    EXPECT_EQ(m_sClock.sleptMs(), 20000u);
    EXPECT_LT(std::chrono::steady_clock::now() - tRealStart, std::chrono::seconds(5))
        << "the clock seam ends it";
    EXPECT_FALSE(std::filesystem::exists(resetFile())) << "the reset never creates the device file";
    EXPECT_TRUE(debugLines().empty()) << "the reset's failures are not logged";
}

TEST_F(QuilletTest, ResetWaitsForTheDeviceFileToAppear)
{
    m_sClock.onSleep = [this](uint64_t u64Now)
    {
        // The existence check makes the hook create the file once, so a later sleep could not put
        // "0" back over the result.
        if (u64Now >= 7000 && !std::filesystem::exists(resetFile()))
        {
            std::ofstream(resetFile(), std::ios::binary) << "0";
        }
    };
    EXPECT_EQ(call("kelvorVdecHwReset"), 0);
    EXPECT_GE(m_sClock.sleptMs(), 7000u);
    // The file is noticed at the end of the sleep that created it, so the wait runs past 7000 ms
    // by less than one default poll, whatever that interval is.
    EXPECT_LT(m_sClock.sleptMs(), 7000u + DEVIO_WAITFOR_DEFAULT_POLL_MS);
    EXPECT_EQ(fileText(resetFile()), "1");
}

TEST_F(QuilletTest, ResetReportsTheErrnoOfTheCallThatFailed)
{
    struct Case
    {
        const char* pcWhat;
        // Puts an obstacle at the path of the reset file before the export runs.
        std::function<void(const std::filesystem::path&)> prepare;
        int iResult;
    };
    // The rows fail at three different stages: opening, writing and waiting. A write to /dev/full
    // always gives ENOSPC on Linux. The last row replaces the parent directory by a file, so it
    // ignores its argument and needs the fixture instead.
    const Case kCases[] = {
        // The wait sees the path, the write-only open refuses it.
        {"a directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, EISDIR},
        // Opened, but the write fails: the file must be closed all the same.
        {"a device that takes no bytes",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/full", p); }, ENOSPC},
        // The wait itself fails for another reason than a missing file.
        {"below a regular file",
         [this](const std::filesystem::path&)
         {
             std::filesystem::remove_all(m_sDir.path / "gpio");
             std::ofstream(m_sDir.path / "gpio") << "x";
         },
         ENOTDIR},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        // Rebuilt for each row, because an earlier one leaves a directory or a link at the path.
        // remove_all deletes the link itself and not the device it points to.
        std::filesystem::remove_all(m_sDir.path / "gpio");
        std::filesystem::create_directory(m_sDir.path / "gpio");
        c.prepare(resetFile());
        m_sClock.sleeps.clear();
        // Counted after the obstacle is in place, so only descriptors left behind by the export
        // can change the number.
        const size_t tFds = openDescriptors();
        EXPECT_EQ(call("kelvorVdecHwReset"), c.iResult);
        EXPECT_EQ(openDescriptors(), tFds) << "no descriptor is left open";
        // None of these errors is treated as a file still to come, so the export returns without a
        // single poll.
        EXPECT_TRUE(m_sClock.sleeps.empty());
    }
    EXPECT_TRUE(debugLines().empty());
}

TEST_F(QuilletTest, ResetRefusesADevicePathThatDoesNotFit)
{
    // The directory is accepted, but adding /VDEC_RST makes capacity + 5 characters, so building
    // the path fails.
    const std::string sDeep(DEVIO_PATH_CAPACITY - 4, 'd');
    ASSERT_EQ(devio_set_gpio_dir(sDeep.c_str()), 0);
    EXPECT_EQ(call("kelvorVdecHwReset"), ENAMETOOLONG);
    // No sleep was made: the path error ends the reset before it waits.
    EXPECT_TRUE(m_sClock.sleeps.empty());
}

} // namespace
