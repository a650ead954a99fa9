// The block-code decoder of the file-delivery receiver: one elimination over a field policy
// (GF(2): XOR; GF(4): XOR and byte tables for the factors 2 and 3), run once per data slice.
#include "data/rfd/rfd_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "data/rfd/rfd_sequence.h"
#include "data/rfd/rfd_storage.h"
#include "osal/osal_file.h"

namespace
{

// Recovers a fragment's source blocks by solving a linear system in which each row pairs
// coefficients with block data. eDecode checks the configuration, plans the data slices, then for
// each pass loads the rows kept by earlier runs, adds the new records and eliminates column by
// column. A solved system is written to dec_out.dat; an unsolved one is compacted into three state
// files that the next run loads again. The passes share the input files and the fixed facts in
// RUN_STRUCT, while each pass owns its matrices. The caller's decode state is replaced only after
// a run has succeeded, so a stopped or failed run leaves it as it was.
constexpr uint16_t kun16PivotFlag = 0x0001; // row information: the equation is a column's pivot

// Progress is the number of columns the equation has already passed, stored above the pivot bit.
// An entry of 11 is progress 5 with the pivot flag set.
uint32_t un32Progress(uint16_t un16Info)
{
    return static_cast<uint32_t>(un16Info) >> 1;
}

// The shift costs one bit, so progress must stay below 32768. The largest value stored is K, at
// most 1024, which gives 2049 for a pivot.
uint16_t un16Info(uint32_t un32Progress, bool bPivot)
{
    return static_cast<uint16_t>((un32Progress << 1) | (bPivot ? kun16PivotFlag : 0));
}

// GF(4) with x^2 = x + 1.
constexpr uint8_t kaaun8Mul[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}};
// Follows from the product table: 2 x 3 = 1, so 2 and 3 are each other's inverses. Zero has no
// inverse and its slot merely holds 0, so a divisor must be a nonzero entry.
constexpr uint8_t kaun8Inverse[4] = {0, 1, 3, 2};

// Each factor applied to the four symbols of every byte value.
struct BYTE_TABLES
{
    // Factors 0 and 1 have tables too, so a factor can index directly without an offset.
    uint8_t aaun8Table[4][256]; // [factor][byte]
};

// Runs at compile time. Each byte is split into four 2-bit symbols that are multiplied separately,
// with no carry between them. For factor 2 the byte 0x1B holds the symbols 0, 1, 2, 3, which
// become 0, 2, 3, 1, so the table entry is 0x2D.
constexpr BYTE_TABLES sMakeByteTables()
{
    BYTE_TABLES sTables = {};
    for (uint32_t f = 0; f < 4; ++f)
    {
        for (uint32_t b = 0; b < 256; ++b)
        {
            uint32_t un32Out = 0;
            for (uint32_t s = 0; s < 8; s += 2)
            {
                un32Out |= static_cast<uint32_t>(kaaun8Mul[f][(b >> s) & 3]) << s;
            }
            sTables.aaun8Table[f][b] = static_cast<uint8_t>(un32Out);
        }
    }
    return sTables;
}

constexpr BYTE_TABLES ksByteTables = sMakeByteTables();

// No symbol crosses a byte border, so the four bytes can be looked up independently. For the same
// reason the result is right for block data whatever the byte order of the machine that loaded the
// word.
uint32_t un32MultiplyWord(uint32_t un32Word, uint8_t un8Factor)
{
    const uint8_t* pun8Table = ksByteTables.aaun8Table[un8Factor];
    return static_cast<uint32_t>(pun8Table[un32Word & 0xFF]) |
           static_cast<uint32_t>(pun8Table[(un32Word >> 8) & 0xFF]) << 8 |
           static_cast<uint32_t>(pun8Table[(un32Word >> 16) & 0xFF]) << 16 |
           static_cast<uint32_t>(pun8Table[un32Word >> 24]) << 24;
}

// GF(2): one bit per column.
struct FIELD_GF2
{
    // Selects at compile time the branches that scale rows. Over GF(2) the one nonzero factor is
    // 1, so they are left out.
    static constexpr bool kbGf4 = false;
    // Rounds up to whole words: 33 columns need 2 words, and the largest K of 1024 needs 32.
    static uint32_t un32Words(uint32_t un32Columns) { return (un32Columns + 31) / 32; }
    static uint32_t un32WordOf(uint32_t un32Column) { return un32Column / 32; }
    // Column 0 is the top bit of word 0, the same order in which the sequence tables are read.
    // Column 33 is in word 1 at bit 30.
    static uint8_t un8Entry(const uint32_t* pun32Row, uint32_t un32Column)
    {
        return static_cast<uint8_t>((pun32Row[un32Column >> 5] >> (31 - (un32Column & 31))) & 1);
    }
    static void vClear(uint32_t* pun32Row, uint32_t un32Column)
    {
        pun32Row[un32Column >> 5] &= ~(1u << (31 - (un32Column & 31)));
    }
};

// GF(4): two bits per column.
struct FIELD_GF4
{
    static constexpr bool kbGf4 = true;
    // Two bits per column double the width: 17 columns take 34 bits and so 2 words, and 1024
    // columns take 64.
    static uint32_t un32Words(uint32_t un32Columns) { return (2 * un32Columns + 31) / 32; }
    static uint32_t un32WordOf(uint32_t un32Column) { return un32Column / 16; }
    // Column 0 is the top pair of bits. Column 17 is in word 1 and is shifted down by 30 - 2 x 1 =
    // 28.
    static uint8_t un8Entry(const uint32_t* pun32Row, uint32_t un32Column)
    {
        return static_cast<uint8_t>((pun32Row[un32Column >> 4] >> (30 - 2 * (un32Column & 15))) & 3);
    }
    static void vClear(uint32_t* pun32Row, uint32_t un32Column)
    {
        pun32Row[un32Column >> 4] &= ~(3u << (30 - 2 * (un32Column & 15)));
    }
};

// Coefficient words and check ids are stored little-endian; building them byte by byte gives the
// same value on any host and needs no alignment.
uint32_t un32GetLe32(const uint8_t* pun8In)
{
    return static_cast<uint32_t>(pun8In[0]) | static_cast<uint32_t>(pun8In[1]) << 8 |
           static_cast<uint32_t>(pun8In[2]) << 16 | static_cast<uint32_t>(pun8In[3]) << 24;
}

void vPutLe32(uint8_t* pun8Out, uint32_t un32Value)
{
    for (size_t i = 0; i < 4; ++i)
    {
        pun8Out[i] = static_cast<uint8_t>(un32Value >> (8 * i));
    }
}

// The sequences are bit strings with the most significant bit first, so their words are assembled
// big-endian to put the first bit at bit 31, where column 0 is expected.
uint32_t un32GetBe32(const uint8_t* pun8In)
{
    return static_cast<uint32_t>(pun8In[0]) << 24 | static_cast<uint32_t>(pun8In[1]) << 16 |
           static_cast<uint32_t>(pun8In[2]) << 8 | static_cast<uint32_t>(pun8In[3]);
}

// 32 bits of a sequence starting at bit un32Bit, most significant first.
uint32_t un32SequenceBits(const uint8_t* pun8Table, uint32_t un32Bit)
{
    const uint32_t un32Word = un32Bit / 32;
    const uint32_t un32Shift = un32Bit % 32;
    const uint32_t un32High = un32GetBe32(pun8Table + 4 * static_cast<size_t>(un32Word));
    // An aligned start must return here: the combination below would shift by 32, which is
    // undefined for a 32-bit value. It also avoids reading the word after the one needed.
    if (un32Shift == 0)
    {
        return un32High;
    }
    // Joins the tail of one word with the head of the next. Starting at bit 40 the word is 1 and
    // the shift 8, giving the low 24 bits of word 1 followed by the top 8 bits of word 2.
    const uint32_t un32Low = un32GetBe32(pun8Table + 4 * static_cast<size_t>(un32Word) + 4);
    return (un32High << un32Shift) | (un32Low >> (32 - un32Shift));
}

// Fills a row from a sequence: bits per column 1 or 2, columns un32Columns, starting at symbol
// un32Id; bits of columns past the last are cleared.
void vSequenceRow(uint32_t* pun32Row, const uint8_t* pun8Table, uint32_t un32Id, uint32_t un32Columns,
                  uint32_t un32BitsPerColumn)
{
    const uint32_t un32Bits = un32Columns * un32BitsPerColumn;
    const uint32_t un32Words = (un32Bits + 31) / 32;
    for (uint32_t w = 0; w < un32Words; ++w)
    {
        // A row is a window into the sequence that moves by one symbol per id. With two bits per
        // column, id 5 starts at bit 10, and each further word starts 32 bits later.
        pun32Row[w] = un32SequenceBits(pun8Table, un32Id * un32BitsPerColumn + 32 * w);
    }
    const uint32_t un32Tail = un32Bits % 32;
    if (un32Tail != 0)
    {
        // Bits past the last column would otherwise be stray coefficients in the stored row. For
        // 40 one-bit columns the tail is 8 and the mask 0xFF000000 keeps the top 8 bits of the
        // second word.
        pun32Row[un32Words - 1] &= ~0u << (32 - un32Tail);
    }
}

// ---------------------------------------------------------------------------------------------
// One pass's memory
// ---------------------------------------------------------------------------------------------

struct RFDR_XCC_MATRICES_STRUCT
{
    uint32_t un32Rows;         // equations room (R)
    uint32_t un32Columns;      // K
    uint32_t un32Words;        // coefficient words per row (W)
    uint32_t un32DataWords;    // data words per row in this pass
    uint32_t* pun32Coef;       // R x W coefficients
    uint32_t* pun32Data;       // R x data words
    uint16_t* pun16Info;       // R row information entries
    int16_t* pn16Map;          // K column map entries
    uint32_t* pun32Cache;      // GF(4): the pivot scaled by 2 and by 3 (coefficients, then data)
    // Indexed by the factor itself, so entries 2 and 3 are the ones used. The flags hold for a
    // single pivot and must be cleared when the column changes.
    uint8_t aun8CacheReady[4]; // GF(4): the cache holds the pivot scaled by this factor
    uint32_t un32Used;         // equations in use
    // Null in a pass that carries data; eAbsorb tests the pointer to decide whether to record.
    uint16_t* pun16RecordRow;  // coefficient-only run: the row of each new record (source records,
                               // then check records), kun16RecordSkipped for a skipped duplicate
    bool bDataTouched;         // a data row was read into or changed by the elimination
};

constexpr uint16_t kun16RecordSkipped = 0xFFFF; // the record added no row

// Serves both fields in spite of its name; a GF(2) pass simply has a null cache pointer. Clearing
// the structure afterwards leaves no pointer to memory already released.
void RFDR_XccReleaseMatricesGf4(RFDR_XCC_MATRICES_STRUCT* psMatrices)
{
    RFD_Free(psMatrices->pun32Coef);
    RFD_Free(psMatrices->pun32Data);
    RFD_Free(psMatrices->pun16Info);
    RFD_Free(psMatrices->pn16Map);
    RFD_Free(psMatrices->pun32Cache);
    RFD_Free(psMatrices->pun16RecordRow);
    *psMatrices = {};
}

// A pass's memory, freed with its scope.
class MATRICES_GUARD
{
  public:
    // The structure must be zeroed before the guard is built, since the destructor hands its
    // pointers to RFD_Free even if allocation was never reached or stopped halfway.
    explicit MATRICES_GUARD(RFDR_XCC_MATRICES_STRUCT* psMatrices) : m_psMatrices(psMatrices) {}
    ~MATRICES_GUARD() { RFDR_XccReleaseMatricesGf4(m_psMatrices); }
    MATRICES_GUARD(const MATRICES_GUARD&) = delete;
    MATRICES_GUARD& operator=(const MATRICES_GUARD&) = delete;

  private:
    RFDR_XCC_MATRICES_STRUCT* m_psMatrices; // released on leaving
};

// With no data words the run is coefficient-only and records where each row's data lies
// (un32Records new records).
RFD_STATUS eAllocate(RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Rows, uint32_t un32Columns,
                     uint32_t un32Words, uint32_t un32DataWords, bool bGf4, uint32_t un32Records = 0)
{
    *psM = {};
    // The sizes are stored before anything is allocated, and a failure below leaves the pointers
    // already obtained in the structure, where the caller's MATRICES_GUARD finds and releases
    // them.
    psM->un32Rows = un32Rows;
    psM->un32Columns = un32Columns;
    psM->un32Words = un32Words;
    psM->un32DataWords = un32DataWords;
    const size_t tRows = std::max<size_t>(un32Rows, 1);
    // Zeroed memory matters here: source and check rows are built in untouched rows, and the data
    // bytes behind a block that does not fill its last word must be zero.
    psM->pun32Coef = static_cast<uint32_t*>(RFD_Calloc(tRows * un32Words, sizeof(uint32_t)));
    // A coefficient-only run has no data words, yet one word is requested so that the null test
    // below can be the same for both kinds of run.
    psM->pun32Data =
        static_cast<uint32_t*>(RFD_Calloc(std::max<size_t>(tRows * un32DataWords, 1), sizeof(uint32_t)));
    psM->pun16Info = static_cast<uint16_t*>(RFD_Calloc(tRows, sizeof(uint16_t)));
    psM->pn16Map = static_cast<int16_t*>(RFD_Calloc(un32Columns, sizeof(int16_t)));
    if (bGf4)
    {
        // Room for two scaled copies of the pivot, one for factor 2 and one for factor 3, each
        // with its coefficients followed by its data.
        psM->pun32Cache = static_cast<uint32_t*>(
            RFD_Calloc(2 * (static_cast<size_t>(un32Words) + un32DataWords), sizeof(uint32_t)));
    }
    if (un32DataWords == 0)
    {
        psM->pun16RecordRow =
            static_cast<uint16_t*>(RFD_Malloc(std::max<size_t>(un32Records, 1) * sizeof(uint16_t)));
    }
    if (psM->pun32Coef == nullptr || psM->pun32Data == nullptr || psM->pun16Info == nullptr ||
        psM->pn16Map == nullptr || (bGf4 && psM->pun32Cache == nullptr) ||
        (un32DataWords == 0 && psM->pun16RecordRow == nullptr))
    {
        return RFD_STATUS_NO_MEMORY;
    }
    if (psM->pun16RecordRow != nullptr)
    {
        // eAbsorb leaves the entry alone when it skips a duplicate source block, so the marker
        // must be there beforehand. A zero would point at row 0.
        std::fill(psM->pun16RecordRow, psM->pun16RecordRow + un32Records, kun16RecordSkipped);
    }
    // Zero is a valid row number, so an empty column needs -1 instead of the cleared memory.
    std::fill(psM->pn16Map, psM->pn16Map + un32Columns, static_cast<int16_t>(-1));
    return RFD_STATUS_OK;
}

// Rows lie one after another without gaps, W words each; the product is formed in size_t.
uint32_t* pun32CoefRow(const RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Row)
{
    return psM->pun32Coef + static_cast<size_t>(un32Row) * psM->un32Words;
}

uint32_t* pun32DataRow(const RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Row)
{
    return psM->pun32Data + static_cast<size_t>(un32Row) * psM->un32DataWords;
}

// The pivot's coefficients (from un32FromWord) and data scaled by un8Factor (2 or 3), computed
// once per column. Returns the scaled coefficient row; the data follow it in the cache.
uint32_t* RFDR_XccScaleRowGf4(RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Pivot, uint8_t un8Factor,
                              uint32_t un32FromWord)
{
    // Factor 2 uses the first slot and factor 3 the second. With 4 coefficient words and 10 data
    // words, the copy for factor 3 starts at word 14 of the cache.
    const size_t tSlot = static_cast<size_t>(un8Factor - 2) * (psM->un32Words + psM->un32DataWords);
    uint32_t* pun32Coef = psM->pun32Cache + tSlot;
    uint32_t* pun32Data = pun32Coef + psM->un32Words;
    // Many equations may need the same multiple of one pivot, so it is computed on first use. This
    // relies on the pivot row staying unchanged and un32FromWord staying the same until the flags
    // are cleared.
    if (psM->aun8CacheReady[un8Factor] == 0)
    {
        const uint32_t* pun32From = pun32CoefRow(psM, un32Pivot);
        // Words before the column's word are not filled in, so the returned row may be used from
        // un32FromWord on and no earlier.
        for (uint32_t w = un32FromWord; w < psM->un32Words; ++w)
        {
            pun32Coef[w] = un32MultiplyWord(pun32From[w], un8Factor);
        }
        const uint32_t* pun32FromData = pun32DataRow(psM, un32Pivot);
        for (uint32_t w = 0; w < psM->un32DataWords; ++w)
        {
            pun32Data[w] = un32MultiplyWord(pun32FromData[w], un8Factor);
        }
        psM->aun8CacheReady[un8Factor] = 1;
    }
    return pun32Coef;
}

// Reduces equation q by pivot p in column c: q + (v / u) x p, over the coefficient words from
// the column's word on (only that word when p has passed every column) and the data slice.
template <typename FIELD>
void vReduce(RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Q, uint32_t un32P, uint32_t un32Column)
{
    uint32_t* pun32QCoef = pun32CoefRow(psM, un32Q);
    const uint8_t un8V = FIELD::un8Entry(pun32QCoef, un32Column);
    // An equation with a zero in the column needs no work. Leaving before the flag below is set
    // also keeps bDataTouched false when no rows are really combined.
    if (un8V == 0)
    {
        return;
    }
    // Set even when the pass has no data words. The coefficient-only run depends on it to learn
    // that a real pass would have had to combine block data.
    psM->bDataTouched = true;
    const uint32_t un32From = FIELD::un32WordOf(un32Column);
    // A pivot with progress K is a unit row: a source block, or a pivot already reduced in every
    // later column. Its one nonzero entry lies in the column's own word, so one word is enough.
    // Its data must still be added in full.
    const uint32_t un32To =
        un32Progress(psM->pun16Info[un32P]) == psM->un32Columns ? un32From + 1 : psM->un32Words;
    const uint32_t* pun32PCoef = pun32CoefRow(psM, un32P);
    const uint32_t* pun32PData = pun32DataRow(psM, un32P);
    if constexpr (FIELD::kbGf4)
    {
        // Scales the pivot so that the two entries cancel, addition being XOR in this field. For v
        // = 3 and u = 2 the inverse of u is 3, so the factor is 3 x 3 = 2; 2 x 2 = 3, and 3 XOR 3
        // = 0.
        const uint8_t un8Factor = kaaun8Mul[un8V][kaun8Inverse[FIELD::un8Entry(pun32PCoef, un32Column)]];
        if (un8Factor != 1)
        {
            // Both pointers move to the cached multiple, whose data follow its W coefficient
            // words, so the XOR loops below are shared by scaled and unscaled pivots.
            pun32PCoef = RFDR_XccScaleRowGf4(psM, un32P, un8Factor, un32From);
            pun32PData = pun32PCoef + psM->un32Words;
        }
    }
    for (uint32_t w = un32From; w < un32To; ++w)
    {
        pun32QCoef[w] ^= pun32PCoef[w];
    }
    uint32_t* pun32QData = pun32DataRow(psM, un32Q);
    for (uint32_t w = 0; w < psM->un32DataWords; ++w)
    {
        pun32QData[w] ^= pun32PData[w];
    }
}

// Makes the pivot's entry 1 (GF(4)); its data row then is its source block.
template <typename FIELD> void vNormalise(RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32P, uint32_t un32Column)
{
    if constexpr (FIELD::kbGf4)
    {
        uint32_t* pun32Coef = pun32CoefRow(psM, un32P);
        const uint8_t un8U = FIELD::un8Entry(pun32Coef, un32Column);
        // An entry of 1 needs no scaling, so a pivot that is already normal leaves bDataTouched
        // alone.
        if (un8U > 1)
        {
            psM->bDataTouched = true;
            // Multiplying the whole equation by 1/u keeps it true, because coefficients and data
            // are scaled alike. An entry of 2 is multiplied by 3 and becomes 1.
            const uint8_t un8Factor = kaun8Inverse[un8U];
            for (uint32_t w = 0; w < psM->un32Words; ++w)
            {
                pun32Coef[w] = un32MultiplyWord(pun32Coef[w], un8Factor);
            }
            uint32_t* pun32Data = pun32DataRow(psM, un32P);
            for (uint32_t w = 0; w < psM->un32DataWords; ++w)
            {
                pun32Data[w] = un32MultiplyWord(pun32Data[w], un8Factor);
            }
        }
    }
    (void)psM;
    (void)un32P;
    (void)un32Column;
}

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

// One run's fixed facts.
struct RUN_STRUCT
{
    const char* pacDirectory;              // the process directory
    const char* const* papacNames;         // the six names
    uint32_t un32BlkLen;                   // L
    uint32_t un32FileSize;                 // bytes of the fragment
    uint32_t un32Columns;                  // K
    uint32_t un32Words;                    // W
    uint32_t un32RowBytes;                 // ceil(L/4) x 4: a stored data row
    uint32_t un32SliceBytes;               // S
    uint32_t un32Passes;                   // N
    uint32_t un32Equations;                // R
    uint32_t un32MaxCheckId;               // largest check id
    RFDR_SOURCE_ROW_FUNCTION pfnSourceRow; // unit rows
    RFDR_CHECK_ROW_FUNCTION pfnCheckRow;   // check rows
    uint8_t* pun8ExitFlag;                 // the processor's shutdown request (may be null)
};

// Indexes the name table without a test; eDecode has refused a null name before a path is
// composed.
RFD_STATUS ePath(RFD_PATH_BUFFER& sPath, const RUN_STRUCT& sRun, RFDR_DECODE_FILE eFile)
{
    return sPath.eCompose(sRun.pacDirectory, sRun.papacNames[eFile]);
}

// A file that must be exactly tBytes long: 0; 28; 33.
RFD_STATUS eCheckSize(const char* pacPath, size_t tBytes)
{
    uint32_t un32Size = 0;
    const RFD_STATUS eStatus = RFD_GetFileSize(pacPath, &un32Size);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return un32Size == tBytes ? RFD_STATUS_OK : RFD_STATUS_SIZE_DIFFERS;
}

// A read stream closed with its scope.
class FILE_GUARD
{
  public:
    // Accepts null, so an open call can be passed in directly and its result tested through hGet.
    explicit FILE_GUARD(OSAL_FILE_OBJECT hFile) : m_hFile(hFile) {}
    ~FILE_GUARD()
    {
        if (m_hFile != nullptr)
        {
            (void)OSAL_iFclose(m_hFile);
        }
    }
    FILE_GUARD(const FILE_GUARD&) = delete;
    FILE_GUARD& operator=(const FILE_GUARD&) = delete;
    OSAL_FILE_OBJECT hGet() const { return m_hFile; }
    // Closes now: FALSE when the close failed (buffered bytes may be lost).
    bool bClose()
    {
        // An already closed guard counts as closed without error. The pointer is cleared even when
        // closing fails, so the destructor does not close the stream a second time. Code that
        // writes must call this, because the destructor drops the result.
        const bool bClosed = m_hFile == nullptr || OSAL_iFclose(m_hFile) == 0;
        m_hFile = nullptr;
        return bClosed;
    }

  private:
    OSAL_FILE_OBJECT m_hFile; // null when closed
};

// Opens a file of un32Count records of tRecord bytes (its size checked first) and allocates a buffer
// for one record; on failure the outputs hold what was got, for the caller to release.
RFD_STATUS eOpenRecords(RFD_PATH_BUFFER& sPath, const RUN_STRUCT& sRun, RFDR_DECODE_FILE eFile,
                        uint32_t un32Count, size_t tRecord, OSAL_FILE_OBJECT* phFile, uint8_t** ppun8Record)
{
    RFD_STATUS eStatus = ePath(sPath, sRun, eFile);
    if (eStatus == RFD_STATUS_OK)
    {
        // The length must equal count times record size: three source blocks of 100 bytes with
        // their 2-byte index make 306. A count in the state that disagrees with the file ends the
        // run here.
        eStatus = eCheckSize(sPath.pacGet(), un32Count * tRecord);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    *phFile = RFD_OpenStorageFile(sPath.pacGet(), "rb");
    if (*phFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    *ppun8Record = static_cast<uint8_t*>(RFD_Malloc(tRecord));
    return *ppun8Record == nullptr ? RFD_STATUS_NO_MEMORY : RFD_STATUS_OK;
}

RFD_STATUS eReadAt(OSAL_FILE_OBJECT hFile, size_t tOffset, void* pvOut, size_t tBytes)
{
    // The seek call takes a signed 32-bit offset, so a larger one is refused before the cast could
    // turn it negative.
    if (tOffset > 0x7FFFFFFF || OSAL_iFseek(hFile, static_cast<int32_t>(tOffset), OSAL_FILE_SEEK_SET) != 0)
    {
        return RFD_STATUS_SEEK_FAILED;
    }
    return tBytes == 0 || OSAL_tFread(pvOut, 1, tBytes, hFile) == tBytes ? RFD_STATUS_OK
                                                                         : RFD_STATUS_READ_FAILED;
}

RFD_STATUS eWriteAt(OSAL_FILE_OBJECT hFile, size_t tOffset, const void* pvData, size_t tBytes)
{
    if (tOffset > 0x7FFFFFFF || OSAL_iFseek(hFile, static_cast<int32_t>(tOffset), OSAL_FILE_SEEK_SET) != 0)
    {
        return RFD_STATUS_SEEK_FAILED;
    }
    return tBytes == 0 || OSAL_tFwrite(pvData, 1, tBytes, hFile) == tBytes ? RFD_STATUS_OK
                                                                           : RFD_STATUS_WRITE_SHORT;
}

// Loads the kept equations (rows 0 .. nTransformRows - 1) and checks that they form a system:
// every column map entry -1 or a distinct kept pivot, every progress at most K.
RFD_STATUS eLoadKept(const RUN_STRUCT& sRun, RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Kept,
                     uint32_t un32Offset, uint32_t un32SliceBytes)
{
    // A first run has no kept rows and need not have state files. The row count in use is still
    // zero from eAllocate, so new records start at row 0.
    if (un32Kept == 0)
    {
        return RFD_STATUS_OK;
    }
    RFD_PATH_BUFFER sPath;
    const uint32_t un32K = sRun.un32Columns;
    // Row information and column map.
    RFD_STATUS eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_EQU_INFO);
    // The file holds one 16-bit entry per kept row, then one per column. With 3 kept rows and 4
    // columns it is 14 bytes long, and the map entry of column 1 is at byte 2 x (3 + 1) = 8.
    const size_t tInfoBytes = (static_cast<size_t>(un32Kept) + un32K) * 2;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eCheckSize(sPath.pacGet(), tInfoBytes);
    }
    uint8_t* pun8Bytes = nullptr;
    if (eStatus == RFD_STATUS_OK)
    {
        pun8Bytes =
            static_cast<uint8_t*>(RFD_Malloc(std::max(tInfoBytes, static_cast<size_t>(sRun.un32Words) * 4)));
        eStatus = pun8Bytes == nullptr ? RFD_STATUS_NO_MEMORY : RFD_STATUS_OK;
    }
    if (eStatus == RFD_STATUS_OK)
    {
        FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), "rb"));
        eStatus = sFile.hGet() == nullptr ? RFD_STATUS_OPEN_FAILED
                                          : eReadAt(sFile.hGet(), 0, pun8Bytes, tInfoBytes);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        for (uint32_t r = 0; r < un32Kept; ++r)
        {
            psM->pun16Info[r] = static_cast<uint16_t>(pun8Bytes[2 * r] | pun8Bytes[2 * r + 1] << 8);
            // Progress beyond K would belong to no column, and eWriteSystem would carry it on into
            // the next run.
            if (un32Progress(psM->pun16Info[r]) > un32K)
            {
                eStatus = RFDR_DECODE_OUT_OF_RANGE;
            }
        }
        for (uint32_t c = 0; c < un32K && eStatus == RFD_STATUS_OK; ++c)
        {
            const size_t tAt = 2 * (static_cast<size_t>(un32Kept) + c);
            const int16_t n16Entry = static_cast<int16_t>(pun8Bytes[tAt] | pun8Bytes[tAt + 1] << 8);
            // The range is tested first, since the entry then indexes the row information. A
            // mapped row must also carry the pivot flag; otherwise the elimination could treat it
            // as pivot and as plain equation at once.
            if (n16Entry < -1 || n16Entry >= static_cast<int32_t>(un32Kept) ||
                (n16Entry >= 0 && (psM->pun16Info[n16Entry] & kun16PivotFlag) == 0))
            {
                eStatus = RFDR_DECODE_OUT_OF_RANGE;
                break;
            }
            psM->pn16Map[c] = n16Entry;
        }
        // Each pivot stands for one column only.
        for (uint32_t c = 0; c < un32K && eStatus == RFD_STATUS_OK; ++c)
        {
            // Compares each filled column with the ones after it; the inner loop ends at once for
            // an empty column. Two columns sharing one row would make the same data count as two
            // blocks.
            for (uint32_t d = c + 1; d < un32K && psM->pn16Map[c] >= 0; ++d)
            {
                if (psM->pn16Map[d] == psM->pn16Map[c])
                {
                    eStatus = RFDR_DECODE_OUT_OF_RANGE;
                    break;
                }
            }
        }
    }
    // Coefficient rows.
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_COEF_MAT);
    }
    const size_t tRowWordBytes = static_cast<size_t>(sRun.un32Words) * 4;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eCheckSize(sPath.pacGet(), un32Kept * tRowWordBytes);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), "rb"));
        eStatus = sFile.hGet() == nullptr ? RFD_STATUS_OPEN_FAILED : RFD_STATUS_OK;
        for (uint32_t r = 0; r < un32Kept && eStatus == RFD_STATUS_OK; ++r)
        {
            eStatus = eReadAt(sFile.hGet(), r * tRowWordBytes, pun8Bytes, tRowWordBytes);
            uint32_t* pun32Row = pun32CoefRow(psM, r);
            for (uint32_t w = 0; w < sRun.un32Words && eStatus == RFD_STATUS_OK; ++w)
            {
                // Coefficients are converted from the stored byte order because columns are found
                // by shifting whole words.
                pun32Row[w] = un32GetLe32(pun8Bytes + 4 * w);
            }
        }
    }
    RFD_Free(pun8Bytes);
    // The pass's slice of each data row.
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_BLK_MAT);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Data rows are stored padded to whole words, so the length is a multiple of the row size
        // and not of BlkLen.
        eStatus = eCheckSize(sPath.pacGet(), static_cast<size_t>(un32Kept) * sRun.un32RowBytes);
    }
    // A coefficient-only run checks the file but reads none of it.
    if (eStatus == RFD_STATUS_OK && un32SliceBytes > 0)
    {
        FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), "rb"));
        eStatus = sFile.hGet() == nullptr ? RFD_STATUS_OPEN_FAILED : RFD_STATUS_OK;
        for (uint32_t r = 0; r < un32Kept && eStatus == RFD_STATUS_OK; ++r)
        {
            // Block bytes go into the word array unconverted. XOR and the byte tables treat each
            // byte by itself, so the order in memory does not matter as long as the bytes are
            // written back the same way.
            eStatus = eReadAt(sFile.hGet(), static_cast<size_t>(r) * sRun.un32RowBytes + un32Offset,
                              pun32DataRow(psM, r), un32SliceBytes);
        }
    }
    // New records are appended from this row on, which keeps the kept rows at the same numbers
    // they have in the files.
    psM->un32Used = un32Kept;
    return eStatus;
}

// True when the row is exactly the unit row of the column.
template <typename FIELD>
bool bIsUnitRow(const RFDR_XCC_MATRICES_STRUCT* psM, uint32_t un32Row, uint32_t un32Column)
{
    const uint32_t* pun32Row = pun32CoefRow(psM, un32Row);
    // Looks at every column, because a pivot that still depends on an unsolved column also has a 1
    // in its own column but is not yet a source block.
    for (uint32_t c = 0; c < psM->un32Columns; ++c)
    {
        if (FIELD::un8Entry(pun32Row, c) != (c == un32Column ? 1 : 0))
        {
            return false;
        }
    }
    return true;
}

// Adds the new source blocks (unit rows, pivots of their columns) and check blocks.
template <typename FIELD>
RFD_STATUS eAbsorb(const RUN_STRUCT& sRun, RFDR_XCC_MATRICES_STRUCT* psM, RFDR_DECODE_STATE_STRUCT* psState,
                   uint32_t un32Kept, uint32_t un32Offset, uint32_t un32Width)
{
    RFD_PATH_BUFFER sPath;
    const uint32_t un32K = sRun.un32Columns;
    const uint32_t un32Sources = psState->nSrcBlksInBuf;
    const uint32_t un32Checks = psState->nChkBlksInBuf;
    RFD_STATUS eStatus = RFD_STATUS_OK;
    if (un32Sources > 0)
    {
        const size_t tRecord = static_cast<size_t>(sRun.un32BlkLen) + 2;
        // Records are read in file order, whole, so that the stream never seeks.
        OSAL_FILE_OBJECT hFile = nullptr;
        uint8_t* pun8Record = nullptr;
        eStatus =
            eOpenRecords(sPath, sRun, RFDR_DECODE_FILE_SRC_BLKS, un32Sources, tRecord, &hFile, &pun8Record);
        // Built before the status is looked at, so the stream is closed even when eOpenRecords
        // opened it and then failed to get the buffer.
        FILE_GUARD sFile(hFile);
        for (uint32_t i = 0; i < un32Sources && eStatus == RFD_STATUS_OK; ++i)
        {
            eStatus = OSAL_tFread(pun8Record, 1, tRecord, sFile.hGet()) == tRecord ? RFD_STATUS_OK
                                                                                   : RFD_STATUS_READ_FAILED;
            const uint32_t un32Index = static_cast<uint32_t>(pun8Record[0] | pun8Record[1] << 8);
            // The index selects a column map entry, so it must be below K before it is used.
            if (eStatus == RFD_STATUS_OK && un32Index >= un32K)
            {
                eStatus = RFDR_DECODE_OUT_OF_RANGE;
            }
            if (eStatus != RFD_STATUS_OK)
            {
                break;
            }
            const int32_t n32Old = psM->pn16Map[un32Index];
            // A block the system already holds as its own unit row adds nothing.
            if (n32Old >= 0 && bIsUnitRow<FIELD>(psM, static_cast<uint32_t>(n32Old), un32Index))
            {
                continue;
            }
            // Only a kept pivot may be turned back into a plain equation below. Source rows added
            // in this call are unit rows and are expected to have been skipped above.
            if (n32Old >= static_cast<int32_t>(un32Kept))
            {
                eStatus = RFDR_DECODE_OUT_OF_RANGE;
                break;
            }
            // Cannot run past the R rows allocated: R is the sum of kept rows, source records and
            // check records, and each record takes at most one row.
            const uint32_t un32Row = psM->un32Used++;
            sRun.pfnSourceRow(pun32CoefRow(psM, un32Row), un32Index, sRun.un32Words);
            // Progress K tells the elimination that there is nothing left to reduce in this row,
            // so it acts as a pivot from the start, even for a column far ahead of the others.
            psM->pun16Info[un32Row] = un16Info(un32K, true);
            // Copies the slice's share of the block, after the 2-byte index. In the last slice the
            // width may not be a multiple of 4, and the rest of the row stays zero from the
            // allocation.
            std::memcpy(pun32DataRow(psM, un32Row), pun8Record + 2 + un32Offset, un32Width);
            psM->pn16Map[un32Index] = static_cast<int16_t>(un32Row);
            if (psM->pun16RecordRow != nullptr)
            {
                psM->pun16RecordRow[i] = static_cast<uint16_t>(un32Row);
            }
            // Counts source blocks that gained a row; a skipped duplicate is not counted.
            ++psState->nSrcBlocksInSolution;
            if (n32Old >= 0)
            {
                // The column's old pivot is reduced by the block and is a plain equation again.
                const uint32_t un32OldRow = static_cast<uint32_t>(n32Old);
                // Replacing the old pivot loses no information. Subtracting the now known block
                // leaves an equation about the remaining columns, which can still provide a pivot
                // for one of them.
                vReduce<FIELD>(psM, un32OldRow, un32Row, un32Index);
                FIELD::vClear(pun32CoefRow(psM, un32OldRow), un32Index);
                // Progress is kept because the earlier columns are already eliminated from this
                // row. It resumes where it stood, now without the pivot flag, so it can be chosen
                // as pivot again.
                psM->pun16Info[un32OldRow] = un16Info(un32Progress(psM->pun16Info[un32OldRow]), false);
            }
        }
        RFD_Free(pun8Record);
    }
    if (eStatus == RFD_STATUS_OK && un32Checks > 0)
    {
        const size_t tRecord = static_cast<size_t>(sRun.un32BlkLen) + 4;
        OSAL_FILE_OBJECT hFile = nullptr;
        uint8_t* pun8Record = nullptr;
        eStatus =
            eOpenRecords(sPath, sRun, RFDR_DECODE_FILE_CHK_BLKS, un32Checks, tRecord, &hFile, &pun8Record);
        FILE_GUARD sFile(hFile);
        for (uint32_t i = 0; i < un32Checks && eStatus == RFD_STATUS_OK; ++i)
        {
            eStatus = OSAL_tFread(pun8Record, 1, tRecord, sFile.hGet()) == tRecord ? RFD_STATUS_OK
                                                                                   : RFD_STATUS_READ_FAILED;
            const uint32_t un32Id = un32GetLe32(pun8Record);
            // An id above the limit has no defined row for the code type in use, so the run ends
            // before the row function is called.
            if (eStatus == RFD_STATUS_OK && un32Id > sRun.un32MaxCheckId)
            {
                eStatus = RFDR_DECODE_OUT_OF_RANGE;
            }
            if (eStatus != RFD_STATUS_OK)
            {
                break;
            }
            const uint32_t un32Row = psM->un32Used++;
            eStatus = sRun.pfnCheckRow(pun32CoefRow(psM, un32Row), un32Id, un32K);
            // A check block starts at progress 0 since it may involve every column, and must be
            // reduced by each settled pivot before it can become one.
            psM->pun16Info[un32Row] = un16Info(0, false);
            if (psM->pun16RecordRow != nullptr)
            {
                // Check records follow the source records in the table; eCopyUntouchedRows uses
                // the same offset to find them.
                psM->pun16RecordRow[un32Sources + i] = static_cast<uint16_t>(un32Row);
            }
            if (eStatus == RFD_STATUS_OK)
            {
                std::memcpy(pun32DataRow(psM, un32Row), pun8Record + 4 + un32Offset, un32Width);
            }
        }
        RFD_Free(pun8Record);
    }
    return eStatus;
}

// The column-by-column elimination. 0; 9 when the exit flag is set.
template <typename FIELD>
RFD_STATUS eEliminate(const RUN_STRUCT& sRun, RFDR_XCC_MATRICES_STRUCT* psM,
                      RFDR_DECODE_STATE_STRUCT* psState)
{
    const uint32_t un32K = sRun.un32Columns;
    // Elimination changes rows but adds none, so the count is fixed for the whole loop.
    const uint32_t un32Rows = psM->un32Used;
    uint32_t un32NextPivot = un32K;
    // Moves equation q past column c; one that passes the last column without pivot is spent.
    const auto vPass = [&](uint32_t un32Q, uint32_t un32Column)
    {
        // The pivot flag is carried over, because earlier pivots pass columns as well. Only a
        // plain equation that gets through the last column is counted: its coefficients have all
        // become zero, so it says nothing new.
        const bool bPivot = (psM->pun16Info[un32Q] & kun16PivotFlag) != 0;
        psM->pun16Info[un32Q] = un16Info(un32Column + 1, bPivot);
        if (!bPivot && un32Column + 1 == un32K)
        {
            ++psState->nChkBlksEliminated;
        }
    };
    for (uint32_t c = 0; c < un32K; ++c)
    {
        // The cached multiples belong to the previous column's pivot; using them here would add
        // the wrong row.
        std::memset(psM->aun8CacheReady, 0, sizeof psM->aun8CacheReady);
        // A column may already have its pivot, from a kept system or from a source block just
        // absorbed. The search is needed only for an empty column.
        int32_t n32Pivot = psM->pn16Map[c];
        if (n32Pivot < 0)
        {
            for (uint32_t q = 0; q < un32Rows; ++q)
            {
                // A candidate must have passed exactly the columns before c, so that its entries
                // there are zero, and must not serve another column. The first match in row order
                // wins, which prefers kept rows to new ones.
                if ((psM->pun16Info[q] & kun16PivotFlag) == 0 && un32Progress(psM->pun16Info[q]) == c &&
                    FIELD::un8Entry(pun32CoefRow(psM, q), c) != 0)
                {
                    n32Pivot = static_cast<int32_t>(q);
                    break;
                }
            }
            if (n32Pivot < 0)
            {
                // No candidate means that every plain equation waiting here has a zero in this
                // column, so they can step past it. Earlier pivots are left at c: they may have a
                // nonzero entry here and must be reduced once a later run finds the pivot.
                for (uint32_t q = 0; q < un32Rows; ++q)
                {
                    if ((psM->pun16Info[q] & kun16PivotFlag) == 0 && un32Progress(psM->pun16Info[q]) == c)
                    {
                        vPass(q, c);
                    }
                }
                // Stops at the first gap even if later columns have pivots. If columns 0 to 6 are
                // settled and 7 has no candidate, the value is 7; it equals K only when every
                // column has a pivot.
                un32NextPivot = c;
                break;
            }
            psM->pn16Map[c] = static_cast<int16_t>(n32Pivot);
            // The new pivot moves past its column now, so the loop below does not see it as
            // waiting.
            psM->pun16Info[n32Pivot] = un16Info(c + 1, true);
        }
        const uint32_t un32Pivot = static_cast<uint32_t>(n32Pivot);
        // Every equation at this column, earlier pivots among them, so that each pivot ends a unit row.
        for (uint32_t q = 0; q < un32Rows; ++q)
        {
            if (q != un32Pivot && un32Progress(psM->pun16Info[q]) == c)
            {
                // Even an equation with a zero entry is passed on afterwards; vReduce simply
                // returns for it.
                vReduce<FIELD>(psM, q, un32Pivot, c);
                vPass(q, c);
            }
        }
        // Comes after the reductions, whose cached multiples were made from the pivot as it was.
        // Scaling it now is harmless, as the cache is cleared at the start of the next column.
        vNormalise<FIELD>(psM, un32Pivot, c);
        // Polled once per column through an atomic view, because another thread may set the flag.
        // Leaving here is before any input or state file has been deleted or rewritten, so the run
        // can be repeated.
        if (sRun.pun8ExitFlag != nullptr && std::atomic_ref<uint8_t>(*sRun.pun8ExitFlag).load() != 0)
        {
            return RFDR_DECODE_EXIT_REQUESTED;
        }
    }
    psState->nextPivotNo = static_cast<uint16_t>(un32NextPivot);
    return RFD_STATUS_OK;
}

// The order in which the kept system is written: pivots in column order, then the unfinished
// equations in row order. The count goes to *pun32Count; the order array has R entries.
void vCompactOrder(const RFDR_XCC_MATRICES_STRUCT* psM, uint16_t* pun16Order, uint32_t* pun32Count)
{
    uint32_t un32Count = 0;
    for (uint32_t c = 0; c < psM->un32Columns; ++c)
    {
        if (psM->pn16Map[c] >= 0)
        {
            pun16Order[un32Count++] = static_cast<uint16_t>(psM->pn16Map[c]);
        }
    }
    for (uint32_t q = 0; q < psM->un32Used; ++q)
    {
        if ((psM->pun16Info[q] & kun16PivotFlag) == 0 && un32Progress(psM->pun16Info[q]) < psM->un32Columns)
        {
            pun16Order[un32Count++] = static_cast<uint16_t>(q);
        }
    }
    *pun32Count = un32Count;
}

// The last block holds only what remains of the file. For 1000 bytes in blocks of 300, K is 4 and
// the last block has 1000 - 900 = 100 bytes.
uint32_t un32BlockBytes(const RUN_STRUCT& sRun, uint32_t un32Block)
{
    return un32Block + 1 < sRun.un32Columns ? sRun.un32BlkLen
                                            : sRun.un32FileSize - (sRun.un32Columns - 1) * sRun.un32BlkLen;
}

// Writes coef_mat.dat and equ_info.dat of the compacted system (31 / 30).
RFD_STATUS eWriteSystem(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                        const uint16_t* pun16Order, uint32_t un32Count)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_COEF_MAT);
    if (eStatus == RFD_STATUS_OK)
    {
        FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), "wb"));
        eStatus = sFile.hGet() == nullptr ? RFD_STATUS_OPEN_FAILED : RFD_STATUS_OK;
        for (uint32_t k = 0; k < un32Count && eStatus == RFD_STATUS_OK; ++k)
        {
            const uint32_t* pun32Row = pun32CoefRow(psM, pun16Order[k]);
            for (uint32_t w = 0; w < sRun.un32Words && eStatus == RFD_STATUS_OK; ++w)
            {
                uint8_t aun8Word[4];
                vPutLe32(aun8Word, pun32Row[w]);
                eStatus =
                    OSAL_tFwrite(aun8Word, 1, 4, sFile.hGet()) == 4 ? RFD_STATUS_OK : RFD_STATUS_WRITE_SHORT;
            }
        }
        // Buffered bytes may fail to reach the file only at closing, so the result counts as part
        // of the write. An earlier error keeps its own status.
        if (!sFile.bClose() && eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_STATUS_WRITE_SHORT;
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_EQU_INFO);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Same layout as eLoadKept expects: the row entries in compacted order, then the column
        // map.
        const size_t tBytes = (static_cast<size_t>(un32Count) + psM->un32Columns) * 2;
        uint8_t* pun8Bytes = static_cast<uint8_t*>(RFD_Malloc(tBytes));
        if (pun8Bytes == nullptr)
        {
            return RFD_STATUS_NO_MEMORY;
        }
        for (uint32_t k = 0; k < un32Count; ++k)
        {
            const uint16_t un16Entry = psM->pun16Info[pun16Order[k]];
            pun8Bytes[2 * k] = static_cast<uint8_t>(un16Entry);
            pun8Bytes[2 * k + 1] = static_cast<uint8_t>(un16Entry >> 8);
        }
        for (uint32_t c = 0; c < psM->un32Columns; ++c)
        {
            // Pivots come first in column order: the column's new row is its rank among them.
            int16_t n16New = -1;
            if (psM->pn16Map[c] >= 0)
            {
                int16_t n16Rank = 0;
                // Old row numbers are no longer valid once the rows are reordered. The map {2, -1,
                // 0, -1} becomes {0, -1, 1, -1}: column 2 has one filled column before it, so its
                // pivot is now row 1.
                for (uint32_t d = 0; d < c; ++d)
                {
                    n16Rank = static_cast<int16_t>(n16Rank + (psM->pn16Map[d] >= 0 ? 1 : 0));
                }
                n16New = n16Rank;
            }
            const size_t tAt = 2 * (static_cast<size_t>(un32Count) + c);
            pun8Bytes[tAt] = static_cast<uint8_t>(static_cast<uint16_t>(n16New));
            pun8Bytes[tAt + 1] = static_cast<uint8_t>(static_cast<uint16_t>(n16New) >> 8);
        }
        eStatus = RFD_WriteFile(sPath.pacGet(), pun8Bytes, tBytes);
        RFD_Free(pun8Bytes);
        if (eStatus == RFD_STATUS_WRITE_SHORT)
        {
            eStatus = RFD_STATUS_READ_FAILED;
        }
    }
    return eStatus;
}

// Takes the counts from the state as it was on entry. A file whose count is zero is left alone, so
// its absence is no error.
RFD_STATUS eDeleteInputs(const RUN_STRUCT& sRun, const RFDR_DECODE_STATE_STRUCT& sState)
{
    RFD_PATH_BUFFER sPath;
    for (const auto& [eFile, un32Count] :
         {std::pair{RFDR_DECODE_FILE_SRC_BLKS, uint32_t{sState.nSrcBlksInBuf}},
          std::pair{RFDR_DECODE_FILE_CHK_BLKS, uint32_t{sState.nChkBlksInBuf}}})
    {
        if (un32Count > 0 &&
            (ePath(sPath, sRun, eFile) != RFD_STATUS_OK || RFD_DeleteFile(sPath.pacGet()) == FALSE))
        {
            return RFDR_DECODE_DELETE_FAILED;
        }
    }
    return RFD_STATUS_OK;
}

// The results are ignored because a fragment solved in its first run may have none of these files.
void vDeleteStateFiles(const RUN_STRUCT& sRun)
{
    RFD_PATH_BUFFER sPath;
    for (const RFDR_DECODE_FILE eFile :
         {RFDR_DECODE_FILE_BLK_MAT, RFDR_DECODE_FILE_COEF_MAT, RFDR_DECODE_FILE_EQU_INFO})
    {
        if (ePath(sPath, sRun, eFile) == RFD_STATUS_OK)
        {
            (void)RFD_DeleteFile(sPath.pacGet());
        }
    }
}

// Writes this pass's slice into dec_out.dat: the solution, or the compacted data rows.
RFD_STATUS eWriteSlice(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM, bool bSolved,
                       const uint16_t* pun16Order, uint32_t un32Count, uint32_t un32Pass, uint32_t un32Offset,
                       uint32_t un32SliceBytes)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_DEC_OUT);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The first pass creates or empties the file. Later passes must open it without truncation, or
    // they would lose the slices already written.
    FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), un32Pass == 0 ? "wb" : "rb+"));
    if (sFile.hGet() == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    if (bSolved)
    {
        for (uint32_t j = 0; j < sRun.un32Columns && eStatus == RFD_STATUS_OK; ++j)
        {
            const int32_t n32Row = psM->pn16Map[j];
            // A solved system has a row for every column, so a missing one means that the
            // bookkeeping is inconsistent and the output cannot be completed.
            if (n32Row < 0 || n32Row >= static_cast<int32_t>(psM->un32Used))
            {
                eStatus = RFDR_DECODE_TOO_MANY;
                break;
            }
            const uint32_t un32Length = un32BlockBytes(sRun, j);
            // The short last block may end before this slice begins. With 100 bytes in it and a
            // slice at offset 128, nothing is written; at offset 64, at most 36 bytes are.
            if (un32Offset < un32Length)
            {
                eStatus = eWriteAt(sFile.hGet(), static_cast<size_t>(j) * sRun.un32BlkLen + un32Offset,
                                   pun32DataRow(psM, static_cast<uint32_t>(n32Row)),
                                   std::min(un32SliceBytes, un32Length - un32Offset));
            }
        }
    }
    else
    {
        for (uint32_t k = 0; k < un32Count && eStatus == RFD_STATUS_OK; ++k)
        {
            // Unsolved rows are written with their padding at a stride of whole words, the layout
            // of blk_mat.dat, so that the file can later be renamed into place.
            eStatus = eWriteAt(sFile.hGet(), static_cast<size_t>(k) * sRun.un32RowBytes + un32Offset,
                               pun32DataRow(psM, pun16Order[k]), un32SliceBytes);
        }
    }
    if (eStatus == RFD_STATUS_SEEK_FAILED)
    {
        eStatus = RFD_STATUS_WRITE_SHORT;
    }
    if (!sFile.bClose() && eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_STATUS_WRITE_SHORT;
    }
    return eStatus;
}

// Ends a single-slice run: the inputs go; a solved fragment is written to dec_out.dat and the
// system deleted, an unsolved one compacted back into the three state files.
template <typename FIELD>
RFD_STATUS eWriteSolution(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                          RFDR_DECODE_STATE_STRUCT* psState, const RFDR_DECODE_STATE_STRUCT& sInput,
                          uint16_t* pun16Order)
{
    // The records are already in memory as rows. A failed delete ends the run before the state
    // files are changed.
    RFD_STATUS eStatus = eDeleteInputs(sRun, sInput);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    const bool bSolved = psState->nextPivotNo == sRun.un32Columns;
    if (bSolved)
    {
        vDeleteStateFiles(sRun);
        // No equations remain to be loaded, so the stored count must be zero to match the deleted
        // files.
        psState->nTransformRows = 0;
        // Offset 0 and the full block length, since a single pass holds whole blocks. The order
        // array plays no part in a solved write.
        return eWriteSlice(sRun, psM, true, pun16Order, 0, 0, 0, sRun.un32BlkLen);
    }
    uint32_t un32Count = 0;
    vCompactOrder(psM, pun16Order, &un32Count);
    RFD_PATH_BUFFER sPath;
    eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_BLK_MAT);
    if (eStatus == RFD_STATUS_OK)
    {
        FILE_GUARD sFile(RFD_OpenStorageFile(sPath.pacGet(), "wb"));
        eStatus = sFile.hGet() == nullptr ? RFD_STATUS_OPEN_FAILED : RFD_STATUS_OK;
        for (uint32_t k = 0; k < un32Count && eStatus == RFD_STATUS_OK; ++k)
        {
            eStatus = OSAL_tFwrite(pun32DataRow(psM, pun16Order[k]), 1, sRun.un32RowBytes, sFile.hGet()) ==
                              sRun.un32RowBytes
                          ? RFD_STATUS_OK
                          : RFD_STATUS_WRITE_SHORT;
        }
        if (!sFile.bClose() && eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_STATUS_WRITE_SHORT;
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteSystem(sRun, psM, pun16Order, un32Count);
    }
    // Must equal the number of rows in the three files, because the next eLoadKept derives the
    // expected file sizes from it.
    psState->nTransformRows = static_cast<uint16_t>(un32Count);
    return eStatus;
}

RFD_STATUS RFDR_XccWriteSolutionGf2(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                                    RFDR_DECODE_STATE_STRUCT* psState, const RFDR_DECODE_STATE_STRUCT& sInput,
                                    uint16_t* pun16Order)
{
    return eWriteSolution<FIELD_GF2>(sRun, psM, psState, sInput, pun16Order);
}

RFD_STATUS RFDR_XccWriteSolutionGf4(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                                    RFDR_DECODE_STATE_STRUCT* psState, const RFDR_DECODE_STATE_STRUCT& sInput,
                                    uint16_t* pun16Order)
{
    return eWriteSolution<FIELD_GF4>(sRun, psM, psState, sInput, pun16Order);
}

// After the last of several passes: inputs go; the state files are deleted (solved) or the new
// data rows in dec_out.dat become blk_mat.dat beside the compacted system.
RFD_STATUS eFinishPasses(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                         RFDR_DECODE_STATE_STRUCT* psState, const RFDR_DECODE_STATE_STRUCT& sInput,
                         const uint16_t* pun16Order, uint32_t un32Count)
{
    RFD_STATUS eStatus = eDeleteInputs(sRun, sInput);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    if (psState->nextPivotNo == sRun.un32Columns)
    {
        vDeleteStateFiles(sRun);
        psState->nTransformRows = 0;
        return RFD_STATUS_OK;
    }
    RFD_PATH_BUFFER sBlocks;
    RFD_PATH_BUFFER sOutput;
    eStatus = ePath(sBlocks, sRun, RFDR_DECODE_FILE_BLK_MAT);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = ePath(sOutput, sRun, RFDR_DECODE_FILE_DEC_OUT);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DeleteFile(sBlocks.pacGet());
        // The old block matrix is deleted first so that the rename does not meet an existing
        // target. dec_out.dat then no longer exists, as it should for an unsolved fragment.
        eStatus =
            OSAL_iRename(sOutput.pacGet(), sBlocks.pacGet()) == 0 ? RFD_STATUS_OK : RFD_STATUS_WRITE_SHORT;
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteSystem(sRun, psM, pun16Order, un32Count);
    }
    psState->nTransformRows = static_cast<uint16_t>(un32Count);
    return eStatus;
}

// A run whose elimination read or changed no data row leaves every row's data as it came in: the
// output is then copied from the records, each input file read once in file order, with no
// slice passes. It holds what the passes would write: the solution's blocks, or the compacted
// data rows padded to whole words. A write seeks only when the next row does not follow the last.
RFD_STATUS eCopyUntouchedRows(const RUN_STRUCT& sRun, const RFDR_XCC_MATRICES_STRUCT* psM,
                              const RFDR_DECODE_STATE_STRUCT& sInput, bool bSolved,
                              const uint16_t* pun16Order, uint32_t un32Count)
{
    // Per row: where it goes in dec_out.dat and how many of its bytes (0: it does not go).
    uint32_t* pun32Place = static_cast<uint32_t*>(RFD_Calloc(2 * std::max<size_t>(psM->un32Used, 1), 4));
    constexpr uint32_t kun32MaxHeader = 4; // the longest record header (a check id)
    uint8_t* pun8Buffer = static_cast<uint8_t*>(RFD_Calloc(sRun.un32RowBytes + kun32MaxHeader, 1));
    RFD_STATUS eStatus =
        pun32Place == nullptr || pun8Buffer == nullptr ? RFD_STATUS_NO_MEMORY : RFD_STATUS_OK;
    // Counts the rows still owed to the output. It goes down with each row placed and must be zero
    // at the end.
    uint32_t un32Expected = bSolved ? sRun.un32Columns : un32Count;
    for (uint32_t k = 0; k < un32Expected && eStatus == RFD_STATUS_OK; ++k)
    {
        const int32_t n32Row = bSolved ? psM->pn16Map[k] : pun16Order[k];
        if (n32Row < 0 || n32Row >= static_cast<int32_t>(psM->un32Used))
        {
            eStatus = RFDR_DECODE_TOO_MANY;
            break;
        }
        // Blocks of a solution are spaced by BlkLen, compacted rows by the padded row size, as in
        // eWriteSlice.
        pun32Place[2 * n32Row] = bSolved ? k * sRun.un32BlkLen : k * sRun.un32RowBytes;
        pun32Place[2 * n32Row + 1] = bSolved ? un32BlockBytes(sRun, k) : sRun.un32RowBytes;
    }
    RFD_PATH_BUFFER sPath;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_DEC_OUT);
    }
    FILE_GUARD sOut(eStatus == RFD_STATUS_OK ? RFD_OpenStorageFile(sPath.pacGet(), "wb") : nullptr);
    if (eStatus == RFD_STATUS_OK && sOut.hGet() == nullptr)
    {
        eStatus = RFD_STATUS_OPEN_FAILED;
    }
    size_t tAt = 0;
    const auto ePlace = [&](uint32_t un32Row, const uint8_t* pun8Data)
    {
        const uint32_t un32Length = pun32Place[2 * un32Row + 1];
        if (un32Length == 0)
        {
            return RFD_STATUS_OK;
        }
        --un32Expected;
        const size_t tTo = pun32Place[2 * un32Row];
        // Rows that happen to be in output order are written in one stream without seeking; tAt
        // follows the position after each write.
        const RFD_STATUS eWrite =
            tTo == tAt
                ? (OSAL_tFwrite(pun8Data, 1, un32Length, sOut.hGet()) == un32Length ? RFD_STATUS_OK
                                                                                    : RFD_STATUS_WRITE_SHORT)
                : eWriteAt(sOut.hGet(), tTo, pun8Data, un32Length);
        tAt = tTo + un32Length;
        return eWrite == RFD_STATUS_SEEK_FAILED ? RFD_STATUS_WRITE_SHORT : eWrite;
    };
    // The kept rows, whole.
    if (eStatus == RFD_STATUS_OK && sInput.nTransformRows > 0)
    {
        eStatus = ePath(sPath, sRun, RFDR_DECODE_FILE_BLK_MAT);
        FILE_GUARD sIn(eStatus == RFD_STATUS_OK ? RFD_OpenStorageFile(sPath.pacGet(), "rb") : nullptr);
        if (eStatus == RFD_STATUS_OK && sIn.hGet() == nullptr)
        {
            eStatus = RFD_STATUS_OPEN_FAILED;
        }
        for (uint32_t r = 0; r < sInput.nTransformRows && eStatus == RFD_STATUS_OK; ++r)
        {
            // The stream position is the row number, since eLoadKept gives kept rows the numbers
            // they have in the file. Rows that are not wanted are still read, to stay in step.
            eStatus = OSAL_tFread(pun8Buffer, 1, sRun.un32RowBytes, sIn.hGet()) == sRun.un32RowBytes
                          ? ePlace(r, pun8Buffer)
                          : RFD_STATUS_READ_FAILED;
        }
        if (pun8Buffer != nullptr)
        {
            // Kept rows have filled the buffer. Unless it is cleared, their bytes would be left in
            // the padding behind each new block.
            std::memset(pun8Buffer, 0, sRun.un32RowBytes + kun32MaxHeader);
        }
    }
    // The new records: a header, then L bytes, followed in the buffer by the zero pad of a row.
    const struct
    {
        RFDR_DECODE_FILE eFile; // the input file
        uint32_t un32Header;    // bytes before the block
        uint32_t un32Records;   // records in it
        uint32_t un32First;     // its first entry in the record-row table
    } asInputs[] = {
        {RFDR_DECODE_FILE_SRC_BLKS, 2, sInput.nSrcBlksInBuf, 0},
        {RFDR_DECODE_FILE_CHK_BLKS, 4, sInput.nChkBlksInBuf, sInput.nSrcBlksInBuf},
    };
    for (const auto& sInputFile : asInputs)
    {
        if (eStatus != RFD_STATUS_OK || sInputFile.un32Records == 0)
        {
            continue;
        }
        eStatus = ePath(sPath, sRun, sInputFile.eFile);
        FILE_GUARD sIn(eStatus == RFD_STATUS_OK ? RFD_OpenStorageFile(sPath.pacGet(), "rb") : nullptr);
        if (eStatus == RFD_STATUS_OK && sIn.hGet() == nullptr)
        {
            eStatus = RFD_STATUS_OPEN_FAILED;
        }
        // Places the header so that the block always starts at byte 4. For BlkLen 10, a source
        // record fills bytes 2 to 13 and a check record bytes 0 to 13; bytes 14 and 15 stay zero
        // and complete a 12-byte row.
        uint8_t* pun8Record = pun8Buffer + kun32MaxHeader - sInputFile.un32Header;
        const size_t tRecord = static_cast<size_t>(sRun.un32BlkLen) + sInputFile.un32Header;
        for (uint32_t i = 0; i < sInputFile.un32Records && eStatus == RFD_STATUS_OK; ++i)
        {
            const uint16_t un16Row = psM->pun16RecordRow[sInputFile.un32First + i];
            // The record is read before the skip marker is looked at, so that a skipped duplicate
            // still moves the stream to the next record.
            eStatus = OSAL_tFread(pun8Record, 1, tRecord, sIn.hGet()) != tRecord ? RFD_STATUS_READ_FAILED
                      : un16Row == kun16RecordSkipped                            ? RFD_STATUS_OK
                                                      : ePlace(un16Row, pun8Buffer + kun32MaxHeader);
        }
    }
    if (eStatus == RFD_STATUS_OK && un32Expected != 0)
    {
        // A row the output needs has no record: the run's bookkeeping is broken.
        eStatus = RFDR_DECODE_TOO_MANY;
    }
    if (!sOut.bClose() && eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_STATUS_WRITE_SHORT;
    }
    RFD_Free(pun8Buffer);
    RFD_Free(pun32Place);
    return eStatus;
}

// Works on a copy of the state and hands it back at the end. Whichever way the output is produced,
// inputs are deleted only after the elimination has finished without error.
template <typename FIELD>
RFD_STATUS eDecode(const char* pacDirectory, const char* const* papacNames,
                   const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                   RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                   uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag,
                   size_t tBudgetBytes)
{
    if (pacDirectory == nullptr || papacNames == nullptr || psConfig == nullptr || psState == nullptr ||
        pfnSourceRow == nullptr || pfnCheckRow == nullptr)
    {
        return RFDR_DECODE_TOO_MANY;
    }
    for (uint32_t i = 0; i < RFDR_DECODE_FILE_COUNT; ++i)
    {
        if (papacNames[i] == nullptr)
        {
            return RFDR_DECODE_TOO_MANY;
        }
    }
    (void)RFD_DebugPrint(
        "RFDR XCC Decode: Decode Start, stateInfo: \n\t\tblksCollectedEventThresh %d\n\t\tdecodeChunkCount "
        "%d\n\t\tnSrcBlksCollectedTotal %d\n\t\tnChkBlksCollectedTotal %d\n\t\tnSrcBlksInBuf "
        "%d\n\t\tnChkBlksInBuf %d\n\t\tnSrcBlocksInSolution %d\n\t\tnTransformRows %d\n\t\tnextPivotNo "
        "%d\n\t\tnChkBlksEliminated %d\n\t\t",
        psState->blksCollectedEventThresh, psState->decodeChunkCount, psState->nSrcBlksCollectedTotal,
        psState->nChkBlksCollectedTotal, psState->nSrcBlksInBuf, psState->nChkBlksInBuf,
        psState->nSrcBlocksInSolution, psState->nTransformRows, psState->nextPivotNo,
        psState->nChkBlksEliminated);
    // Without new records the kept system cannot advance, so no file is touched.
    if (psState->nSrcBlksInBuf == 0 && psState->nChkBlksInBuf == 0)
    {
        return RFDR_DECODE_NOTHING_NEW;
    }
    RUN_STRUCT sRun = {};
    sRun.pacDirectory = pacDirectory;
    sRun.papacNames = papacNames;
    sRun.un32BlkLen = psConfig->un16BlkLen;
    sRun.un32FileSize = psConfig->un32FileSize;
    sRun.un32Columns = psConfig->un16NumSrcBlks;
    // The sequences serve at most 1024 columns; a configuration that does not describe the
    // fragment would address past its blocks.
    if (sRun.un32BlkLen == 0 || sRun.un32Columns == 0 || sRun.un32Columns > RFDR_MAX_SOURCE_BLOCKS ||
        sRun.un32FileSize == 0 ||
        (static_cast<uint64_t>(sRun.un32FileSize) + sRun.un32BlkLen - 1) / sRun.un32BlkLen !=
            sRun.un32Columns)
    {
        return RFDR_DECODE_TOO_MANY;
    }
    if (psState->nextPivotNo > sRun.un32Columns)
    {
        return RFDR_DECODE_OUT_OF_RANGE;
    }
    sRun.un32Words = FIELD::un32Words(sRun.un32Columns);
    // Rounds up to whole words: a BlkLen of 10 gives rows of 12 bytes, with 2 bytes of padding.
    sRun.un32RowBytes = (sRun.un32BlkLen + 3) / 4 * 4;
    sRun.un32Equations =
        static_cast<uint32_t>(psState->nSrcBlksInBuf) + psState->nChkBlksInBuf + psState->nTransformRows;
    sRun.un32MaxCheckId = un32MaxCheckId;
    sRun.pfnSourceRow = pfnSourceRow;
    sRun.pfnCheckRow = pfnCheckRow;
    sRun.pun8ExitFlag = pun8ExitFlag;
    // Limits the rows, and with them the coefficient memory, to K plus the extra equations the
    // caller allows. The sum itself is the upper bound; skipped duplicates may leave some rows
    // unused.
    if (sRun.un32Equations > sRun.un32Columns + un32ExtraEquations)
    {
        return RFDR_DECODE_TOO_MANY;
    }
    RFD_STATUS eStatus =
        RFDR_XccPlanSlices(FIELD::kbGf4, sRun.un32Columns, sRun.un32Equations, sRun.un32BlkLen, tBudgetBytes,
                           &sRun.un32SliceBytes, &sRun.un32Passes);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint16_t* pun16Order = static_cast<uint16_t*>(RFD_Calloc(sRun.un32Equations, sizeof(uint16_t)));
    if (pun16Order == nullptr)
    {
        return RFD_STATUS_NO_MEMORY;
    }
    // sInput keeps the counts that describe the files on disk, while sWork collects the changes.
    // The buffer counts are not cleared here: the caller gets them back with the values they had.
    const RFDR_DECODE_STATE_STRUCT sInput = *psState;
    RFDR_DECODE_STATE_STRUCT sWork = sInput;
    bool bDone = false;
    if (sRun.un32Passes > 1)
    {
        // The coefficient work alone first: when it neither reads nor changes any data row (source
        // blocks that only fill empty columns), the output is a copy of the records and needs no
        // slice passes.
        RFDR_XCC_MATRICES_STRUCT sPlan = {};
        // Declared before the allocation, so a partly allocated plan is released too, and the
        // memory is gone before the slice passes allocate theirs.
        MATRICES_GUARD sPlanGuard(&sPlan);
        eStatus = eAllocate(&sPlan, sRun.un32Equations, sRun.un32Columns, sRun.un32Words, 0, FIELD::kbGf4,
                            static_cast<uint32_t>(sInput.nSrcBlksInBuf) + sInput.nChkBlksInBuf);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eLoadKept(sRun, &sPlan, sInput.nTransformRows, 0, 0);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eAbsorb<FIELD>(sRun, &sPlan, &sWork, sInput.nTransformRows, 0, 0);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eEliminate<FIELD>(sRun, &sPlan, &sWork);
        }
        // If data would have been touched, nothing has been written yet; the plan is dropped and
        // the passes below start again from sInput.
        if (eStatus == RFD_STATUS_OK && !sPlan.bDataTouched)
        {
            const bool bSolved = sWork.nextPivotNo == sRun.un32Columns;
            uint32_t un32Count = 0;
            vCompactOrder(&sPlan, pun16Order, &un32Count);
            eStatus = eCopyUntouchedRows(sRun, &sPlan, sInput, bSolved, pun16Order, un32Count);
            if (eStatus == RFD_STATUS_OK)
            {
                eStatus = eFinishPasses(sRun, &sPlan, &sWork, sInput, pun16Order, un32Count);
            }
            bDone = true;
        }
    }
    // A failed or finished coefficient-only run skips this loop. Otherwise the coefficients, and
    // so the compacted order, come out the same in each pass, which makes the separately written
    // slices fit together.
    for (uint32_t m = 0; m < sRun.un32Passes && eStatus == RFD_STATUS_OK && !bDone; ++m)
    {
        // Every pass repeats the same coefficient work on its own slice of the data.
        sWork = sInput;
        const uint32_t un32Offset = m * sRun.un32SliceBytes;
        // The width counts real block bytes and the slice size below includes padding. With BlkLen
        // 1001 and slices of 384, the third pass starts at 768 and has a width of 233 but 236
        // bytes of row.
        const uint32_t un32Width = std::min(sRun.un32SliceBytes, sRun.un32BlkLen - un32Offset);
        const uint32_t un32SliceBytes = sRun.un32Passes == 1
                                            ? sRun.un32RowBytes
                                            : std::min(sRun.un32SliceBytes, sRun.un32RowBytes - un32Offset);
        // A single pass allocates only the row it needs, since the planned slice may be far longer
        // than a block.
        const uint32_t un32DataWords = sRun.un32Passes == 1 ? sRun.un32RowBytes / 4 : sRun.un32SliceBytes / 4;
        RFDR_XCC_MATRICES_STRUCT sMatrices = {};
        MATRICES_GUARD sGuard(&sMatrices);
        eStatus = eAllocate(&sMatrices, sRun.un32Equations, sRun.un32Columns, sRun.un32Words, un32DataWords,
                            FIELD::kbGf4);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eLoadKept(sRun, &sMatrices, sInput.nTransformRows, un32Offset, un32SliceBytes);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eAbsorb<FIELD>(sRun, &sMatrices, &sWork, sInput.nTransformRows, un32Offset, un32Width);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eEliminate<FIELD>(sRun, &sMatrices, &sWork);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            break;
        }
        if (sRun.un32Passes == 1)
        {
            eStatus = FIELD::kbGf4 ? RFDR_XccWriteSolutionGf4(sRun, &sMatrices, &sWork, sInput, pun16Order)
                                   : RFDR_XccWriteSolutionGf2(sRun, &sMatrices, &sWork, sInput, pun16Order);
            // The single-pass writer has already deleted the inputs and settled the state files,
            // so the steps for several passes below must not run.
            break;
        }
        const bool bSolved = sWork.nextPivotNo == sRun.un32Columns;
        uint32_t un32Count = 0;
        vCompactOrder(&sMatrices, pun16Order, &un32Count);
        // A solution must contain file bytes only, so it takes the unpadded width; compacted rows
        // keep their padding for the next run.
        eStatus = eWriteSlice(sRun, &sMatrices, bSolved, pun16Order, un32Count, m, un32Offset,
                              bSolved ? un32Width : un32SliceBytes);
        // Inputs are deleted after the last slice only, because each pass reads them again.
        if (eStatus == RFD_STATUS_OK && m + 1 == sRun.un32Passes)
        {
            eStatus = eFinishPasses(sRun, &sMatrices, &sWork, sInput, pun16Order, un32Count);
        }
    }
    RFD_Free(pun16Order);
    // dec_out.dat may hold some of the slices, so it is removed. The caller's state has not been
    // assigned and still has its values from entry.
    if (eStatus != RFD_STATUS_OK)
    {
        RFD_PATH_BUFFER sPath;
        if (ePath(sPath, sRun, RFDR_DECODE_FILE_DEC_OUT) == RFD_STATUS_OK)
        {
            (void)RFD_DeleteFile(sPath.pacGet());
        }
        return eStatus;
    }
    *psState = sWork;
    return RFD_STATUS_OK;
}

// Clears the whole row before setting one symbol. A column outside the row leaves it all zero.
// With two bits, column 17 starts at bit 34, so word 1 gets the bit 32 - 2 - 2 = 28, matching
// FIELD_GF4.
void vUnitRow(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words, uint32_t un32BitsPerColumn)
{
    std::fill(pun32Row, pun32Row + un32Words, 0u);
    const uint32_t un32Bit = un32Index * un32BitsPerColumn;
    if (un32Bit / 32 < un32Words)
    {
        // The unit symbol is the low bit of the column's field.
        pun32Row[un32Bit / 32] |= 1u << (32 - un32BitsPerColumn - un32Bit % 32);
    }
}

} // namespace

// =============================================================================================
// Arithmetic and rows
// =============================================================================================

uint8_t RFDR_Gf4Multiply(uint8_t un8A, uint8_t un8B)
{
    return kaaun8Mul[un8A & 3][un8B & 3];
}

uint8_t RFDR_Gf4Inverse(uint8_t un8A)
{
    return kaun8Inverse[un8A & 3];
}

// Multiplies the four symbols of the byte at once; the factor is cut to two bits, the byte is used
// whole.
uint8_t RFDR_Gf4MultiplyByte(uint8_t un8Byte, uint8_t un8Factor)
{
    return ksByteTables.aaun8Table[un8Factor & 3][un8Byte];
}

void RFDR_XccSourceRowType0(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words)
{
    vUnitRow(pun32Row, un32Index, un32Words, 1);
}

void RFDR_XccSourceRowType1(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words)
{
    vUnitRow(pun32Row, un32Index, un32Words, 1);
}

void RFDR_XccSourceRowType2(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words)
{
    vUnitRow(pun32Row, un32Index, un32Words, 2);
}

// Every coefficient is 1, so the check block is the XOR of all source blocks and can replace a
// single missing one. The id is not used: a second check block of this type gives the same
// equation and reduces to nothing.
RFD_STATUS RFDR_XccCheckRowType0(uint32_t* pun32Row, uint32_t, uint32_t un32Columns)
{
    const uint32_t un32Words = (un32Columns + 31) / 32;
    std::fill(pun32Row, pun32Row + un32Words, ~0u);
    if (un32Columns % 32 != 0)
    {
        // Clears the bits past the last column. With 40 columns the second word becomes
        // 0xFF000000.
        pun32Row[un32Words - 1] = ~0u << (32 - un32Columns % 32);
    }
    return RFD_STATUS_OK;
}

// Takes K consecutive bits of the sequence, starting at bit un32Id. The rows of ids 7 and 8
// therefore overlap, shifted by one column.
RFD_STATUS RFDR_XccCheckRowType1(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns)
{
    const uint8_t* pun8Table = RFDR_GetSequenceTable(RFDR_SEQUENCE_GF2);
    if (pun8Table == nullptr)
    {
        return RFDR_DECODE_BAD_CODE_TYPE;
    }
    // The id and the column count together fix how far into the table a row reaches, so both are
    // limited before the first read.
    if (un32Id > RFDR_MAX_CHECK_ID_SEQUENCE || un32Columns > RFDR_MAX_SOURCE_BLOCKS)
    {
        return RFDR_DECODE_OUT_OF_RANGE;
    }
    vSequenceRow(pun32Row, pun8Table, un32Id, un32Columns, 1);
    return RFD_STATUS_OK;
}

// Same window as for type 1 but with 2-bit symbols: id 7 starts at bit 14, and the K coefficients
// take 2K bits.
RFD_STATUS RFDR_XccCheckRowType2(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns)
{
    const uint8_t* pun8Table = RFDR_GetSequenceTable(RFDR_SEQUENCE_GF4);
    if (pun8Table == nullptr)
    {
        return RFDR_DECODE_BAD_CODE_TYPE;
    }
    if (un32Id > RFDR_MAX_CHECK_ID_SEQUENCE || un32Columns > RFDR_MAX_SOURCE_BLOCKS)
    {
        return RFDR_DECODE_OUT_OF_RANGE;
    }
    vSequenceRow(pun32Row, pun8Table, un32Id, un32Columns, 2);
    return RFD_STATUS_OK;
}

// Splits each block into slices so that the matrices of one pass fit the budget. Over GF(2) with K
// = R = 100, BlkLen 1000 and 50000 bytes, the fixed part is 400 + 1600 bytes; 48000 / 100 gives
// slices of 480 bytes and 3 passes. The order array and record buffers are not counted.
RFD_STATUS RFDR_XccPlanSlices(bool bGf4, uint32_t un32Columns, uint32_t un32Equations, uint32_t un32BlkLen,
                              size_t tBudgetBytes, uint32_t* pun32SliceBytes, uint32_t* pun32Passes)
{
    const int64_t n64K = un32Columns;
    const int64_t n64R = un32Equations;
    const int64_t n64W = bGf4 ? (2 * n64K + 31) / 32 : (n64K + 31) / 32;
    // Takes off the 16-bit row and column entries and the coefficient rows. Signed 64-bit
    // arithmetic lets a budget that is too small go negative instead of wrapping to a huge value.
    int64_t n64Budget = static_cast<int64_t>(tBudgetBytes) - 2 * (n64K + n64R) - 4 * n64R * n64W;
    if (bGf4)
    {
        // The two cached multiples of the pivot each need W coefficient words of 4 bytes.
        n64Budget -= 8 * n64W;
    }
    if (n64Budget <= 0 || n64R == 0 || un32BlkLen == 0)
    {
        return RFDR_DECODE_NO_ROOM;
    }
    // Over GF(4) the cache holds two more data rows, hence R + 2. Rounding down to a multiple of 4
    // keeps each slice on word borders, as rows are processed by words.
    const int64_t n64Slice = (n64Budget / (bGf4 ? n64R + 2 : n64R)) / 4 * 4;
    if (n64Slice == 0)
    {
        return RFDR_DECODE_NO_ROOM;
    }
    // A generous budget with few equations can give a slice beyond 32 bits, so it is limited
    // before the cast.
    const uint32_t un32Slice = static_cast<uint32_t>(std::min<int64_t>(n64Slice, 0x7FFFFFFF));
    if (pun32SliceBytes != nullptr)
    {
        *pun32SliceBytes = un32Slice;
    }
    if (pun32Passes != nullptr)
    {
        *pun32Passes = (un32BlkLen + un32Slice - 1) / un32Slice;
    }
    return RFD_STATUS_OK;
}

// =============================================================================================
// Decode runs
// =============================================================================================

RFD_STATUS RFDR_XccDecodeGf2(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag,
                             size_t tBudgetBytes)
{
    return eDecode<FIELD_GF2>(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                              un32MaxCheckId, un32ExtraEquations, pun8ExitFlag, tBudgetBytes);
}

// Chooses the GF(4) instance of the shared run. The row functions passed in must build 2-bit
// coefficients to match it.
RFD_STATUS RFDR_XccDecodeGf4(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag,
                             size_t tBudgetBytes)
{
    return eDecode<FIELD_GF4>(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                              un32MaxCheckId, un32ExtraEquations, pun8ExitFlag, tBudgetBytes);
}

// Overload for callers without a memory limit of their own; it passes the default budget.
RFD_STATUS RFDR_XccDecodeGf2(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag)
{
    return RFDR_XccDecodeGf2(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                             un32MaxCheckId, un32ExtraEquations, pun8ExitFlag, RFDR_DECODE_BUDGET_BYTES);
}

RFD_STATUS RFDR_XccDecodeGf4(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag)
{
    return RFDR_XccDecodeGf4(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                             un32MaxCheckId, un32ExtraEquations, pun8ExitFlag, RFDR_DECODE_BUDGET_BYTES);
}

namespace
{
// Gives the interface table a function name with a single signature, where RFDR_XccDecodeGf2 is
// overloaded.
RFD_STATUS eDecodeGf2Plain(const char* pacDirectory, const char* const* papacNames,
                           const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                           RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                           uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag)
{
    return RFDR_XccDecodeGf2(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                             un32MaxCheckId, un32ExtraEquations, pun8ExitFlag);
}
RFD_STATUS eDecodeGf4Plain(const char* pacDirectory, const char* const* papacNames,
                           const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                           RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                           uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag)
{
    return RFDR_XccDecodeGf4(pacDirectory, papacNames, psConfig, psState, pfnSourceRow, pfnCheckRow,
                             un32MaxCheckId, un32ExtraEquations, pun8ExitFlag);
}
} // namespace

// Filled by position, so the order must follow the members of RFDR_DECODER_INTERFACE_STRUCT.
// Several entries share a signature, and the compiler would not notice if two of those were
// swapped.
const RFDR_DECODER_INTERFACE_STRUCT RFDR_DECODER = {
    eDecodeGf2Plain,        eDecodeGf4Plain,        RFDR_XccSourceRowType0,
    RFDR_XccSourceRowType1, RFDR_XccSourceRowType2, RFDR_XccCheckRowType0,
    RFDR_XccCheckRowType1,  RFDR_XccCheckRowType2,  RFDR_XccPlanSlices,
};
