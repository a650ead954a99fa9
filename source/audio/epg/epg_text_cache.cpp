// The text cache of a programme guide schedule (see epg_text_cache.h).
#include "audio/epg/epg_text_cache.h"

#include <climits>

#include <zlib.h>

#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

constexpr const char* kacCacheName = "EPG:TextCache";
constexpr const char* kacTextName = "EPG:TextCache:DecompressedTextBuf";
constexpr const char* kacIndexName = "EPG:TextCache:CacheIndexArray";
constexpr const char* kacCompressedName = "EPG:TextCache:CompressedTextBuf";
constexpr int kiWindowBits = 15; // zlib format, 32 KiB window

// The handle is tested first, as the slot count is read from it. The limit is the count this cache
// was created with, which may be below EPG_TEXT_SLOTS.
BOOLEAN bSlotOk(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot)
{
    return (KRAO_bValid(hCache) && un32Slot < hCache->un8SlotCount) ? TRUE : FALSE;
}

// Frees a slot's text and index; lowers the loaded count for a slot that held text.
void vUnloadSlot(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot)
{
    EPG_TEXT_SLOT_STRUCT* psSlot = &hCache->asSlot[un32Slot];
    // Noted before the slot is cleared, because the loaded count must drop only for a slot that
    // was counted. The test for more than 0 keeps the unsigned count from wrapping to 255.
    const bool bHadText = psSlot->pacText != nullptr;
    OSAL_vMemoryFree(psSlot->pacText);
    OSAL_vMemoryFree(psSlot->psIndex);
    *psSlot = {};
    if (bHadText && hCache->un8Loaded > 0)
    {
        --hCache->un8Loaded;
    }
}

// Builds the index of a slot's n + 1 text bytes (the last one a NUL). FALSE: no string or no
// memory (nothing kept).
BOOLEAN bIndex(EPG_TEXT_SLOT_STRUCT* psSlot, size_t tBytes)
{
    // The first pass counts the strings so that the index can be allocated in one piece, and the
    // second fills it. The 9 bytes "Hi", NUL, NUL, "News", NUL give three entries of offset and
    // length: 0 and 2, 3 and 0, 4 and 4. Text past EPG_TEXT_STRINGS_MAX strings is not indexed.
    uint32_t un32Strings = 0;
    for (size_t tI = 0; tI < tBytes && un32Strings < EPG_TEXT_STRINGS_MAX; ++tI)
    {
        if (psSlot->pacText[tI] == '\0')
        {
            ++un32Strings;
        }
    }
    if (un32Strings == 0)
    {
        return FALSE;
    }
    psSlot->psIndex = static_cast<EPG_TEXT_INDEX_STRUCT*>(
        OSAL_pvMemoryAllocate(kacIndexName, sizeof(EPG_TEXT_INDEX_STRUCT) * un32Strings, 1));
    if (psSlot->psIndex == nullptr)
    {
        return FALSE;
    }
    uint32_t un32String = 0;
    size_t tStart = 0;
    for (size_t tI = 0; tI < tBytes && un32String < un32Strings; ++tI)
    {
        if (psSlot->pacText[tI] == '\0')
        {
            psSlot->psIndex[un32String].un32Offset = static_cast<uint32_t>(tStart);
            psSlot->psIndex[un32String].un32Length = static_cast<uint32_t>(tI - tStart);
            ++un32String;
            // The next string starts after the NUL, so two NULs in a row yield an empty string and
            // the numbering of later texts is kept.
            tStart = tI + 1;
        }
    }
    psSlot->un16Strings = static_cast<uint16_t>(un32Strings);
    return TRUE;
}

// Bytes from the file's position to its end; -1 when it cannot be told.
int64_t n64BytesLeft(OSAL_FILE_OBJECT hFile)
{
    // Measures by seeking to the end and back, since the caller goes on reading at the old
    // position. At position 100 in a file of 350 bytes the result is 250. If the position cannot
    // be restored the result is -1, which stops the caller from reading at the wrong place.
    const int32_t n32Position = OSAL_n32Ftell(hFile);
    if (n32Position < 0 || OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_END) != 0)
    {
        return -1;
    }
    const int32_t n32End = OSAL_n32Ftell(hFile);
    if (OSAL_iFseek(hFile, n32Position, OSAL_FILE_SEEK_SET) != 0 || n32End < n32Position)
    {
        return -1;
    }
    return static_cast<int64_t>(n32End) - n32Position;
}

} // namespace

EPG_TEXT_CACHE_OBJECT EPG_TEXT_hCreateCache(KRA_OBJECT hOwner, uint8_t un8SlotCount, uint8_t un8MaxLoaded)
{
    // Keeps 1 <= un8MaxLoaded <= un8SlotCount <= EPG_TEXT_SLOTS, so that a valid slot number stays
    // inside asSlot and at least one text can be loaded.
    if (un8SlotCount == 0 || un8MaxLoaded == 0 || un8SlotCount < un8MaxLoaded ||
        un8SlotCount > EPG_TEXT_SLOTS)
    {
        return nullptr;
    }
    auto hCache = static_cast<EPG_TEXT_CACHE_OBJECT>(
        KRAO_hCreate(kacCacheName, sizeof(EPG_TEXT_CACHE_STRUCT), KRAO_bValid(hOwner) ? hOwner : nullptr, 0));
    if (hCache == nullptr)
    {
        return nullptr;
    }
    hCache->un8MaxLoaded = un8MaxLoaded;
    hCache->un8Loaded = 0;
    hCache->un8SlotCount = un8SlotCount;
    return hCache;
}

void EPG_TEXT_vDestroyCache(EPG_TEXT_CACHE_OBJECT hCache)
{
    if (!KRAO_bValid(hCache))
    {
        return;
    }
    // The texts and indexes are separate allocations, so they are freed while the cache object
    // still holds their pointers.
    EPG_TEXT_vUnloadAll(hCache);
    KRAO_vDestroy(hCache);
}

void EPG_TEXT_vUnloadAll(EPG_TEXT_CACHE_OBJECT hCache)
{
    if (hCache == nullptr)
    {
        return;
    }
    for (uint32_t un32Slot = 0; un32Slot < hCache->un8SlotCount; ++un32Slot)
    {
        vUnloadSlot(hCache, un32Slot);
    }
}

void EPG_TEXT_vUnload(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot)
{
    if (bSlotOk(hCache, un32Slot))
    {
        vUnloadSlot(hCache, un32Slot);
    }
}

BOOLEAN EPG_TEXT_bLoaded(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot)
{
    return (bSlotOk(hCache, un32Slot) && hCache->asSlot[un32Slot].pacText != nullptr) ? TRUE : FALSE;
}

BOOLEAN EPG_TEXT_bGet(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, uint32_t un32Text,
                      STRING_OBJECT hString)
{
    if (!EPG_TEXT_bLoaded(hCache, un32Slot))
    {
        return FALSE;
    }
    const EPG_TEXT_SLOT_STRUCT* psSlot = &hCache->asSlot[un32Slot];
    if (psSlot->psIndex == nullptr || un32Text >= psSlot->un16Strings)
    {
        return FALSE;
    }
    // The offset is enough, because each indexed string ends with its own NUL inside the slot's
    // buffer.
    const char* pacText = psSlot->pacText + psSlot->psIndex[un32Text].un32Offset;
    // An equal text leaves the STRING as it is: it holds string n all the same.
    return (STRING_bModifyCStr(hString, pacText) == TRUE || STRING_n16CompareCStr(pacText, 0, hString) == 0 ||
            (pacText[0] == '\0' && KRAO_bValid(hString) && STRING_tSize(hString) == 0))
               ? TRUE
               : FALSE;
}

// On entry *ptLength is the room in the destination, on return the number of bytes written, also
// when inflating failed part way. It is left alone when the arguments are refused or zlib cannot
// be set up. Z_OK means that the stream was read to its end.
int EPG_TEXT_eInflate(uint8_t* pun8Destination, size_t* ptLength, const uint8_t* pun8Source,
                      size_t tSourceLength)
{
    if (pun8Destination == nullptr || ptLength == nullptr || pun8Source == nullptr ||
        tSourceLength > UINT_MAX || *ptLength > UINT_MAX)
    {
        return Z_STREAM_ERROR;
    }
    z_stream sStream = {};
    sStream.next_in = const_cast<Bytef*>(pun8Source);
    sStream.avail_in = static_cast<uInt>(tSourceLength);
    sStream.next_out = pun8Destination;
    sStream.avail_out = static_cast<uInt>(*ptLength);
    int iResult = inflateInit2(&sStream, kiWindowBits);
    if (iResult != Z_OK)
    {
        return iResult;
    }
    // Z_BLOCK lets inflate return Z_OK at block boundaries, so it is called again until the stream
    // ends or fails. With no input or no room left it can make no progress and returns
    // Z_BUF_ERROR, which ends the loop.
    do
    {
        iResult = inflate(&sStream, Z_BLOCK);
    } while (iResult == Z_OK);
    *ptLength = sStream.total_out;
    if (iResult == Z_STREAM_END)
    {
        return inflateEnd(&sStream);
    }
    (void)inflateEnd(&sStream);
    // Splits the two meanings of Z_BUF_ERROR. With all input used up the stream was cut short,
    // which is a data error; with input left over the destination was full, and the code is passed
    // on for the caller to judge.
    if (iResult == Z_NEED_DICT || (iResult == Z_BUF_ERROR && sStream.avail_in == 0))
    {
        return Z_DATA_ERROR;
    }
    return iResult;
}

BOOLEAN EPG_TEXT_bDecompress(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, const uint8_t* pun8Compressed,
                             uint32_t un32Compressed, uint32_t un32Uncompressed)
{
    if (!bSlotOk(hCache, un32Slot) || pun8Compressed == nullptr || un32Compressed == 0 ||
        un32Uncompressed > EPG_TEXT_UNCOMPRESSED_MAX)
    {
        return FALSE;
    }
    EPG_TEXT_SLOT_STRUCT* psSlot = &hCache->asSlot[un32Slot];
    // An occupied slot is emptied and the call fails, so a caller must unload first, as
    // EPG_TEXT_bLoadFile does. The limit un8MaxLoaded is not applied here either.
    if (psSlot->pacText != nullptr)
    {
        vUnloadSlot(hCache, un32Slot);
        return FALSE;
    }
    if (psSlot->psIndex != nullptr)
    {
        return FALSE;
    }
    // One byte more than the stated size, for the closing NUL that bIndex relies on.
    psSlot->pacText = static_cast<char*>(OSAL_pvMemoryAllocate(kacTextName, size_t{un32Uncompressed} + 1, 0));
    if (psSlot->pacText == nullptr)
    {
        return FALSE;
    }
    size_t tLength = un32Uncompressed;
    const int iResult = EPG_TEXT_eInflate(reinterpret_cast<uint8_t*>(psSlot->pacText), &tLength,
                                          pun8Compressed, un32Compressed);
    // The stated size is an upper limit. A shorter text is accepted, and one that fills the buffer
    // with compressed input left over is kept, cut to un32Uncompressed bytes.
    if ((iResult == Z_OK || iResult == Z_BUF_ERROR) && tLength <= un32Uncompressed)
    {
        psSlot->pacText[tLength] = '\0';
        if (bIndex(psSlot, tLength + 1))
        {
            ++hCache->un8Loaded;
            return TRUE;
        }
    }
    // Freed by hand and not with vUnloadSlot: this text has not been counted yet, and that
    // function would lower un8Loaded for it.
    OSAL_vMemoryFree(psSlot->pacText);
    OSAL_vMemoryFree(psSlot->psIndex);
    *psSlot = {};
    return FALSE;
}

BOOLEAN EPG_TEXT_bLoadFromBuffer(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile,
                                 uint32_t un32Compressed, uint32_t un32Uncompressed)
{
    if (!bSlotOk(hCache, un32Slot) || hFile == nullptr || un32Compressed == 0 ||
        un32Uncompressed > EPG_TEXT_UNCOMPRESSED_MAX)
    {
        return FALSE;
    }
    const int64_t n64Left = n64BytesLeft(hFile);
    // The size is compared with what the file still holds before memory is requested, so a wrong
    // size cannot cause a needless large allocation or a short read.
    if (n64Left < 0 || un32Compressed > n64Left)
    {
        return FALSE;
    }
    auto* pun8Compressed = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kacCompressedName, un32Compressed, 0));
    if (pun8Compressed == nullptr)
    {
        return FALSE;
    }
    BOOLEAN bLoaded = FALSE;
    if (OSAL_tFread(pun8Compressed, 1, un32Compressed, hFile) == un32Compressed)
    {
        bLoaded = EPG_TEXT_bDecompress(hCache, un32Slot, pun8Compressed, un32Compressed, un32Uncompressed);
    }
    OSAL_vMemoryFree(pun8Compressed);
    return bLoaded;
}

BOOLEAN EPG_TEXT_bLoadFile(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile,
                           uint32_t un32Compressed, uint32_t un32Uncompressed)
{
    if (!bSlotOk(hCache, un32Slot))
    {
        return FALSE;
    }
    // The slot's own text goes first, which lowers the count, so reloading a slot does not push
    // out another one when the cache is full.
    if (hCache->asSlot[un32Slot].pacText != nullptr)
    {
        vUnloadSlot(hCache, un32Slot);
    }
    if (hCache->un8Loaded >= hCache->un8MaxLoaded)
    {
        // Makes room by dropping the loaded slot with the highest number. With slots 0, 1 and 2
        // loaded and a limit of 3, loading slot 5 drops slot 2. The dropped text stays gone even
        // if the load then fails.
        for (uint32_t un32Other = hCache->un8SlotCount; un32Other-- > 0;)
        {
            if (hCache->asSlot[un32Other].pacText != nullptr)
            {
                vUnloadSlot(hCache, un32Other);
                break;
            }
        }
    }
    return EPG_TEXT_bLoadFromBuffer(hCache, un32Slot, hFile, un32Compressed, un32Uncompressed);
}

// Positional entries, which must follow the order of EPG_TEXT_INTERFACE_STRUCT.
const EPG_TEXT_INTERFACE_STRUCT EPG_TEXT = {
    EPG_TEXT_hCreateCache, EPG_TEXT_vDestroyCache, EPG_TEXT_vUnloadAll, EPG_TEXT_vUnload,
    EPG_TEXT_bLoaded,      EPG_TEXT_bGet,          EPG_TEXT_bLoadFile,  EPG_TEXT_bLoadFromBuffer,
    EPG_TEXT_bDecompress,  EPG_TEXT_eInflate,
};
