// CRC calculators: the kind table with its builders and update functions, and the shared,
// reference-counted calculator objects.
#include "osal/osal_crc.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "osal/osal_buffer.h"
#include "osal/osal_core.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------------------------

namespace
{

// Entries of every lookup table.
constexpr size_t TABLE_ENTRIES = 256;
// Bits per byte.
constexpr uint32_t BYTE_BITS = 8;
// The polynomial of the 16-bit kinds, most significant bit first.
constexpr uint16_t CCITT_POLYNOMIAL = 0x1021;
// The reflected polynomial of ISO 3309 / IEEE 802.3.
constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
// Initial values.
constexpr uint32_t CCITT_INITIAL = 0x1D0F;
constexpr uint32_t SIGNED_INITIAL = 0;
constexpr uint32_t UNKNOWN_INITIAL = 0xFFFF;
constexpr uint32_t CRC32_INITIAL = 0xFFFFFFFFu;
// Masks.
constexpr uint32_t BYTE_MASK = 0xFF;
constexpr uint32_t CRC16_MASK = 0xFFFF;
constexpr uint16_t CRC16_TOP_BIT = 0x8000;

BOOLEAN bBuildCcittTable(void* pvTable)
{
    uint16_t* pun16Table = static_cast<uint16_t*>(pvTable);
    for (uint32_t un32Index = 0; un32Index < TABLE_ENTRIES; un32Index++)
    {
        uint16_t un16Crc = static_cast<uint16_t>(un32Index << BYTE_BITS);
        for (uint32_t un32Bit = 0; un32Bit < BYTE_BITS; un32Bit++)
        {
            un16Crc = static_cast<uint16_t>((un16Crc & CRC16_TOP_BIT) ? (un16Crc << 1) ^ CCITT_POLYNOMIAL
                                                                      : (un16Crc << 1));
        }
        pun16Table[un32Index] = un16Crc;
    }
    return TRUE;
}

BOOLEAN bBuildCrc32Table(void* pvTable)
{
    uint32_t* pun32Table = static_cast<uint32_t*>(pvTable);
    for (uint32_t un32Index = 0; un32Index < TABLE_ENTRIES; un32Index++)
    {
        uint32_t un32Crc = un32Index;
        for (uint32_t un32Bit = 0; un32Bit < BYTE_BITS; un32Bit++)
        {
            un32Crc = (un32Crc & 1u) ? (un32Crc >> 1) ^ CRC32_POLYNOMIAL : (un32Crc >> 1);
        }
        pun32Table[un32Index] = un32Crc;
    }
    return TRUE;
}

uint32_t un32CcittInitial(void)
{
    return CCITT_INITIAL;
}

uint32_t un32SignedInitial(void)
{
    return SIGNED_INITIAL;
}

uint32_t un32UnknownInitial(void)
{
    return UNKNOWN_INITIAL;
}

uint32_t un32Crc32Initial(void)
{
    return CRC32_INITIAL;
}

// Kinds 0 and 2: crc = table[(b ^ (crc >> 8)) & 0xFF] ^ (crc << 8), kept to 16 bits.
uint32_t un32CcittUpdate(uint32_t un32Value, const uint8_t* pun8Data, size_t tLength, const void* pvTable)
{
    const uint16_t* pun16Table = static_cast<const uint16_t*>(pvTable);
    uint32_t un32Crc = un32Value & CRC16_MASK;
    for (size_t tIndex = 0; tIndex < tLength; tIndex++)
    {
        un32Crc =
            (pun16Table[(pun8Data[tIndex] ^ (un32Crc >> BYTE_BITS)) & BYTE_MASK] ^ (un32Crc << BYTE_BITS)) &
            CRC16_MASK;
    }
    return un32Crc;
}

// Kind 1: the shift is taken on the signed 16-bit value, so bits 8-15 copy bit 15; the result
// is sign-extended to 32 bits.
uint32_t un32SignedUpdate(uint32_t un32Value, const uint8_t* pun8Data, size_t tLength, const void* pvTable)
{
    const uint16_t* pun16Table = static_cast<const uint16_t*>(pvTable);
    int16_t n16Crc = static_cast<int16_t>(un32Value & CRC16_MASK);
    for (size_t tIndex = 0; tIndex < tLength; tIndex++)
    {
        const uint32_t un32Index = (static_cast<uint32_t>(n16Crc) & BYTE_MASK) ^ pun8Data[tIndex];
        n16Crc = static_cast<int16_t>(static_cast<int16_t>(n16Crc >> BYTE_BITS) ^ pun16Table[un32Index]);
    }
    return static_cast<uint32_t>(static_cast<int32_t>(n16Crc));
}

// Kind 3 sixteen bytes at a time ("slicing by 16"): slice k maps a byte to its CRC contribution k
// bytes further on; slice 0 is the kind's own table. Made at compile time, so it costs nothing at
// start-up and is read-only.
constexpr size_t SLICES = 16;
struct CRC32_SLICES
{
    uint32_t aaun32Slice[SLICES][TABLE_ENTRIES]; // the slices
};

constexpr CRC32_SLICES sBuildSlices()
{
    CRC32_SLICES sSlices = {};
    for (uint32_t un32Index = 0; un32Index < TABLE_ENTRIES; un32Index++)
    {
        uint32_t un32Crc = un32Index;
        for (uint32_t un32Bit = 0; un32Bit < BYTE_BITS; un32Bit++)
        {
            un32Crc = (un32Crc & 1u) ? (un32Crc >> 1) ^ CRC32_POLYNOMIAL : (un32Crc >> 1);
        }
        sSlices.aaun32Slice[0][un32Index] = un32Crc;
    }
    for (size_t tSlice = 1; tSlice < SLICES; tSlice++)
    {
        for (uint32_t un32Index = 0; un32Index < TABLE_ENTRIES; un32Index++)
        {
            const uint32_t un32Previous = sSlices.aaun32Slice[tSlice - 1][un32Index];
            sSlices.aaun32Slice[tSlice][un32Index] =
                (un32Previous >> BYTE_BITS) ^ sSlices.aaun32Slice[0][un32Previous & BYTE_MASK];
        }
    }
    return sSlices;
}

constexpr CRC32_SLICES gsCrc32Slices = sBuildSlices();

// Pieces from this length on go to zlib's crc32, which works on several words at once and beats
// sixteen-byte slicing on long runs; shorter ones are sliced here, where zlib's set-up costs more.
constexpr size_t CRC32_ZLIB_MIN_BYTES = 1024;

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes per step on processors that have it (checked once at
// run time). Constants of the reflected polynomial: x^(4*128+32), x^(4*128-32) mod P (four-way
// fold), x^(128+32), x^(128-32) mod P (one-way fold), x^64 mod P, and Barrett's P and mu.
constexpr size_t CRC32_FOLD_BLOCK_BYTES = 64;
constexpr size_t CRC32_FOLD_LANE_BYTES = 16;
alignas(16) constexpr uint64_t aun64FoldBy4[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) constexpr uint64_t aun64FoldBy1[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) constexpr uint64_t aun64Fold64[2] = {0x0163cd6124ull, 0};
alignas(16) constexpr uint64_t aun64Barrett[2] = {0x01db710641ull, 0x01f7011641ull};

#define CRC32_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

CRC32_FOLD_TARGET inline __m128i tCrc32Load(const uint8_t* pun8At)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pun8At));
}

// One fold: the lane times the constant pair, high and low halves apart, plus the next data.
CRC32_FOLD_TARGET inline __m128i tCrc32Fold(__m128i tLane, __m128i tKeys, __m128i tNext)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(tLane, tKeys, 0x11), _mm_clmulepi64_si128(tLane, tKeys, 0x00)),
        tNext);
}

// The register continued over tLength bytes, a multiple of 16 and at least 64.
CRC32_FOLD_TARGET uint32_t un32Crc32Fold(uint32_t un32Crc, const uint8_t* pun8Data, size_t tLength)
{
    __m128i tLane1 = _mm_xor_si128(tCrc32Load(pun8Data), _mm_cvtsi32_si128(static_cast<int>(un32Crc)));
    __m128i tLane2 = tCrc32Load(pun8Data + 16);
    __m128i tLane3 = tCrc32Load(pun8Data + 32);
    __m128i tLane4 = tCrc32Load(pun8Data + 48);
    pun8Data += CRC32_FOLD_BLOCK_BYTES;
    tLength -= CRC32_FOLD_BLOCK_BYTES;
    __m128i tKeys = _mm_load_si128(reinterpret_cast<const __m128i*>(aun64FoldBy4));
    while (tLength >= CRC32_FOLD_BLOCK_BYTES)
    {
        tLane1 = tCrc32Fold(tLane1, tKeys, tCrc32Load(pun8Data));
        tLane2 = tCrc32Fold(tLane2, tKeys, tCrc32Load(pun8Data + 16));
        tLane3 = tCrc32Fold(tLane3, tKeys, tCrc32Load(pun8Data + 32));
        tLane4 = tCrc32Fold(tLane4, tKeys, tCrc32Load(pun8Data + 48));
        pun8Data += CRC32_FOLD_BLOCK_BYTES;
        tLength -= CRC32_FOLD_BLOCK_BYTES;
    }
    tKeys = _mm_load_si128(reinterpret_cast<const __m128i*>(aun64FoldBy1));
    __m128i tLane = tCrc32Fold(tLane1, tKeys, tLane2);
    tLane = tCrc32Fold(tLane, tKeys, tLane3);
    tLane = tCrc32Fold(tLane, tKeys, tLane4);
    while (tLength >= CRC32_FOLD_LANE_BYTES)
    {
        tLane = tCrc32Fold(tLane, tKeys, tCrc32Load(pun8Data));
        pun8Data += CRC32_FOLD_LANE_BYTES;
        tLength -= CRC32_FOLD_LANE_BYTES;
    }
    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i tLow32 = _mm_setr_epi32(~0, 0, ~0, 0);
    tLane = _mm_xor_si128(_mm_srli_si128(tLane, 8), _mm_clmulepi64_si128(tLane, tKeys, 0x10));
    tKeys = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aun64Fold64));
    tLane = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(tLane, tLow32), tKeys, 0x00),
                          _mm_srli_si128(tLane, 4));
    tKeys = _mm_load_si128(reinterpret_cast<const __m128i*>(aun64Barrett));
    __m128i tQuotient = _mm_clmulepi64_si128(_mm_and_si128(tLane, tLow32), tKeys, 0x10);
    tQuotient = _mm_clmulepi64_si128(_mm_and_si128(tQuotient, tLow32), tKeys, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(tLane, tQuotient), 1));
}

bool bCrc32CanFold()
{
    static const bool bCan = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return bCan;
}
#endif

// Kind 3: crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8), sixteen bytes per step, the rest one by one.
// zlib's crc32 is the same register, inverted before and after.
uint32_t un32Crc32Update(uint32_t un32Value, const uint8_t* pun8Data, size_t tLength, const void* pvTable)
{
#if defined(__x86_64__)
    if (tLength >= CRC32_FOLD_BLOCK_BYTES && bCrc32CanFold())
    {
        const size_t tFolded = tLength & ~(CRC32_FOLD_LANE_BYTES - 1);
        un32Value = un32Crc32Fold(un32Value, pun8Data, tFolded);
        pun8Data += tFolded;
        tLength -= tFolded;
    }
#endif
    if (tLength >= CRC32_ZLIB_MIN_BYTES)
    {
        return ~static_cast<uint32_t>(crc32_z(~un32Value & 0xFFFFFFFFu, pun8Data, tLength));
    }
    const uint32_t* pun32Table = static_cast<const uint32_t*>(pvTable);
    const auto& aaun32Slice = gsCrc32Slices.aaun32Slice;
    uint32_t un32Crc = un32Value;
    while (tLength >= SLICES)
    {
        // The register folds into the first four bytes; each byte then looks up its own slice.
        const uint32_t un32Low =
            un32Crc ^
            (static_cast<uint32_t>(pun8Data[0]) | (static_cast<uint32_t>(pun8Data[1]) << 8) |
             (static_cast<uint32_t>(pun8Data[2]) << 16) | (static_cast<uint32_t>(pun8Data[3]) << 24));
        un32Crc = aaun32Slice[SLICES - 1][un32Low & BYTE_MASK] ^
                  aaun32Slice[SLICES - 2][(un32Low >> 8) & BYTE_MASK] ^
                  aaun32Slice[SLICES - 3][(un32Low >> 16) & BYTE_MASK] ^
                  aaun32Slice[SLICES - 4][un32Low >> 24];
        for (size_t tByte = 4; tByte < SLICES; tByte++)
        {
            un32Crc ^= aaun32Slice[SLICES - 1 - tByte][pun8Data[tByte]];
        }
        pun8Data += SLICES;
        tLength -= SLICES;
    }
    for (size_t tIndex = 0; tIndex < tLength; tIndex++)
    {
        un32Crc = pun32Table[(un32Crc ^ pun8Data[tIndex]) & BYTE_MASK] ^ (un32Crc >> BYTE_BITS);
    }
    return un32Crc;
}

constexpr OSAL_CRC_KIND_STRUCT gasKinds[OSAL_CRC_TYPE_COUNT] = {
    {OSAL_CRC_TYPE_CCITT_CRC16, "CCITT-CRC16", bBuildCcittTable, un32CcittInitial, un32CcittUpdate,
     TABLE_ENTRIES * sizeof(uint16_t)},
    {OSAL_CRC_TYPE_SIGNED_CRC16, "SIGNED-CRC16", bBuildCcittTable, un32SignedInitial, un32SignedUpdate,
     TABLE_ENTRIES * sizeof(uint16_t)},
    {OSAL_CRC_TYPE_UNKNOWN, "unknown", bBuildCcittTable, un32UnknownInitial, un32CcittUpdate,
     TABLE_ENTRIES * sizeof(uint16_t)},
    {OSAL_CRC_TYPE_ISO3309_CRC32, "ISO3309_CRC32", bBuildCrc32Table, un32Crc32Initial, un32Crc32Update,
     TABLE_ENTRIES * sizeof(uint32_t)},
};

// ---------------------------------------------------------------------------------------------
// Calculator records
// ---------------------------------------------------------------------------------------------

// Bytes of a calculator's name.
constexpr size_t CRC_NAME_BYTES = 64;

// The body of a CRC object.
struct CRC_STRUCT
{
    char acName[CRC_NAME_BYTES];        // "OS:<kind name>"
    uint32_t un32Kind;                  // the kind: the key by which the object list finds it
    uint32_t un32References;            // creations not yet deleted
    void* pvTable;                      // lookup table "<name>:Tbl"
    const OSAL_CRC_KIND_STRUCT* psKind; // the kind's row
};

static_assert(offsetof(CRC_STRUCT, un32Kind) == OSAL_CRC_KIND_OFFSET, "the core finds the kind here");
static_assert(sizeof(CRC_STRUCT) <= OSAL_CRC_BODY_SIZE, "the CRC record fits its body");

// Serialises creation and deletion, so that a reference is never taken on an object being freed.
// Made on first use and kept for the life of the process.
constinit std::atomic<OSAL_SEM_OBJECT> ghCrcLock{nullptr};
// The calculator of each kind, or null (also answers lookups before the core keeps its lists).
constinit std::atomic<OSAL_OBJECT> gahCrcByKind[OSAL_CRC_TYPE_COUNT] = {};

OSAL_SEM_OBJECT hCrcLock()
{
    OSAL_SEM_OBJECT hLock = ghCrcLock.load();
    if (hLock != nullptr)
    {
        return hLock;
    }
    OSAL_SEM_OBJECT hNew = nullptr;
    if (OSAL_eSemCreate(&hNew, "OS:CrcLock", 1, 1, 0) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    OSAL_SEM_OBJECT hExpected = nullptr;
    if (!ghCrcLock.compare_exchange_strong(hExpected, hNew))
    {
        (void)OSAL_eSemDelete(hNew);
        return hExpected;
    }
    return hNew;
}

// Holds the CRC lock for the life of a function.
class CrcLock
{
  public:
    CrcLock() : m_hLock(hCrcLock())
    {
        m_bHeld = m_hLock != nullptr && OSAL_eSemTake(m_hLock, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS;
    }
    ~CrcLock()
    {
        if (m_bHeld)
        {
            (void)OSAL_eSemGive(m_hLock);
        }
    }
    CrcLock(const CrcLock&) = delete;
    CrcLock& operator=(const CrcLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    OSAL_SEM_OBJECT m_hLock;
    bool m_bHeld = false;
};

CRC_STRUCT* psCrcBody(OSAL_CRC_OBJECT hCrc)
{
    return static_cast<CRC_STRUCT*>(OSAL_pvObjectBody(hCrc, OSAL_OBJECT_TYPE_CRC));
}

// The visitor of a computation.
struct Computation
{
    const CRC_STRUCT* psCrc; // the calculator
    uint32_t un32Value;      // the running value
};

void vComputePiece(const uint8_t* pun8Data, size_t tLength, void* pvArg)
{
    Computation* psComputation = static_cast<Computation*>(pvArg);
    psComputation->un32Value = psComputation->psCrc->psKind->un32Update(
        psComputation->un32Value, pun8Data, tLength, psComputation->psCrc->pvTable);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

const OSAL_CRC_KIND_STRUCT* OSAL_psCrcKind(OSAL_CRC_TYPE_ENUM eType)
{
    const uint32_t un32Index = static_cast<uint32_t>(eType);
    return un32Index < OSAL_CRC_TYPE_COUNT ? &gasKinds[un32Index] : nullptr;
}

OSAL_RETURN_CODE_ENUM OSAL_eCrcCreate(OSAL_CRC_OBJECT* phCrc, OSAL_CRC_TYPE_ENUM eType)
{
    if (phCrc == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phCrc = nullptr;
    const OSAL_CRC_KIND_STRUCT* psKind = OSAL_psCrcKind(eType);
    if (psKind == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    CrcLock tLock;
    if (!tLock.bHeld())
    {
        return OSAL_ERROR;
    }
    const OSAL_OBJECT hKnown = gahCrcByKind[psKind->eType].load();
    if (CRC_STRUCT* psKnown = psCrcBody(hKnown); psKnown != nullptr)
    {
        psKnown->un32References++;
        *phCrc = hKnown;
        return OSAL_SUCCESS;
    }
    char acName[CRC_NAME_BYTES];
    (void)std::snprintf(acName, sizeof(acName), "OS:%s", psKind->pacName);
    uint32_t un32Key = static_cast<uint32_t>(psKind->eType);
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    void* pvBody = &un32Key;
    if (OSAL_eObjectCreate(OSAL_OBJECT_TYPE_CRC, 0, acName, &hObject, &psObject, &pvBody) != OSAL_SUCCESS)
    {
        return OSAL_ERROR;
    }
    CRC_STRUCT* psCrc = static_cast<CRC_STRUCT*>(pvBody);
    if (psCrc->un32References != 0)
    {
        // Found by the core's own lookup.
        psCrc->un32References++;
        gahCrcByKind[psKind->eType].store(hObject);
        *phCrc = hObject;
        return OSAL_SUCCESS;
    }
    char acTableName[CRC_NAME_BYTES + sizeof(":Tbl")];
    (void)std::snprintf(acTableName, sizeof(acTableName), "%s:Tbl", acName);
    psCrc->pvTable = OSAL_pvCoreAllocate(acTableName, psKind->tTableBytes, TRUE);
    if (psCrc->pvTable == nullptr)
    {
        (void)OSAL_eObjectDelete(hObject);
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    if (psKind->bBuildTable(psCrc->pvTable) == FALSE)
    {
        OSAL_vCoreFree(psCrc->pvTable);
        (void)OSAL_eObjectDelete(hObject);
        return OSAL_ERROR;
    }
    std::memcpy(psCrc->acName, acName, sizeof(acName));
    psCrc->un32Kind = un32Key;
    psCrc->psKind = psKind;
    psCrc->un32References = 1;
    gahCrcByKind[psKind->eType].store(hObject);
    *phCrc = hObject;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eCrcDelete(OSAL_CRC_OBJECT hCrc)
{
    if (psCrcBody(hCrc) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    CrcLock tLock;
    CRC_STRUCT* psCrc = psCrcBody(hCrc); // looked up again: it may have gone while we waited
    if (psCrc == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (!tLock.bHeld())
    {
        return OSAL_ERROR;
    }
    if (psCrc->un32References > 1)
    {
        psCrc->un32References--;
        return OSAL_SUCCESS;
    }
    if (psCrc->psKind != nullptr)
    {
        OSAL_OBJECT hExpected = hCrc;
        (void)gahCrcByKind[psCrc->psKind->eType].compare_exchange_strong(hExpected, nullptr);
    }
    OSAL_vCoreFree(psCrc->pvTable);
    psCrc->pvTable = nullptr;
    psCrc->un32References = 0;
    (void)OSAL_eObjectDelete(hCrc);
    return OSAL_SUCCESS;
}

BOOLEAN OSAL_bCrcInitialize(OSAL_CRC_OBJECT hCrc, uint32_t* pun32Value)
{
    const CRC_STRUCT* psCrc = psCrcBody(hCrc);
    if (pun32Value == nullptr || psCrc == nullptr || psCrc->psKind == nullptr)
    {
        return FALSE;
    }
    *pun32Value = psCrc->psKind->un32Initial();
    return TRUE;
}

uint32_t OSAL_un32CrcComputeBuffer(OSAL_CRC_OBJECT hCrc, uint32_t un32Value, OSAL_BUFFER_OBJECT hBuffer,
                                   size_t tOffset, size_t tLength, size_t* ptCovered)
{
    if (hBuffer == nullptr || tLength == 0 || ptCovered == nullptr)
    {
        return un32Value;
    }
    const CRC_STRUCT* psCrc = psCrcBody(hCrc);
    if (psCrc == nullptr || psCrc->psKind == nullptr)
    {
        return 0;
    }
    Computation sComputation = {psCrc, un32Value};
    *ptCovered = OSAL_tBufferVisitBytes(hBuffer, tOffset, tLength, vComputePiece, &sComputation);
    return sComputation.un32Value;
}

OSAL_RETURN_CODE_ENUM OSAL_eCrcList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
