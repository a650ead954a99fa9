// Fuzz target: stored channel-art rows of any shape read back into the art owner. The input makes
// a channel-art database (associations with their image attributes, line bitmaps whose blob may
// differ from its size column, image files present or missing) that the association load and the
// line-bitmap reader take in; every entry must then show a valid art object, a line bitmap is
// only handed out with its own length, and disposing of the set returns every named block.
#include <cstdio>
#include <string>
#include <vector>

#include "data/sql.h"
#include "dataservices/art/art_private.h"
#include "dataservices/art/artobj.h"
#include "fuzz_art_support.h"
#include "osal/osal_mem.h"

namespace
{

constexpr size_t kRowBytes = 10;  // bytes of the input per association row
constexpr size_t kMaxRows = 24;   // rows taken from one input
constexpr size_t kMaxBitmaps = 6; // line bitmaps taken from one input
constexpr size_t kMaxBlob = 48;   // bytes of a line bitmap's blob

constexpr const char* kSchema[] = {
    "create table image_assoc ( srcType tinyint, source smallint, imageType tinyint, imageId smallint, "
    "imageVersion smallint, isdefault tinyint, assocVer tinyint, highPrio tinyint );",
    "create table image_attrib ( imageId smallint, imageType tinyint, imageVer smallint, codeType tinyint, "
    "backgroundOptions tinyint, lineBitmapIndex tinyint, backgroundColor int, secondaryPresent tinyint );",
    "create table line_bitmap ( bitmapId int, size int, bitmap blob );",
};

// Reads the input front to back; past its end every byte is 0.
struct Reader
{
    const uint8_t* pun8Data;
    size_t tSize;
    size_t tAt = 0;
    uint8_t u8() { return tAt < tSize ? pun8Data[tAt++] : 0; }
    bool bMore() const { return tAt < tSize; }
};

std::string gsDirectory; // the art directory, ending in '/'

std::string sImagePath(unsigned uId, unsigned uType, unsigned uCode)
{
    char acName[64];
    (void)std::snprintf(acName, sizeof(acName), "I%05uT%02u%s", uId, uType, uCode == 0 ? ".png" : ".jpg");
    return gsDirectory + acName;
}

struct OWNER_DONE
{
    ART_OWNER_STRUCT* psOwner;
    ~OWNER_DONE()
    {
        ART_SERVICE_vDisposeChannelSet(&psOwner->sChannel);
        KRAO_vUnlock(psOwner);
        KRAO_vDestroy(psOwner);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = []
    {
        if (fuzz_art::hSetUp("fuzz_art_rows") == nullptr)
        {
            return false;
        }
        char acDir[] = "/tmp/fuzz_art_rows.XXXXXX";
        if (mkdtemp(acDir) == nullptr)
        {
            return false;
        }
        gsDirectory = std::string(acDir) + "/";
        return true;
    }();
    FUZZ_CHECK(bReady);
    const uint32_t un32Blocks = FUZZ_un32NamedBlocks();
    Reader sIn{pun8Data, tSize};
    const uint16_t un16Options = static_cast<uint16_t>(sIn.u8() & 0xF);

    SQL_OBJECT hSql = SQL_hOpen(":memory:", 0, nullptr);
    FUZZ_CHECK(hSql != nullptr);
    for (const char* pacSql : kSchema)
    {
        FUZZ_CHECK(SQL_bExecuteCommand(hSql, pacSql) == TRUE);
    }
    char acSql[512];
    std::vector<std::string> aFiles;
    for (size_t tRow = 0; tRow < kMaxRows && sIn.bMore(); ++tRow)
    {
        uint8_t aun8Row[kRowBytes];
        for (uint8_t& rByte : aun8Row)
        {
            rByte = sIn.u8();
        }
        const unsigned uSourceType = aun8Row[0] & 0x3;
        const unsigned uSource = aun8Row[1] | ((aun8Row[2] & 0x1) << 8);
        const unsigned uType = aun8Row[3] % 4;
        const unsigned uId = 0x200 | aun8Row[4];
        const unsigned uCode = aun8Row[5] & 0x1;
        const unsigned uOptions = aun8Row[6] & 0x3;
        const unsigned uBitmap = aun8Row[7] % kMaxBitmaps;
        (void)std::snprintf(acSql, sizeof(acSql),
                            "insert into image_assoc values ( %u, %u, %u, %u, 33024, %u, %u, %u );",
                            uSourceType, (aun8Row[8] & 0x80) != 0 ? 65535u : uSource, uType, uId,
                            (aun8Row[8] >> 6) & 1u, aun8Row[8] & 0x7u, (aun8Row[8] >> 3) & 1u);
        FUZZ_CHECK(SQL_bExecuteCommand(hSql, acSql) == TRUE);
        (void)std::snprintf(acSql, sizeof(acSql),
                            "insert into image_attrib values ( %u, %u, %u, %u, %u, %u, %u, %u );", uId, uType,
                            256u + (aun8Row[9] & 0x3), uCode, uOptions, uBitmap, aun8Row[9] * 65793u,
                            (aun8Row[9] >> 7) & 1u);
        FUZZ_CHECK(SQL_bExecuteCommand(hSql, acSql) == TRUE);
        // Some images are on disk, others are missing.
        if ((aun8Row[5] & 0x2) != 0)
        {
            const std::string sPath = sImagePath(uId, uType, uCode);
            FUZZ_CHECK(ART_SERVICE_bWriteFile(sPath.c_str(), aun8Row, sizeof(aun8Row)) == TRUE);
            aFiles.push_back(sPath);
        }
    }
    std::vector<std::pair<uint32_t, size_t>> aBitmaps; // id, blob length
    for (size_t tBitmap = 0; tBitmap < kMaxBitmaps && sIn.bMore(); ++tBitmap)
    {
        const unsigned uSize = sIn.u8() % (kMaxBlob + 2);
        const size_t tBlob = sIn.u8() % kMaxBlob;
        std::string sHex;
        for (size_t i = 0; i < tBlob; ++i)
        {
            char acByte[3];
            (void)std::snprintf(acByte, sizeof(acByte), "%02x", sIn.u8());
            sHex += acByte;
        }
        (void)std::snprintf(acSql, sizeof(acSql), "insert into line_bitmap values ( %u, %u, x'%s' );",
                            static_cast<unsigned>(tBitmap), uSize, sHex.c_str());
        FUZZ_CHECK(SQL_bExecuteCommand(hSql, acSql) == TRUE);
        aBitmaps.emplace_back(static_cast<uint32_t>(tBitmap), tBlob);
    }

    // A line bitmap is handed out only whole: its length is its blob's and its size column's.
    for (const auto& rBitmap : aBitmaps)
    {
        uint8_t* pun8Bytes = nullptr;
        uint32_t un32Size = 0;
        if (ART_SERVICE_bReadLineBitmap(hSql, rBitmap.first, &pun8Bytes, &un32Size) == TRUE)
        {
            FUZZ_CHECK(pun8Bytes != nullptr && un32Size == rBitmap.second && un32Size != 0);
            OSAL_vMemoryFree(pun8Bytes);
        }
        else
        {
            FUZZ_CHECK(pun8Bytes == nullptr);
        }
    }

    {
        ART_SERVICE_STRUCT sService{};
        sService.un16Options = un16Options;
        sService.bSecondaryAccepted = (un16Options & ART_OPTION_SECONDARY) != 0 ? 1 : 0;
        sService.pacArtDirectory = const_cast<char*>(gsDirectory.c_str());
        sService.hChannelDb = hSql;
        sService.psOwner = static_cast<ART_OWNER_STRUCT*>(
            KRAO_hCreate("FuzzArtOwner", sizeof(ART_OWNER_STRUCT), nullptr, KRAO_OWN_LOCK));
        FUZZ_CHECK(sService.psOwner != nullptr);
        OWNER_DONE sDone{sService.psOwner};
        FUZZ_CHECK(ART_SERVICE_bMakeChannelList(sService.psOwner) == TRUE);
        sService.psOwner->sChannel.sDefaultChannel.hArt =
            ARTOBJ_hCreate(sService.psOwner, sService.pacArtDirectory);
        if ((un16Options & ART_OPTION_CATEGORY) != 0)
        {
            sService.psOwner->sChannel.sDefaultCategory.hArt =
                ARTOBJ_hCreate(sService.psOwner, sService.pacArtDirectory);
        }
        (void)ART_SERVICE_bLoadAssociations(&sService);
        // Every entry loaded shows a live art object, in the list's order.
        void* pvData = nullptr;
        const ART_ASSOC_ENTRY_STRUCT* psLast = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry =
                 OSAL_hLinkedListFirst(sService.psOwner->sChannel.hChannelList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            const auto* psEntry = static_cast<const ART_ASSOC_ENTRY_STRUCT*>(pvData);
            FUZZ_CHECK(KRAO_bValid(psEntry->hArt) == TRUE);
            FUZZ_CHECK(psEntry->un8SourceType <= ART_SOURCE_CATEGORY);
            FUZZ_CHECK(psLast == nullptr || psLast->un8SourceType < psEntry->un8SourceType ||
                       (psLast->un8SourceType == psEntry->un8SourceType &&
                        psLast->un16Source < psEntry->un16Source));
            psLast = psEntry;
        }
    }
    SQL_vClose(hSql);
    for (const std::string& sPath : aFiles)
    {
        (void)OSAL_iRemove(sPath.c_str());
    }
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Blocks);
    return 0;
}
