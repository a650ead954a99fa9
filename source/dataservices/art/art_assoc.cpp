// The association engine of channel art: which image each channel and category shows, kept in
// channelart.db and in the art objects of the association list. It applies the association
// tables and image messages the channel-art handler hands over (slots 11 to 15), loads the
// stored associations when channel art opens, fills a range from default_assoc when the
// broadcast has none for it, caches the line bitmaps of image backgrounds and answers the
// channel and category look-ups of the audio services. Only numbers are formatted into the
// statements.
#include <cstdio>
#include <cstring>

#include "dataservices/art/art_private.h"
#include "dataservices/art/artimg.h"
#include "dataservices/art/artobj.h"
#include "osal/osal_mem.h"

namespace
{

constexpr size_t kSqlTextSize = 257; // the service's statement buffer

// One association range and how its availability flag is written.
typedef struct
{
    uint8_t un8SourceType;       // source type of its associations
    uint16_t un16First;          // first source
    uint16_t un16Last;           // last source
    const char* pacAvailability; // the flag's update (one number: 0 or 1)
} RANGE_STRUCT;

// The range number is the index, so the rows must stay in the order of the ART_RANGE values. Both
// bounds are inclusive: channel 255 belongs to the first row and 256 to the second, while source 0
// is in none of them.
constexpr RANGE_STRUCT kRanges[ART_RANGE_COUNT] = {
    {ART_SOURCE_CHANNEL, 1, 255, "update db_info set chanAssocsAvailable=%1u;"},
    {ART_SOURCE_CHANNEL, 256, 383, "update db_info set overlayChanAssocsAvailable=%1u;"},
    {ART_SOURCE_CATEGORY, 1, 63, "update db_info set catAssocsAvailable=%1u;"},
};

// Takes its numbers in the same order as kCopyRange (source type, first, last), which lets
// bRunRange format either one.
constexpr char kDeleteRange[] =
    "delete from image_assoc where srcType=%1u and source >= %4u and source <= %4u;";
// Copies by column position, so default_assoc must have the same columns in the same order as
// image_assoc.
constexpr char kCopyRange[] = "insert into image_assoc select * from default_assoc where srcType=%1u and "
                              "source >= %4u and source <= %4u;";

BOOLEAN bRunRange(SQL_OBJECT hSql, const char* pacFormat, const RANGE_STRUCT& rRange)
{
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), pacFormat, static_cast<unsigned>(rRange.un8SourceType),
                        static_cast<unsigned>(rRange.un16First), static_cast<unsigned>(rRange.un16Last));
    return SQL_bExecuteCommand(hSql, acSql);
}

} // namespace

BOOLEAN ART_SERVICE_bSetAvailability(SQL_OBJECT hSql, uint32_t eRange, uint8_t bAvailable)
{
    // Checked before the table is indexed; a range number from ART_RANGE_COUNT on would read past
    // its end.
    if (hSql == nullptr || eRange >= ART_RANGE_COUNT)
    {
        return FALSE;
    }
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), kRanges[eRange].pacAvailability, bAvailable != 0 ? 1u : 0u);
    return SQL_bExecuteCommand(hSql, acSql);
}

BOOLEAN ART_SERVICE_bFillDefaults(SQL_OBJECT hSql, uint32_t eRange)
{
    // The transaction starts last, so none is open on this return when an argument is refused. A
    // caller that already has one open must end it first, as ART_SERVICE_bCompleteAssociationTable
    // does, because SQLite does not nest them.
    if (hSql == nullptr || eRange >= ART_RANGE_COUNT || SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    const RANGE_STRUCT& rRange = kRanges[eRange];
    // The old rows are deleted before the copy, so the range ends up with the defaults alone. A
    // failed step skips the ones after it, and the availability flag is written last, so it is set
    // only once the rows are in place.
    BOOLEAN bOk = bRunRange(hSql, kDeleteRange, rRange);
    bOk = bOk == TRUE ? bRunRange(hSql, kCopyRange, rRange) : FALSE;
    bOk = bOk == TRUE ? ART_SERVICE_bSetAvailability(hSql, eRange, 1) : FALSE;
    // The transaction ends whatever failed, so the connection never stays inside it.
    if (SQL_bEndTransaction(hSql) != TRUE)
    {
        bOk = FALSE;
    }
    return bOk;
}

BOOLEAN ART_SERVICE_bFillUnavailableDefaults(SQL_OBJECT hSql)
{
    uint8_t aun8Available[ART_RANGE_COUNT] = {};
    if (ART_SERVICE_bReadAvailability(hSql, aun8Available) != TRUE)
    {
        return FALSE;
    }
    for (uint32_t eRange = 0; eRange < ART_RANGE_COUNT; ++eRange)
    {
        // Stops at the first range that fails. The ranges filled before it now have their flag
        // set, so a later call goes on with the remaining ones.
        if (aun8Available[eRange] == 0 && ART_SERVICE_bFillDefaults(hSql, eRange) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

namespace
{

constexpr char kSelectAttributes[] = "select * from image_attrib where imageId=? and imageType=?;";
// The new values come first and the key last, which is not the order of kInsertAssociation.
// bWriteRow lists its values to match, so a change here has to be made there too.
constexpr char kUpdateAssociation[] = "update image_assoc set imageId=?, imageVersion=?, assocVer=?, "
                                      "highPrio=? where srcType=? and source=? and "
                                      "imageType=? and isdefault=?;";
// Replaces a row with the same key instead of failing on it. That matters when the art shows no
// stored association although the table already has a row for it.
constexpr char kInsertAssociation[] = "insert or replace into image_assoc (srcType, source, imageType, "
                                      "imageId, imageVersion, isdefault, assocVer, "
                                      "highPrio) values ( ?, ?, ?, ?, ?, ?, ?, ? );";
constexpr char kSelectLineBitmap[] = "select * from line_bitmap where bitmapId=%2u;";
constexpr char kLineBitmapName[] = "%s line bitmap %u"; // with the service name and the id
constexpr char kServiceName[] = "Art Service";          // the name the allocation carries
constexpr uint32_t kLineBitmapColumns = 3;              // bitmapId, size, bitmap

// What the line-bitmap row hands back.
typedef struct
{
    uint32_t un32BitmapId; // the id asked for (names the allocation)
    uint8_t* pun8Bytes;    // the copy, or null
    uint32_t un32Size;     // its length
} LINE_BITMAP_READ_STRUCT;

// Copies the blob because SQLite keeps column data valid only while the row is current. The copy
// is handed back through the read structure.
BOOLEAN bLineBitmapRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    LINE_BITMAP_READ_STRUCT* psRead = static_cast<LINE_BITMAP_READ_STRUCT*>(pvUserData);
    // The sign is tested before the size is cast to unsigned, where -1 would turn into a huge
    // number. Once the size equals the blob's length, the copy below reads exactly the blob.
    if (un32Columns != kLineBitmapColumns || psColumns[1].eType != SQL_COLUMN_INTEGER ||
        psColumns[2].eType != SQL_COLUMN_BLOB || psColumns[1].n64Value <= 0 ||
        static_cast<uint64_t>(psColumns[1].n64Value) != psColumns[2].tLength)
    {
        return FALSE; // a row whose blob is not its size is refused, never cut or overrun
    }
    const uint32_t un32Size = static_cast<uint32_t>(psColumns[1].n64Value);
    char acName[64];
    (void)std::snprintf(acName, sizeof(acName), kLineBitmapName, kServiceName,
                        static_cast<unsigned>(psRead->un32BitmapId));
    psRead->pun8Bytes = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(acName, un32Size, FALSE));
    // A failed allocation leaves the pointer null, which ART_SERVICE_bReadLineBitmap treats in the
    // same way as a missing row.
    if (psRead->pun8Bytes != nullptr)
    {
        std::memcpy(psRead->pun8Bytes, psColumns[2].uValue.pvBlob, un32Size);
        psRead->un32Size = un32Size;
    }
    return FALSE; // one row
}

} // namespace

// Yields all three statements or none: if one cannot be prepared, the others are finalized and
// their pointers are null again.
BOOLEAN ART_SERVICE_bPrepareStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements)
{
    if (hSql == nullptr || psStatements == nullptr)
    {
        return FALSE;
    }
    psStatements->psSelectAttributes = SQL_hPrepareStatement(hSql, kSelectAttributes);
    psStatements->psUpdateAssociation = SQL_hPrepareStatement(hSql, kUpdateAssociation);
    psStatements->psInsertAssociation = SQL_hPrepareStatement(hSql, kInsertAssociation);
    if (psStatements->psSelectAttributes == nullptr || psStatements->psUpdateAssociation == nullptr ||
        psStatements->psInsertAssociation == nullptr)
    {
        ART_SERVICE_vFinalizeStatements(hSql, psStatements);
        return FALSE;
    }
    return TRUE;
}

void ART_SERVICE_vFinalizeStatements(SQL_OBJECT hSql, ART_CHANNEL_STATEMENTS_STRUCT* psStatements)
{
    if (psStatements == nullptr)
    {
        return;
    }
    // Walks the addresses of the pointers, not copies, so that setting them to null reaches the
    // structure and a second call finds nothing to finalize.
    for (sqlite3_stmt** ppsStatement : {&psStatements->psSelectAttributes, &psStatements->psUpdateAssociation,
                                        &psStatements->psInsertAssociation})
    {
        if (*ppsStatement != nullptr)
        {
            SQL_vFinalizeStatement(hSql, *ppsStatement);
            *ppsStatement = nullptr;
        }
    }
}

// On success the bytes belong to the caller, who frees them with OSAL_vMemoryFree. On failure the
// outputs are left as they were.
BOOLEAN ART_SERVICE_bReadLineBitmap(SQL_OBJECT hSql, uint32_t un32BitmapId, uint8_t** ppun8Bytes,
                                    uint32_t* pun32Size)
{
    if (hSql == nullptr || ppun8Bytes == nullptr || pun32Size == nullptr)
    {
        return FALSE;
    }
    char acSql[kSqlTextSize];
    (void)std::snprintf(acSql, sizeof(acSql), kSelectLineBitmap, static_cast<unsigned>(un32BitmapId));
    LINE_BITMAP_READ_STRUCT sRead{un32BitmapId, nullptr, 0};
    if (SQL_bQuery(hSql, acSql, bLineBitmapRow, &sRead) != TRUE || sRead.pun8Bytes == nullptr)
    {
        // The row may have been copied before the query itself failed, so the copy is freed here.
        if (sRead.pun8Bytes != nullptr)
        {
            OSAL_vMemoryFree(sRead.pun8Bytes);
        }
        return FALSE;
    }
    *ppun8Bytes = sRead.pun8Bytes;
    *pun32Size = sRead.un32Size;
    return TRUE;
}

// =============================================================================================
// Association list and line-bitmap cache
// =============================================================================================

namespace
{

constexpr char kChannelListName[] = "Art Service:ChannelAssociations";    // the association list
constexpr char kUpdateListNameForSources[] = "Art Service:UpdateSources"; // the sources of an update
constexpr char kLineBitmapsName[] = "Art Service: Linebitmaps";           // the line-bitmap cache
constexpr char kAssocNameFormat[] = "Art ServiceAssoc(S:%u C:%u)";        // source, source type
constexpr char kBitmapEntryFormat[] = "Art Servicebitmap entry %u";       // bitmap id
constexpr uint32_t kListOptions = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED;
// These four bounds repeat the channel rows of kRanges and have to be changed together with them.
constexpr uint16_t kLowFirst = 1;     // first channel of the low range
constexpr uint16_t kLowLast = 255;    // last channel of the low range
constexpr uint16_t kHighFirst = 256;  // first channel of the high range
constexpr uint16_t kHighLast = 383;   // last channel of the high range
// The natural join merges imageId and imageType, which both tables have. The versions have
// different names, imageVersion and imageVer, so they are not compared and both appear in the row.
// Giving them one name would change the join as well as this count.
constexpr uint32_t kLoadColumns = 14; // image_assoc's eight, then image_attrib's six after its id and type
constexpr uint8_t kBackgroundBitmap = 0x2; // background option: a line bitmap applies

// The source type comes before the number, so channel 5 and category 5 are different entries of
// the same list.
int16_t n16CompareAssoc(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const ART_ASSOC_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const ART_ASSOC_ENTRY_STRUCT*>(pvB);
    if (psA->un8SourceType != psB->un8SourceType)
    {
        return psA->un8SourceType < psB->un8SourceType ? -1 : 1;
    }
    return psA->un16Source < psB->un16Source ? -1 : (psA->un16Source > psB->un16Source ? 1 : 0);
}

int16_t n16CompareBitmaps(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const ART_LINE_BITMAP_STRUCT*>(pvA);
    const auto* psB = static_cast<const ART_LINE_BITMAP_STRUCT*>(pvB);
    return psA->un32BitmapId < psB->un32BitmapId ? -1 : (psA->un32BitmapId > psB->un32BitmapId ? 1 : 0);
}

// The entry owns its art object. It must be out of the list already, or be on its way out through
// OSAL_eLinkedListRemoveAll, as its memory goes too.
void vFreeAssoc(void* pvData)
{
    auto* psEntry = static_cast<ART_ASSOC_ENTRY_STRUCT*>(pvData);
    ARTOBJ_vDestroy(psEntry->hArt);
    OSAL_vLinkedListMemoryFree(psEntry);
}

// Frees the bytes along with the entry. Art attributes point straight at these bytes, so the art
// objects have to be gone first.
void vFreeBitmap(void* pvData)
{
    auto* psEntry = static_cast<ART_LINE_BITMAP_STRUCT*>(pvData);
    if (psEntry->pun8Bytes != nullptr)
    {
        OSAL_vMemoryFree(psEntry->pun8Bytes);
    }
    OSAL_vLinkedListMemoryFree(psEntry);
}

// Bit n of the options stands for image type n, so type 2 tests 0x4. Types above
// ARTIMG_TYPE_CATEGORY do not count as enabled, whatever the options hold.
bool bTypeEnabled(uint16_t un16Options, uint8_t un8ImageType)
{
    return un8ImageType <= ARTIMG_TYPE_CATEGORY && (un16Options & (1u << un8ImageType)) != 0;
}

// Returns the channel default for everything that is not a category, so callers refuse unknown
// source types beforehand. The pointer itself is not null, but the hArt in it can be.
ART_ASSOC_ENTRY_STRUCT* psDefaultOf(ART_OWNER_STRUCT* psOwner, uint8_t un8SourceType)
{
    return un8SourceType == ART_SOURCE_CATEGORY ? &psOwner->sChannel.sDefaultCategory
                                                : &psOwner->sChannel.sDefaultChannel;
}

// Only the source type and number of the key matter to n16CompareAssoc. The defaults are not in
// the list and are not found here.
ART_ASSOC_ENTRY_STRUCT* psFind(ART_OWNER_STRUCT* psOwner, uint8_t un8SourceType, uint16_t un16Source)
{
    if (psOwner->sChannel.hChannelList == nullptr)
    {
        return nullptr;
    }
    ART_ASSOC_ENTRY_STRUCT sKey{un8SourceType, un16Source, nullptr, nullptr, 0, 0};
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psOwner->sChannel.hChannelList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<ART_ASSOC_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// A new entry showing hArt (a new art object when null); null when it cannot be made.
ART_ASSOC_ENTRY_STRUCT* psAdd(ART_SERVICE_STRUCT* psS, uint8_t un8SourceType, uint16_t un16Source,
                              ART_OBJECT hArt)
{
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    // psAdd takes over hArt from the start. If no entry can be made the object is destroyed on
    // every path, so the caller must not use or destroy it after a null result.
    if (psOwner->sChannel.hChannelList == nullptr)
    {
        ARTOBJ_vDestroy(hArt);
        return nullptr;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kAssocNameFormat, static_cast<unsigned>(un16Source),
                        static_cast<unsigned>(un8SourceType));
    auto* psEntry = static_cast<ART_ASSOC_ENTRY_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(acName, sizeof(ART_ASSOC_ENTRY_STRUCT), TRUE));
    if (hArt == nullptr)
    {
        hArt = ARTOBJ_hCreate(psOwner, psS->pacArtDirectory);
    }
    // One of the two may have been made although the other was not, so both are released together.
    if (psEntry == nullptr || hArt == nullptr)
    {
        OSAL_vLinkedListMemoryFree(psEntry);
        ARTOBJ_vDestroy(hArt);
        return nullptr;
    }
    psEntry->un8SourceType = un8SourceType;
    psEntry->un16Source = un16Source;
    psEntry->hArt = hArt;
    // A new entry counts as confirmed; otherwise the end of the running table would set it back to
    // the default.
    psEntry->bConfirmed = 1;
    if (OSAL_eLinkedListAdd(psOwner->sChannel.hChannelList, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
    {
        // The art is already in the entry, so vFreeAssoc releases both; destroying hArt separately
        // would do it twice.
        vFreeAssoc(psEntry);
        return nullptr;
    }
    return psEntry;
}

// Calls the function for every entry of the list; FALSE when the list cannot be walked (an empty
// list is walked).
template <typename F> bool bEachEntry(ART_OWNER_STRUCT* psOwner, F tFunction)
{
    if (psOwner->sChannel.hChannelList == nullptr)
    {
        return false;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psOwner->sChannel.hChannelList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // The entry must still be in the list when tFunction returns, because the walk goes on
        // from it.
        tFunction(*static_cast<ART_ASSOC_ENTRY_STRUCT*>(pvData));
    }
    return true;
}

// TRUE when the entry lies in the table's source type and range.
bool bInTableRange(const ART_ASSOC_ENTRY_STRUCT& rEntry, const ART_TABLE_STATE_STRUCT& rTable)
{
    // For a category table the high-range flag is ignored. For channels it picks the half: 255 is
    // in the low range and 256 in the high one, while 0 and 384 are in neither.
    if (rTable.bCategory != 0)
    {
        return rEntry.un8SourceType == ART_SOURCE_CATEGORY;
    }
    const uint16_t un16First = rTable.bHighRange != 0 ? kHighFirst : kLowFirst;
    const uint16_t un16Last = rTable.bHighRange != 0 ? kHighLast : kLowLast;
    return rEntry.un8SourceType == ART_SOURCE_CHANNEL && rEntry.un16Source >= un16First &&
           rEntry.un16Source <= un16Last;
}

// The line bitmap of the id from the cache or channelart.db; FALSE when there is none usable.
bool bLineBitmap(ART_SERVICE_STRUCT* psS, uint32_t un32BitmapId, const uint8_t** ppun8Bytes,
                 uint32_t* pun32Size)
{
    ART_CHANNEL_SET_STRUCT& rSet = psS->psOwner->sChannel;
    // The cache is made on first use. Callers hold on to pointers into it, so entries are added
    // but not replaced until the whole channel set is disposed of.
    if (rSet.hLineBitmaps == nullptr &&
        OSAL_eLinkedListCreate(&rSet.hLineBitmaps, kLineBitmapsName, n16CompareBitmaps, kListOptions) !=
            OSAL_SUCCESS)
    {
        rSet.hLineBitmaps = nullptr;
        return false;
    }
    ART_LINE_BITMAP_STRUCT sKey{nullptr, un32BitmapId, 0, nullptr};
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(rSet.hLineBitmaps, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        // The bytes stay the property of the cache; callers get a const pointer and must not free
        // it.
        const auto* psCached = static_cast<const ART_LINE_BITMAP_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
        *ppun8Bytes = psCached->pun8Bytes;
        *pun32Size = psCached->un32Size;
        return true;
    }
    uint8_t* pun8Bytes = nullptr;
    uint32_t un32Size = 0;
    // A failed read is not remembered, so the next image that names this bitmap asks the database
    // again.
    if (ART_SERVICE_bReadLineBitmap(psS->hChannelDb, un32BitmapId, &pun8Bytes, &un32Size) != TRUE)
    {
        return false;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kBitmapEntryFormat, static_cast<unsigned>(un32BitmapId));
    auto* psEntry = static_cast<ART_LINE_BITMAP_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(acName, sizeof(ART_LINE_BITMAP_STRUCT), TRUE));
    // Images point at the cached bytes, so bytes that cannot be cached are not used either.
    if (psEntry == nullptr)
    {
        OSAL_vMemoryFree(pun8Bytes);
        return false;
    }
    psEntry->pun8Bytes = pun8Bytes;
    psEntry->un32BitmapId = un32BitmapId;
    psEntry->un32Size = un32Size;
    if (OSAL_eLinkedListAdd(rSet.hLineBitmaps, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
    {
        // The entry already holds the bytes, so this frees both at once.
        vFreeBitmap(psEntry);
        return false;
    }
    *ppun8Bytes = pun8Bytes;
    *pun32Size = un32Size;
    return true;
}

// Fills the record's line bitmap when its options ask for one; a bitmap that cannot be had is
// dropped from the options.
void vAttachLineBitmap(ART_SERVICE_STRUCT* psS, ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    // Cleared before anything else, so that a record without a usable bitmap does not carry a
    // pointer from the caller's copy.
    psAttributes->pun8LineBitmap = nullptr;
    psAttributes->un32LineBitmapBytes = 0;
    if ((psAttributes->un8BackgroundOptions & kBackgroundBitmap) == 0)
    {
        return;
    }
    const uint8_t* pun8Bytes = nullptr;
    uint32_t un32Size = 0;
    if (bLineBitmap(psS, psAttributes->un32LineBitmapIndex, &pun8Bytes, &un32Size))
    {
        psAttributes->pun8LineBitmap = pun8Bytes;
        psAttributes->un32LineBitmapBytes = un32Size;
    }
    else
    {
        // Takes only this bit away: options 0x3 become 0x1. The other background options still
        // apply, and later code does not look for a bitmap that is not there.
        psAttributes->un8BackgroundOptions =
            static_cast<uint8_t>(psAttributes->un8BackgroundOptions & ~kBackgroundBitmap);
    }
}

uint32_t un32Cell(const SQL_COLUMN_STRUCT& rCell)
{
    return rCell.eType == SQL_COLUMN_INTEGER ? static_cast<uint32_t>(rCell.n64Value) : 0;
}

// The image_attrib columns from imageVer on (six of them) into the record.
void vAttributesFromRow(const SQL_COLUMN_STRUCT* psColumns, ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    // The columns are read by position from the image version on, so the callers pass a shifted
    // pointer: 2 columns on for a row of image_attrib, 8 on for a row of the joined load.
    psAttributes->un16ImageVersion = static_cast<uint16_t>(un32Cell(psColumns[0]));
    psAttributes->un8CodeType = static_cast<uint8_t>(un32Cell(psColumns[1]));
    psAttributes->un8BackgroundOptions = static_cast<uint8_t>(un32Cell(psColumns[2]));
    psAttributes->un32LineBitmapIndex = un32Cell(psColumns[3]);
    psAttributes->un32BackgroundColor = un32Cell(psColumns[4]);
    psAttributes->bSecondaryPresent = static_cast<uint8_t>(un32Cell(psColumns[5]));
}

// What the image_attrib look-up hands back.
typedef struct
{
    ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes; // filled from the row
    bool bFound;                               // a row came
} ATTRIBUTE_READ_STRUCT;

BOOLEAN bAttributeRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser)
{
    auto* psRead = static_cast<ATTRIBUTE_READ_STRUCT*>(pvUser);
    // The id, the type and six attributes make eight columns. A row of another width leaves bFound
    // false, so it counts as no stored attributes.
    if (un32Columns == 8)
    {
        psRead->psAttributes->un16ImageId = static_cast<uint16_t>(un32Cell(psColumns[0]));
        psRead->psAttributes->un8ImageType = static_cast<uint8_t>(un32Cell(psColumns[1]));
        vAttributesFromRow(psColumns + 2, psRead->psAttributes);
        psRead->bFound = true;
    }
    return FALSE;
}

// The stored attributes of the image; FALSE when it has none (or the look-up failed).
bool bStoredAttributes(ART_SERVICE_STRUCT* psS, uint16_t un16ImageId, uint8_t un8ImageType,
                       ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    if (psS->sStatements.psSelectAttributes == nullptr)
    {
        return false;
    }
    *psAttributes = ART_IMAGE_ATTRIBUTES_STRUCT{};
    // asParams belongs to the service and is shared by the prepared statements, so it is filled
    // right before each run and holds nothing of use afterwards.
    psS->asParams[0] = SQL_PARAM_STRUCT{SQL_PARAM_INT, {}, 0};
    psS->asParams[0].uValue.n32Value = un16ImageId;
    psS->asParams[1] = SQL_PARAM_STRUCT{SQL_PARAM_INT, {}, 0};
    psS->asParams[1].uValue.n32Value = un8ImageType;
    ATTRIBUTE_READ_STRUCT sRead{psAttributes, false};
    // Both parts are needed: a query that finds no row still succeeds, and bFound tells that the
    // record was filled.
    return SQL_bExecutePreparedStatement(psS->hChannelDb, psS->sStatements.psSelectAttributes, bAttributeRow,
                                         &sRead, 2, psS->asParams) == TRUE &&
           sRead.bFound;
}

// Opens the transaction the next write runs in, unless one is open.
bool bBeginWrite(ART_SERVICE_STRUCT* psS)
{
    // The transaction stays open over the following writes until vEndWrite, so the rows of a whole
    // association table are written in one. The flag is set only after a successful start, so a
    // failed one is tried again by the next write.
    if (psS->bChannelTransaction == 0)
    {
        if (SQL_bStartTransaction(psS->hChannelDb) != TRUE)
        {
            return false;
        }
        psS->bChannelTransaction = 1;
    }
    return true;
}

void vEndWrite(ART_SERVICE_STRUCT* psS)
{
    if (psS->bChannelTransaction != 0)
    {
        (void)SQL_bEndTransaction(psS->hChannelDb);
        // Cleared whatever the end returned, so that the next write starts a transaction of its
        // own.
        psS->bChannelTransaction = 0;
    }
}

// Fills the parameters in the order given, which must be the order of the question marks in the
// statement. The number of values is not checked, so a list must fit asParams.
void vParams(ART_SERVICE_STRUCT* psS, std::initializer_list<uint32_t> aValues)
{
    uint32_t i = 0;
    for (uint32_t un32Value : aValues)
    {
        psS->asParams[i] = SQL_PARAM_STRUCT{SQL_PARAM_INT, {}, 0};
        psS->asParams[i].uValue.n32Value = static_cast<int32_t>(un32Value);
        ++i;
    }
}

// Writes the association's row with the image id and version: the update of an existing row or
// the insert of a new one. TRUE when written.
bool bWriteRow(ART_SERVICE_STRUCT* psS, const ART_ASSOCIATION_STRUCT* psA, bool bExists, uint16_t un16ImageId,
               uint16_t un16ImageVersion, uint8_t bHighPriority)
{
    if (!bBeginWrite(psS))
    {
        return false;
    }
    // A default association is stored under one fixed source, whatever source the message carried,
    // so there is one place to update for its type.
    const uint32_t un32Source = psA->bDefault != 0 ? ART_DEFAULT_SOURCE : psA->un16Source;
    sqlite3_stmt* psStatement = nullptr;
    if (bExists)
    {
        // New values first, then the key, as kUpdateAssociation lists them. The insert below names
        // the same eight values with the key fields mostly in front.
        vParams(psS, {un16ImageId, un16ImageVersion, psA->un8AssocVersion, bHighPriority, psA->un8SourceType,
                      un32Source, psA->un8ImageType, psA->bDefault});
        psStatement = psS->sStatements.psUpdateAssociation;
    }
    else
    {
        vParams(psS, {psA->un8SourceType, un32Source, psA->un8ImageType, un16ImageId, un16ImageVersion,
                      psA->bDefault, psA->un8AssocVersion, bHighPriority});
        psStatement = psS->sStatements.psInsertAssociation;
    }
    return SQL_bExecutePreparedStatement(psS->hChannelDb, psStatement, nullptr, nullptr, ART_PARAM_COUNT,
                                         psS->asParams) == TRUE;
}

// The default's normal image of the type; FALSE when the default shows none.
bool bDefaultImage(ART_SERVICE_STRUCT* psS, uint8_t un8SourceType, uint8_t un8ImageType,
                   ART_IMAGE_ATTRIBUTES_STRUCT* psImage)
{
    *psImage = ART_IMAGE_ATTRIBUTES_STRUCT{};
    // The type in the otherwise empty record tells ARTOBJ_bImageAttributes which image of the
    // default is wanted; the id and version come back in it.
    psImage->un8ImageType = un8ImageType;
    return ARTOBJ_bImageAttributes(psDefaultOf(psS->psOwner, un8SourceType)->hArt, ARTOBJ_SELECT_NORMAL,
                                   psImage, nullptr) == TRUE;
}

// An association whose image cannot be shown yet: a low-priority one falls back to the default's
// image and stores that. TRUE when anything shown changed.
bool bFallBack(ART_SERVICE_STRUCT* psS, ART_ASSOC_ENTRY_STRUCT* psEntry, const ART_ASSOCIATION_STRUCT* psA)
{
    // Set before any return: with an image still missing, ART_SERVICE_bEndAssociationTable does
    // not mark the table as received.
    psS->sTable.bWaiting = 1;
    // A high-priority association leaves what is shown as it is. Without an entry there is nothing
    // to change, and the look-up makes one from the default when it is needed.
    if (psEntry == nullptr || psA->bHighPriority != 0)
    {
        return false;
    }
    ART_OBJECT hDefault = psDefaultOf(psS->psOwner, psA->un8SourceType)->hArt;
    bool bChanged = false;
    // Skipped for the default entry itself, which cannot take an image from itself, and when
    // ARTOBJ_bShowsOther finds the default's image in place already.
    if (psEntry->hArt != hDefault &&
        ARTOBJ_bShowsOther(psEntry->hArt, hDefault, psA->bAlternate, psA->un8ImageType, nullptr) != TRUE)
    {
        (void)ARTOBJ_bTakeImage(psEntry->hArt, hDefault, psA->bAlternate, psA->un8ImageType);
        bChanged = true;
    }
    ART_IMAGE_ATTRIBUTES_STRUCT sDefault;
    // Only normal images have rows; an alternate lives in the art object alone. The row takes the
    // default's image id and version with low priority, so the next load shows what is shown now.
    if (psA->bAlternate == 0 && bDefaultImage(psS, psA->un8SourceType, psA->un8ImageType, &sDefault))
    {
        (void)bWriteRow(psS, psA, true, sDefault.un16ImageId, sDefault.un16ImageVersion, 0);
    }
    return bChanged;
}

// Shows the image of the attributes in the entry's art (made when missing); FALSE when it cannot.
bool bShow(ART_SERVICE_STRUCT* psS, ART_ASSOC_ENTRY_STRUCT** ppsEntry, const ART_ASSOCIATION_STRUCT* psA,
           const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes, uint8_t* pbChanged)
{
    *pbChanged = 0;
    // Remembered because a new entry that ends up without an image has to be removed again, while
    // an older one is kept with what it shows.
    const bool bNew = *ppsEntry == nullptr;
    if (bNew)
    {
        *ppsEntry = psAdd(psS, psA->un8SourceType, psA->un16Source, nullptr);
        if (*ppsEntry == nullptr)
        {
            return false;
        }
    }
    ART_ASSOC_ENTRY_STRUCT* psEntry = *ppsEntry;
    if (psEntry->hArt == nullptr)
    {
        return false;
    }
    // While defaults are reloaded, the first row for an entry clears its old images. The change
    // mark set here keeps the next row of the same entry, for another image type, from clearing
    // what the first has just set.
    if (psS->bDefaultsReloaded != 0 && psEntry->bChanged == 0)
    {
        (void)ARTOBJ_bClearImages(psEntry->hArt, 0);
        psEntry->bChanged = 1;
    }
    if (ARTOBJ_bSetImage(psEntry->hArt, psA, psAttributes, pbChanged) != TRUE)
    {
        // An entry made for an image that cannot be shown would hide the default: it goes again.
        if (bNew)
        {
            (void)OSAL_eLinkedListRemove(psEntry->hEntry);
            vFreeAssoc(psEntry);
            *ppsEntry = nullptr;
        }
        return false;
    }
    if (*pbChanged != 0)
    {
        psEntry->bChanged = 1;
    }
    return true;
}

} // namespace

// Keeps an existing list with its entries, so it can be called before every use.
BOOLEAN ART_SERVICE_bMakeChannelList(ART_OWNER_STRUCT* psOwner)
{
    if (psOwner->sChannel.hChannelList != nullptr)
    {
        return TRUE;
    }
    if (OSAL_eLinkedListCreate(&psOwner->sChannel.hChannelList, kChannelListName, n16CompareAssoc,
                               kListOptions) != OSAL_SUCCESS)
    {
        psOwner->sChannel.hChannelList = nullptr;
        return FALSE;
    }
    return TRUE;
}

void ART_SERVICE_vDisposeChannelSet(ART_CHANNEL_SET_STRUCT* psSet)
{
    // The entries' art may share images with the defaults and point at cached bitmaps: they go first.
    if (psSet->hChannelList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psSet->hChannelList, vFreeAssoc);
        (void)OSAL_eLinkedListDelete(psSet->hChannelList);
    }
    // The default art can point at cached line bitmaps as well, so it is destroyed before the
    // cache below.
    ARTOBJ_vDestroy(psSet->sDefaultChannel.hArt);
    ARTOBJ_vDestroy(psSet->sDefaultCategory.hArt);
    if (psSet->hLineBitmaps != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psSet->hLineBitmaps, vFreeBitmap);
        (void)OSAL_eLinkedListDelete(psSet->hLineBitmaps);
    }
    *psSet = ART_CHANNEL_SET_STRUCT{};
}

// Keeps the present art objects alive instead of freeing them, so handles given out by the
// look-ups still refer to existing objects. Only one set is kept aside: the one moved before it is
// disposed of first.
void ART_SERVICE_vMoveChannelSetAside(ART_OWNER_STRUCT* psOwner)
{
    ART_SERVICE_vDisposeChannelSet(&psOwner->sMovedChannel);
    psOwner->sMovedChannel = psOwner->sChannel;
    // The copy above shares the handles, so the original is blanked to leave one owner. Without
    // this both sets would destroy the same objects.
    psOwner->sChannel = ART_CHANNEL_SET_STRUCT{};
}

// The two defaults are outside the list and have to be cleared by name. The caller holds the owner
// lock.
void ART_SERVICE_vClearChannelChanges(ART_OWNER_STRUCT* psOwner)
{
    psOwner->sChannel.sDefaultChannel.bChanged = 0;
    psOwner->sChannel.sDefaultCategory.bChanged = 0;
    (void)bEachEntry(psOwner, [](ART_ASSOC_ENTRY_STRUCT& rEntry) { rEntry.bChanged = 0; });
}

namespace
{

// The order puts the rows of one source next to each other, so bLoadRow can mostly reuse psCurrent
// instead of searching the list for each image type.
constexpr char kLoadFormat[] =
    "select * from image_assoc natural join image_attrib where image_assoc.imageType in "
    "(%1u, %1u) order by image_assoc.srcType, image_assoc.source desc;";

// The state of one load.
typedef struct
{
    ART_SERVICE_STRUCT* psService; // the service
    bool bBadRow;                  // a row of the wrong shape ended the load
} LOAD_STRUCT;

void vLoadInto(ART_SERVICE_STRUCT* psS, ART_ASSOC_ENTRY_STRUCT* psEntry, const ART_ASSOCIATION_STRUCT* psA,
               const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes)
{
    uint8_t bChanged = 0;
    // A copy, because bShow may set the pointer to a new entry or back to null. psCurrent moves on
    // only when the image was shown.
    ART_ASSOC_ENTRY_STRUCT* psTarget = psEntry;
    if (!bShow(psS, &psTarget, psA, psAttributes, &bChanged))
    {
        // An image file gone from the directory costs that one association, not the service.
        ++psS->psOwner->un32SkippedRows;
        return;
    }
    psS->psCurrent = psTarget;
}

// Turns one row of the join into an association and its image attributes and shows them. Returning
// TRUE goes on with the next row, also after a row that was skipped; FALSE ends the load.
BOOLEAN bLoadRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser)
{
    auto* psLoad = static_cast<LOAD_STRUCT*>(pvUser);
    ART_SERVICE_STRUCT* psS = psLoad->psService;
    if (un32Columns != kLoadColumns)
    {
        psLoad->bBadRow = true;
        return FALSE;
    }
    ART_ASSOCIATION_STRUCT sA{};
    sA.un8SourceType = static_cast<uint8_t>(un32Cell(psColumns[0]));
    sA.un16Source = static_cast<uint16_t>(un32Cell(psColumns[1]));
    sA.un8ImageType = static_cast<uint8_t>(un32Cell(psColumns[2]));
    sA.un16ImageId = static_cast<uint16_t>(un32Cell(psColumns[3]));
    sA.un16ImageVersion = static_cast<uint16_t>(un32Cell(psColumns[4]));
    sA.bDefault = un32Cell(psColumns[5]) != 0 ? 1 : 0;
    sA.un8AssocVersion = static_cast<uint8_t>(un32Cell(psColumns[6]));
    sA.bHighPriority = un32Cell(psColumns[7]) != 0 ? 1 : 0;
    // What is stored counts as confirmed until a changed table begins.
    sA.bConfirmed = 1;
    ART_IMAGE_ATTRIBUTES_STRUCT sAttributes{};
    sAttributes.un16ImageId = sA.un16ImageId;
    sAttributes.un8ImageType = sA.un8ImageType;
    vAttributesFromRow(psColumns + 8, &sAttributes);
    if (psS->bSecondaryAccepted == 0)
    {
        sAttributes.bSecondaryPresent = 0;
    }
    if (sA.un8SourceType > ART_SOURCE_CATEGORY)
    {
        return TRUE;
    }
    vAttachLineBitmap(psS, &sAttributes);
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    ART_ASSOC_ENTRY_STRUCT* psEntry = nullptr;
    if (sA.bDefault != 0)
    {
        psEntry = psDefaultOf(psOwner, sA.un8SourceType);
        if (psEntry->hArt == nullptr)
        {
            return TRUE; // no default art of this kind is kept
        }
    }
    else
    {
        ART_ASSOC_ENTRY_STRUCT* psCurrent = psS->psCurrent;
        // The hEntry test leaves out the two default entries: they are not in the list, and after
        // a default row psCurrent may point at one whose type and number happen to match.
        const bool bCurrent = psCurrent != nullptr && psCurrent->un8SourceType == sA.un8SourceType &&
                              psCurrent->un16Source == sA.un16Source && psCurrent->hEntry != nullptr;
        // Loading again after an empty table finds the entries that are already there.
        psEntry = bCurrent ? psCurrent : psFind(psOwner, sA.un8SourceType, sA.un16Source);
    }
    vLoadInto(psS, psEntry, &sA, &sAttributes);
    // The table keeps one row for the default channel image, and it serves as the normal and the
    // alternate image. The second call differs only in the alternate flag.
    if (sA.bDefault != 0 && sA.un8SourceType == ART_SOURCE_CHANNEL)
    {
        sA.bAlternate = 1;
        vLoadInto(psS, psEntry, &sA, &sAttributes);
    }
    return TRUE;
}

} // namespace

BOOLEAN ART_SERVICE_bLoadAssociations(ART_SERVICE_STRUCT* psS)
{
    if ((psS->un16Options & (ART_OPTION_PRIMARY | ART_OPTION_CATEGORY)) == 0 || psS->hChannelDb == nullptr)
    {
        return FALSE;
    }
    // The statement has two places for image types. If only one type is enabled it fills both, so
    // a service with categories alone asks for (category, category).
    const unsigned uFirst =
        (psS->un16Options & ART_OPTION_PRIMARY) != 0 ? ARTIMG_TYPE_PRIMARY : ARTIMG_TYPE_CATEGORY;
    const unsigned uSecond =
        (psS->un16Options & ART_OPTION_CATEGORY) != 0 ? ARTIMG_TYPE_CATEGORY : ARTIMG_TYPE_PRIMARY;
    (void)std::snprintf(psS->acSql, sizeof(psS->acSql), kLoadFormat, uFirst, uSecond);
    LOAD_STRUCT sLoad{psS, false};
    // Cleared before the load, as it may still point at an entry from an earlier table, and after
    // it, so that no later association picks up the last loaded row by chance.
    psS->psCurrent = nullptr;
    const BOOLEAN bQuery = SQL_bQuery(psS->hChannelDb, psS->acSql, bLoadRow, &sLoad);
    psS->psCurrent = nullptr;
    // A database without stored associations (a fresh one) loads as empty.
    return bQuery == TRUE && !sLoad.bBadRow ? TRUE : FALSE;
}

uint32_t ART_SERVICE_un32SkippedAssociations(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return 0;
    }
    ArtOwnerLock sLock(psS->psOwner);
    // The counter belongs to the owner and also counts album rows skipped by the album load. A
    // lock that cannot be taken gives 0 as well.
    return sLock.held() ? psS->psOwner->un32SkippedRows : 0;
}

// =============================================================================================
// Slots 11 to 15
// =============================================================================================

uint32_t ART_SERVICE_eBeginAssociationTable(ART_SERVICE_OBJECT hService, uint8_t un8ImageType,
                                            uint8_t bChanged, uint8_t bCategory, uint8_t bHighRange)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return ART_TABLE_FAILED;
    }
    // Only a category table is refused here. For channel tables the image type of each association
    // is checked in ART_SERVICE_bUpdateAssociation.
    if (bCategory != 0 && !bTypeEnabled(psS->un16Options, un8ImageType))
    {
        return ART_TABLE_SKIP;
    }
    // Starts with bWaiting at 0, which bFallBack sets when an image is missing. The last applied
    // association and the current entry are reset too, so that the first association is not taken
    // for a twin from the table before.
    psS->sTable = ART_TABLE_STATE_STRUCT{bChanged, bCategory, bHighRange, 0};
    psS->sLastApplied = ART_LAST_APPLIED_STRUCT{};
    psS->psCurrent = nullptr;
    psS->bLastTableCategory = bCategory != 0 ? 1 : 0;
    if (bChanged != 0)
    {
        ArtOwnerLock sLock(psS->psOwner);
        // Takes back the confirmation of the entire list, not only of this table's range. The
        // associations confirm their entries again, and the end of the table looks only at entries
        // in its own range.
        if (!sLock.held() ||
            !bEachEntry(psS->psOwner, [](ART_ASSOC_ENTRY_STRUCT& rEntry) { rEntry.bConfirmed = 0; }))
        {
            return ART_TABLE_FAILED;
        }
    }
    return ART_TABLE_GO_ON;
}

BOOLEAN ART_SERVICE_bEndAssociationTable(ART_SERVICE_OBJECT hService)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    BOOLEAN bOk = TRUE;
    // A table that still waits for an image is not marked as received.
    if (psS->sTable.bWaiting == 0)
    {
        CHANART_vSetTableReceived(psS->hChanArt);
    }
    if (psS->sTable.bChanged != 0)
    {
        ArtOwnerLock sLock(psS->psOwner);
        ART_OWNER_STRUCT* psOwner = psS->psOwner;
        const ART_TABLE_STATE_STRUCT sTable = psS->sTable;
        bool bArtChanged = false;
        const bool bWalked =
            sLock.held() &&
            bEachEntry(psOwner,
                       [&](ART_ASSOC_ENTRY_STRUCT& rEntry)
                       {
                           // Entries that an association named are confirmed again, and entries
                           // outside the range belong to another table; both stay as they are.
                           if (rEntry.bConfirmed != 0 || !bInTableRange(rEntry, sTable))
                           {
                               return;
                           }
                           // The table no longer lists it: the default shows again.
                           if (ARTOBJ_bCopyImages(rEntry.hArt,
                                                  psDefaultOf(psOwner, rEntry.un8SourceType)->hArt) == TRUE)
                           {
                               rEntry.bChanged = 1;
                               bArtChanged = true;
                           }
                       });
        if (bArtChanged)
        {
            psS->bArtChanged = 1;
        }
        bOk = bWalked ? TRUE : FALSE;
    }
    // Ends the transaction that the associations of this table opened, also when the walk failed.
    // Without a write there is none and nothing happens.
    vEndWrite(psS);
    return bOk;
}

// Applies one association. *pbContinue tells the caller whether the twin should still be handed
// over, while the result is FALSE only for bad arguments or a missing lock or list. An association
// that was merely skipped returns TRUE.
BOOLEAN ART_SERVICE_bUpdateAssociation(ART_SERVICE_OBJECT hService, const ART_ASSOCIATION_STRUCT* psA,
                                       uint8_t* pbContinue)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr || pbContinue == nullptr || psA == nullptr)
    {
        // An error is reported only for a handle that is set but yields no service; an unset
        // handle fails quietly.
        if (psS == nullptr && DATA_bIsHandleSet(hService) == TRUE)
        {
            (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        }
        return FALSE;
    }
    *pbContinue = 1;
    if (!bTypeEnabled(psS->un16Options, psA->un8ImageType) || psA->un8SourceType > ART_SOURCE_CATEGORY)
    {
        *pbContinue = 0;
        return TRUE;
    }
    ArtOwnerLock sLock(psS->psOwner);
    if (!sLock.held() || psS->psOwner->sChannel.hChannelList == nullptr)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return FALSE;
    }
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    // The twin of what was just applied.
    const ART_LAST_APPLIED_STRUCT& rLast = psS->sLastApplied;
    // An association for the same source type, source and image type as the one just applied is
    // skipped once. The mark is then used up, so a third one is looked at again. Removals are not
    // skipped.
    if (rLast.bValid != 0 && rLast.un8SourceType == psA->un8SourceType &&
        rLast.un16Source == psA->un16Source && rLast.un8ImageType == psA->un8ImageType && psA->bRemove == 0)
    {
        psS->sLastApplied.bValid = 0;
        return TRUE;
    }
    ART_ASSOC_ENTRY_STRUCT* psEntry = nullptr;
    ART_ASSOC_ENTRY_STRUCT* psCurrent = psS->psCurrent;
    // Associations of one source tend to follow each other, so the last entry is tried before the
    // list is searched. Defaults do not use this path, as they are not told apart by their source
    // number.
    if (psCurrent != nullptr && psCurrent->un8SourceType == psA->un8SourceType &&
        psCurrent->un16Source == psA->un16Source && psA->bDefault == 0)
    {
        psEntry = psCurrent;
    }
    else if (psA->bDefault != 0)
    {
        psEntry = psDefaultOf(psOwner, psA->un8SourceType);
        // A default without an art object is treated as no entry, since there is nothing to show
        // the image in.
        if (psEntry->hArt == nullptr)
        {
            psEntry = nullptr;
        }
    }
    else
    {
        psEntry = psFind(psOwner, psA->un8SourceType, psA->un16Source);
    }
    if (psEntry != nullptr)
    {
        // Done before the image is looked at: the table names this source, so its end must not set
        // the entry back to the default even if the image is not here yet.
        psEntry->bConfirmed = 1;
    }
    psS->psCurrent = psEntry;
    ART_OBJECT hDefault = psDefaultOf(psOwner, psA->un8SourceType)->hArt;
    bool bApplied = false; // steps that record the association as the last applied
    bool bHandled = false; // steps after which the twin is not handed over
    bool bChanged = false;
    if (psA->bRemove != 0)
    {
        bHandled = true;
        bApplied = true;
        uint8_t bHas = 0;
        // Removes only what an entry of its own shows, and only if the image of this type is
        // present and not already the default's. The default itself is not removed by this path.
        if (psA->bDefault == 0 && psEntry != nullptr &&
            ARTOBJ_bShowsOther(psEntry->hArt, hDefault, psA->bAlternate, psA->un8ImageType, &bHas) != TRUE &&
            bHas != 0)
        {
            (void)ARTOBJ_bTakeImage(psEntry->hArt, hDefault, psA->bAlternate, psA->un8ImageType);
            psEntry->bChanged = 1;
            bChanged = true;
            // Alternate images have no row, so only the removal of a normal one touches the
            // database.
            if (psA->bAlternate == 0 && bBeginWrite(psS))
            {
                (void)std::snprintf(
                    psS->acSql, sizeof(psS->acSql),
                    "delete from image_assoc where srcType=%1u and source=%4u and imageType=%2u and "
                    "isdefault=0;",
                    static_cast<unsigned>(psA->un8SourceType), static_cast<unsigned>(psA->un16Source),
                    static_cast<unsigned>(psA->un8ImageType));
                (void)SQL_bExecuteCommand(psS->hChannelDb, psS->acSql);
            }
        }
    }
    else
    {
        bool bRowExists = false;
        bool bGoOn = true;
        ART_ASSOCIATION_STRUCT sStored = *psA;
        // The stored association exists only for an image the art already shows. When it is found,
        // the row is taken to exist as well and bWriteRow uses the update instead of the insert.
        if (psEntry != nullptr && ARTOBJ_bStoredAssociation(psEntry->hArt, psA->bAlternate == 0 ? 1 : 0,
                                                            psA->un8ImageType, &sStored) == TRUE)
        {
            uint8_t bUnconfirmed = 0;
            if (CHANART_bCompareAssociations(&sStored, psA, &bUnconfirmed) == TRUE)
            {
                // The same association came again with the same priority, so only the confirmation
                // is brought up to date; neither the row nor the image changes.
                if (sStored.bConfirmed == 0 && psA->bAlternate == 0 &&
                    psA->bHighPriority == sStored.bHighPriority)
                {
                    ARTOBJ_vConfirm(psEntry->hArt, 1, psA->un8ImageType);
                }
                bGoOn = false;
                bHandled = true;
            }
            bRowExists = true;
        }
        if (bGoOn)
        {
            ART_IMAGE_ATTRIBUTES_STRUCT sAttributes;
            uint8_t bSameMajor = 0;
            // The result of the version comparison is dropped on purpose by the comma operator.
            // Only bSameMajor counts, so a stored image that differs in its minor version may
            // still be shown.
            bool bShown = bStoredAttributes(psS, psA->un16ImageId, psA->un8ImageType, &sAttributes) &&
                          (CHANART_bCompareImageVersions(sAttributes.un16ImageVersion, psA->un16ImageVersion,
                                                         &bSameMajor),
                           bSameMajor != 0);
            // The row is written before the image is shown. If the write fails, the association is
            // handled like one whose image is missing. Alternates skip this step, as they have no
            // row.
            if (bShown && psA->bAlternate == 0)
            {
                bShown = bWriteRow(psS, psA, bRowExists, psA->un16ImageId, psA->un16ImageVersion,
                                   psA->bHighPriority);
            }
            if (bShown)
            {
                if (psS->bSecondaryAccepted == 0)
                {
                    sAttributes.bSecondaryPresent = 0;
                }
                vAttachLineBitmap(psS, &sAttributes);
                uint8_t bImageChanged = 0;
                bShown = bShow(psS, &psEntry, psA, &sAttributes, &bImageChanged);
                bChanged = bImageChanged != 0;
                // bShow may have made the entry, or removed and freed a new one. Copying the
                // pointer back keeps psCurrent from pointing at freed memory.
                psS->psCurrent = psEntry;
            }
            if (bShown)
            {
                bHandled = true;
                bApplied = true;
            }
            else
            {
                // Neither bHandled nor bApplied is set here, so the twin is still handed over and
                // is not mistaken for a repeat.
                bChanged = bFallBack(psS, psEntry, psA);
            }
        }
    }
    if (bApplied)
    {
        psS->sLastApplied =
            ART_LAST_APPLIED_STRUCT{1, psA->un8SourceType, psA->un16Source, psA->un8ImageType};
    }
    // Only a high-priority association that was dealt with stops the twin; after one of low
    // priority the caller goes on.
    if (bHandled && psA->bHighPriority != 0)
    {
        *pbContinue = 0;
    }
    if (bChanged)
    {
        psS->bArtChanged = 1;
    }
    return TRUE;
}

// Settles a range for which the broadcast has no table. Alternate images are cleared from the
// entries, while for normal ones the stored defaults are copied, loaded and shown.
BOOLEAN ART_SERVICE_bCompleteAssociationTable(ART_SERVICE_OBJECT hService, uint8_t bAlternate,
                                              uint8_t bHighRange, uint8_t bCategory)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return FALSE;
    }
    ArtOwnerLock sLock(psS->psOwner);
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    if (!sLock.held() || psOwner->sChannel.hChannelList == nullptr)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return FALSE;
    }
    const ART_TABLE_STATE_STRUCT sTable{0, bCategory, bHighRange, 0};
    bool bArtChanged = false;
    if (bAlternate != 0)
    {
        (void)bEachEntry(
            psOwner,
            [&](ART_ASSOC_ENTRY_STRUCT& rEntry)
            {
                // These stay 0 unless the art has an alternate image of that type, so entries
                // without one are not marked as changed.
                uint8_t bPrimary = 0;
                uint8_t bCategoryImage = 0;
                (void)ARTOBJ_bShowsOther(rEntry.hArt, nullptr, 1, ARTIMG_TYPE_PRIMARY, &bPrimary);
                (void)ARTOBJ_bShowsOther(rEntry.hArt, nullptr, 1, ARTIMG_TYPE_CATEGORY, &bCategoryImage);
                if (bInTableRange(rEntry, sTable) && (bPrimary != 0 || bCategoryImage != 0) &&
                    ARTOBJ_bClearImages(rEntry.hArt, 1) == TRUE)
                {
                    rEntry.bChanged = 1;
                    bArtChanged = true;
                }
            });
    }
    else
    {
        const uint32_t eRange = bCategory != 0 ? ART_RANGE_CATEGORIES
                                               : (bHighRange != 0 ? ART_RANGE_OVERLAY : ART_RANGE_CHANNELS);
        // The flag is set to 0 in a transaction of its own. If filling the defaults then fails,
        // ART_SERVICE_bFillUnavailableDefaults still finds the range unfilled and does it again.
        BOOLEAN bOk = bBeginWrite(psS) ? ART_SERVICE_bSetAvailability(psS->hChannelDb, eRange, 0) : FALSE;
        // Has to come before ART_SERVICE_bFillDefaults, which starts a transaction itself; this
        // also closes one left open by earlier associations.
        vEndWrite(psS);
        // Makes bShow clear an entry's old images before it sets the loaded ones, so images
        // without a default row do not stay behind. It is reset below before any return.
        psS->bDefaultsReloaded = 1;
        if (bOk == TRUE && ART_SERVICE_bFillDefaults(psS->hChannelDb, eRange) != TRUE)
        {
            (void)DATA_bReportError(hService, ART_ERROR_SQL);
            bOk = FALSE;
        }
        if (bOk == TRUE)
        {
            bOk = ART_SERVICE_bLoadAssociations(psS);
        }
        psS->bDefaultsReloaded = 0;
        (void)bEachEntry(
            psOwner,
            [&](ART_ASSOC_ENTRY_STRUCT& rEntry)
            {
                if (!bInTableRange(rEntry, sTable))
                {
                    return;
                }
                // An entry without a change mark got no row from the load, so it takes a copy of
                // the default's images.
                if (rEntry.bChanged == 0 &&
                    ARTOBJ_bCopyImages(rEntry.hArt, psDefaultOf(psOwner, rEntry.un8SourceType)->hArt) == TRUE)
                {
                    rEntry.bChanged = 1;
                }
                bArtChanged = bArtChanged || rEntry.bChanged != 0;
            });
        // Checked only after the walk, so the entries are brought in line with the defaults even
        // when the database could not be.
        if (bOk != TRUE)
        {
            return FALSE;
        }
    }
    if (bArtChanged)
    {
        psS->bArtChanged = 1;
    }
    return TRUE;
}

namespace
{

// Image id 12 of type 3 with a code type of 0 gives I00012T03.png behind the directory.
constexpr char kImageNameFormat[] = "%sI%05uT%02u%s"; // directory, image id, image type, extension
constexpr size_t kImagePathMax = 256;                 // longest image path
constexpr char kUpdateAttributes[] =
    "update image_attrib set imageVer=%5u, codeType=%1u, backgroundOptions=%2u, lineBitmapIndex=%2u, "
    "backgroundColor=%8u, secondaryPresent=%1u where imageId=%5u and imageType=%1u;";
constexpr char kInsertAttributes[] =
    "insert into image_attrib (imageId, imageType, imageVer, codeType,  backgroundOptions, lineBitmapIndex, "
    "backgroundColor, secondaryPresent) values ( %5u, %1u, %5u, %1u, %2u, %2u, %8u, %1u );";

// The image_attrib row of the record.
bool bWriteAttributes(ART_SERVICE_STRUCT* psS, const ART_IMAGE_ATTRIBUTES_STRUCT* psR, bool bExists)
{
    // The two statements take the same eight numbers in a different order: the update has the key
    // at the end, the insert at the front. The widths in the formats are minimums, so larger
    // numbers are not cut.
    if (bExists)
    {
        (void)std::snprintf(
            psS->acSql, sizeof(psS->acSql), kUpdateAttributes, unsigned{psR->un16ImageVersion},
            unsigned{psR->un8CodeType}, unsigned{psR->un8BackgroundOptions},
            static_cast<unsigned>(psR->un32LineBitmapIndex), static_cast<unsigned>(psR->un32BackgroundColor),
            unsigned{psR->bSecondaryPresent}, unsigned{psR->un16ImageId}, unsigned{psR->un8ImageType});
    }
    else
    {
        (void)std::snprintf(
            psS->acSql, sizeof(psS->acSql), kInsertAttributes, unsigned{psR->un16ImageId},
            unsigned{psR->un8ImageType}, unsigned{psR->un16ImageVersion}, unsigned{psR->un8CodeType},
            unsigned{psR->un8BackgroundOptions}, static_cast<unsigned>(psR->un32LineBitmapIndex),
            static_cast<unsigned>(psR->un32BackgroundColor), unsigned{psR->bSecondaryPresent});
    }
    // Opens the transaction when none is open but does not close it; ART_SERVICE_bUpdateImage does
    // that with vEndWrite at its end.
    return bBeginWrite(psS) && SQL_bExecuteCommand(psS->hChannelDb, psS->acSql) == TRUE;
}

// What a new version of a shown image does to one entry.
typedef struct
{
    ART_SERVICE_STRUCT* psService;            // the service
    const ART_IMAGE_ATTRIBUTES_STRUCT* psNew; // the new attributes
    bool bTablesAgain;                        // an entry fell back: the tables are to be applied again
} REFRESH_WALK_STRUCT;

// Marks which descriptors of an art object show the image (normal, alternate).
void vNoteDescriptor(ART_OBJECT, ART_IMAGE_DESCRIPTOR_STRUCT*, uint8_t bAlternate, void* pvArgument)
{
    // The argument is an array of two: element 0 stands for the normal image and element 1 for the
    // alternate.
    static_cast<bool*>(pvArgument)[bAlternate != 0 ? 1 : 0] = true;
}

void vRefreshEntry(ART_ASSOC_ENTRY_STRUCT& rEntry, REFRESH_WALK_STRUCT& rWalk, bool bDefault)
{
    const ART_IMAGE_ATTRIBUTES_STRUCT* psNew = rWalk.psNew;
    // Entries that do not show this image are left alone. The null test is for the defaults, which
    // can be without an art object.
    if (rEntry.hArt == nullptr ||
        ARTOBJ_bHasImage(rEntry.hArt, psNew->un16ImageId, psNew->un8ImageType) != TRUE)
    {
        return;
    }
    ART_IMAGE_ATTRIBUTES_STRUCT sShown{};
    sShown.un16ImageId = psNew->un16ImageId;
    sShown.un8ImageType = psNew->un8ImageType;
    // Stays 0 if the shown attributes cannot be read, so such an entry is treated as showing
    // another major version.
    uint8_t bSameMajor = 0;
    if (ARTOBJ_bImageAttributes(rEntry.hArt, ARTOBJ_SELECT_BY_ID, &sShown, nullptr) == TRUE)
    {
        (void)CHANART_bCompareImageVersions(sShown.un16ImageVersion, psNew->un16ImageVersion, &bSameMajor);
    }
    // The same major version is refreshed in place. A default with another major version keeps its
    // image, because it has no further default to fall back to.
    if (bSameMajor != 0 || bDefault)
    {
        if (bSameMajor != 0 && ARTOBJ_bRefreshImage(rEntry.hArt, psNew) == TRUE)
        {
            rEntry.bChanged = 1;
            rWalk.psService->bArtChanged = 1;
        }
        return;
    }
    // Another major version is another image: the entry shows the default until a table names it.
    bool abShows[2] = {false, false};
    (void)ARTOBJ_bForEachImage(rEntry.hArt, psNew, vNoteDescriptor, abShows);
    ART_SERVICE_STRUCT* psS = rWalk.psService;
    for (uint8_t bAlternate : {uint8_t{0}, uint8_t{1}})
    {
        if (!abShows[bAlternate])
        {
            continue;
        }
        // The priority stays 0 in this made-up association. bFallBack leaves high-priority ones
        // alone, so with the flag set the entry would go on showing the old image.
        ART_ASSOCIATION_STRUCT sA{};
        sA.bAlternate = bAlternate;
        sA.un8SourceType = rEntry.un8SourceType;
        sA.un16Source = rEntry.un16Source;
        sA.un8ImageType = psNew->un8ImageType;
        (void)bFallBack(psS, &rEntry, &sA);
    }
    rEntry.bChanged = 1;
    psS->bArtChanged = 1;
    // Makes the caller clear the received marks, so that the tables are applied again and can name
    // the new version.
    rWalk.bTablesAgain = true;
}

} // namespace

// Stores one image file and, once its set is complete, the attributes row, and then refreshes the
// art that shows the image. A primary that announces a secondary only leaves its file and the
// cached record; the row follows with the secondary.
BOOLEAN ART_SERVICE_bUpdateImage(ART_SERVICE_OBJECT hService, const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes,
                                 uint32_t un32DataLength, OSAL_BUFFER_OBJECT hPayload)
{
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr || psAttributes == nullptr || psS->hChannelDb == nullptr)
    {
        return FALSE;
    }
    const uint8_t un8Type = psAttributes->un8ImageType;
    // An image of a type that is not enabled is passed over as a success, as there is nothing to
    // retry.
    if (un8Type <= ARTIMG_TYPE_CATEGORY && !bTypeEnabled(psS->un16Options, un8Type))
    {
        return TRUE;
    }
    ART_IMAGE_ATTRIBUTES_STRUCT sRecord = *psAttributes;
    if (psS->bSecondaryAccepted == 0)
    {
        sRecord.bSecondaryPresent = 0;
    }
    if (un8Type == ARTIMG_TYPE_SECONDARY)
    {
        // A secondary that nobody waits for, such as one whose primary was found unchanged, is
        // dropped without an error.
        if (psS->bSecondaryWanted == 0)
        {
            return TRUE;
        }
    }
    else
    {
        // Kept in the service because the row may be written only by a later call for the
        // secondary, whose own record describes the wrong image for it.
        psS->sCachedImage = sRecord;
        psS->bCachedRowExists = 0;
        ART_IMAGE_ATTRIBUTES_STRUCT sStored;
        if (bStoredAttributes(psS, sRecord.un16ImageId, un8Type, &sStored))
        {
            if (CHANART_bCompareImageVersions(sStored.un16ImageVersion, sRecord.un16ImageVersion, nullptr) ==
                TRUE)
            {
                psS->bSecondaryWanted = 0; // the secondary of an unchanged primary is unchanged too
                return TRUE;
            }
            psS->bCachedRowExists = 1;
        }
    }
    // Code types other than 0 and 1 have no extension, which makes the path length -1 and ends in
    // the error below before a file is written.
    const char* pacExtension =
        sRecord.un8CodeType == 0 ? ".png" : (sRecord.un8CodeType == 1 ? ".jpg" : nullptr);
    char acPath[kImagePathMax + 1];
    const int iLength = pacExtension == nullptr
                            ? -1
                            : std::snprintf(acPath, sizeof(acPath), kImageNameFormat, psS->pacArtDirectory,
                                            unsigned{sRecord.un16ImageId}, unsigned{un8Type}, pacExtension);
    // snprintf returns the length the whole path would need, so a value above 256 means that the
    // name was cut and would point at another file.
    if (iLength < 0 || static_cast<size_t>(iLength) > kImagePathMax ||
        ART_SERVICE_bWriteBufferFile(acPath, hPayload, un32DataLength) != TRUE)
    {
        (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
        return FALSE;
    }
    BOOLEAN bOk = TRUE;
    // No secondary is to follow, so the set is complete. The row is built from the cached record
    // and not from sRecord, which in the call for a secondary is that of the secondary.
    if (sRecord.bSecondaryPresent == 0)
    {
        const ART_IMAGE_ATTRIBUTES_STRUCT sPrimary = psS->sCachedImage;
        if (!bWriteAttributes(psS, &sPrimary, psS->bCachedRowExists != 0))
        {
            (void)DATA_bReportError(hService, ART_ERROR_SQL);
            bOk = FALSE;
        }
        else if (psS->bCachedRowExists != 0)
        {
            ArtOwnerLock sLock(psS->psOwner);
            ART_OWNER_STRUCT* psOwner = psS->psOwner;
            REFRESH_WALK_STRUCT sWalk{psS, &sPrimary, false};
            // Only an image that already had a row can be on show, so a new one skips this walk
            // and waits for an association to name it.
            const bool bWalked = sLock.held() && psOwner->sChannel.hChannelList != nullptr &&
                                 bEachEntry(psOwner, [&](ART_ASSOC_ENTRY_STRUCT& rEntry)
                                            { vRefreshEntry(rEntry, sWalk, false); });
            if (bWalked)
            {
                // The defaults are not part of the list and follow separately. The last argument
                // keeps vRefreshEntry from trying to give them a fallback.
                vRefreshEntry(psOwner->sChannel.sDefaultChannel, sWalk, true);
                vRefreshEntry(psOwner->sChannel.sDefaultCategory, sWalk, true);
                if (sWalk.bTablesAgain)
                {
                    CHANART_vClearTablesReceived(psS->hChanArt);
                }
            }
            else
            {
                (void)DATA_bReportError(hService, ART_ERROR_GENERAL);
                bOk = FALSE;
            }
        }
    }
    // Also reached after an error, so a transaction opened for the row does not stay open.
    vEndWrite(psS);
    return bOk;
}

// =============================================================================================
// The audio services' look-ups and the update lists
// =============================================================================================

namespace
{

// The art of the entry of (source type, source), made on first use from the default.
ART_OBJECT hEntryArt(ART_SERVICE_OBJECT hService, uint8_t un8SourceType, uint16_t un16Source,
                     uint32_t* pun32UpdateCount)
{
    // Set at once, so that a look-up that returns null also returns a count of 0.
    if (pun32UpdateCount != nullptr)
    {
        *pun32UpdateCount = 0;
    }
    if (DATA_bIsHandleSet(hService) != TRUE)
    {
        return nullptr;
    }
    ART_SERVICE_STRUCT* psS = ART_SERVICE_psService(hService);
    if (psS == nullptr)
    {
        return nullptr;
    }
    ArtOwnerLock sLock(psS->psOwner);
    if (!sLock.held())
    {
        return nullptr;
    }
    ART_OWNER_STRUCT* psOwner = psS->psOwner;
    ART_ASSOC_ENTRY_STRUCT* psEntry = psFind(psOwner, un8SourceType, un16Source);
    if (psEntry == nullptr)
    {
        // The first look-up of a source without an association makes an entry with a copy of the
        // default. The source then has an art object of its own, which later associations change
        // in place without touching the default.
        ART_OBJECT hDefault = psDefaultOf(psOwner, un8SourceType)->hArt;
        if (hDefault == nullptr || psOwner->sChannel.hChannelList == nullptr)
        {
            return nullptr;
        }
        // A copy of nothing is nothing: while the default shows no image there is no entry.
        ART_OBJECT hCopy = ARTOBJ_hCopy(psOwner, hDefault);
        if (hCopy == nullptr)
        {
            return nullptr;
        }
        // psAdd has taken over the copy, also when it fails, so nothing is destroyed here.
        psEntry = psAdd(psS, un8SourceType, un16Source, hCopy);
        if (psEntry == nullptr)
        {
            return nullptr;
        }
    }
    if (pun32UpdateCount != nullptr)
    {
        *pun32UpdateCount = ARTOBJ_un32UpdateCount(psEntry->hArt);
    }
    // The entry stays the owner, so the caller must not destroy the object.
    return psEntry->hArt;
}

} // namespace

ART_OBJECT ART_SERVICE_hGetChannelArt(ART_SERVICE_OBJECT hService, uint16_t un16ServiceId,
                                      uint32_t* pun32UpdateCount)
{
    return hEntryArt(hService, ART_SOURCE_CHANNEL, un16ServiceId, pun32UpdateCount);
}

ART_OBJECT ART_SERVICE_hGetCategoryArt(ART_SERVICE_OBJECT hService, uint16_t un16CategoryId)
{
    return hEntryArt(hService, ART_SOURCE_CATEGORY, un16CategoryId, nullptr);
}

// Collects the changed sources under the lock and reports them after releasing it. The marks are
// cleared only when both reports worked, so after a failure of one the other is repeated as well.
BOOLEAN ART_SERVICE_bTellChannelChanges(ART_SERVICE_STRUCT* psS)
{
    uint16_t* apun16Sources[2] = {nullptr, nullptr}; // channels, categories
    uint32_t aun32Count[2] = {0, 0};
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (!sLock.held() || psS->psOwner->sChannel.hChannelList == nullptr)
        {
            return FALSE;
        }
        uint32_t un32Items = 0;
        (void)OSAL_eLinkedListItems(psS->psOwner->sChannel.hChannelList, &un32Items);
        for (uint16_t*& rpun16Sources : apun16Sources)
        {
            // Either list could hold all entries, so both get room for the whole association list.
            // The extra element avoids a request for zero bytes when the list is empty.
            rpun16Sources = static_cast<uint16_t*>(
                OSAL_pvMemoryAllocate(kUpdateListNameForSources, (un32Items + 1) * sizeof(uint16_t), FALSE));
        }
        // If just one allocation worked it is given back, since the walk below needs both.
        if (apun16Sources[0] == nullptr || apun16Sources[1] == nullptr)
        {
            for (uint16_t* pun16Sources : apun16Sources)
            {
                if (pun16Sources != nullptr)
                {
                    OSAL_vMemoryFree(pun16Sources);
                }
            }
            return FALSE;
        }
        (void)bEachEntry(psS->psOwner,
                         [&](ART_ASSOC_ENTRY_STRUCT& rEntry)
                         {
                             const size_t tKind = rEntry.un8SourceType == ART_SOURCE_CATEGORY ? 1 : 0;
                             if (rEntry.bChanged != 0 && aun32Count[tKind] < un32Items)
                             {
                                 apun16Sources[tKind][aun32Count[tKind]++] = rEntry.un16Source;
                             }
                         });
    }
    // Channels and categories are told apart, so that no decoder takes a category id for a
    // service id.
    BOOLEAN bOk = TRUE;
    if (aun32Count[0] != 0 &&
        ART_SERVICE_bTellChanged(psS, ART_SERVICE_CHANGED_CHANNELS, apun16Sources[0], aun32Count[0]) != TRUE)
    {
        bOk = FALSE;
    }
    // Sent even if the report for the channels failed, so that one kind does not hold up the
    // other.
    if (aun32Count[1] != 0 && ART_SERVICE_bTellChanged(psS, ART_SERVICE_CHANGED_CATEGORIES, apun16Sources[1],
                                                       aun32Count[1]) != TRUE)
    {
        bOk = FALSE;
    }
    for (uint16_t* pun16Sources : apun16Sources)
    {
        // Freed right after the reports, so whoever receives them must be finished with the arrays
        // when ART_SERVICE_bTellChanged returns.
        OSAL_vMemoryFree(pun16Sources);
    }
    if (bOk == TRUE)
    {
        ArtOwnerLock sLock(psS->psOwner);
        if (sLock.held())
        {
            // Also clears the marks of the two defaults, which are not in the list and so were not
            // named in the reports.
            ART_SERVICE_vClearChannelChanges(psS->psOwner);
        }
    }
    return bOk;
}
