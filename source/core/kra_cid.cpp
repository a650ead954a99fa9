// Content identifiers: the registry of types, the integer and text value types, CIDs with their
// equivalents, pools, and the file and text forms.
#include "core/kra_cid.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

// ---------------------------------------------------------------------------------------------
// Records and constants
// ---------------------------------------------------------------------------------------------

// The value of an integer type ("CID_Int").
typedef struct
{
    uint32_t un32Value;  // the identifier
    uint8_t un8Constant; // 1: cannot be modified
} CID_INT_STRUCT;

// The registry ("CID:Ctrl").
typedef struct
{
    const CID_TYPE_INTERFACE_STRUCT* apsTypes[CID_NUM_TYPES]; // descriptors by type code
} CID_CTRL_STRUCT;

// A pool ("CID:Pool") and its per-type shared pools ("CID:SPool").
typedef struct
{
    const CID_TYPE_INTERFACE_STRUCT* psType; // the type it serves
    OSAL_LL_OBJECT hList;                    // "CID:SPool:List": free CIDs first, then those in use
} CID_SPOOL_STRUCT;

// A pool object whose slots start null; psSharedPool fills a slot the first time a CID of that
// type is asked for, and CID_vDestroyPool empties them again.
typedef struct
{
    CID_SPOOL_STRUCT* apsShared[CID_NUM_TYPES]; // shared pools by type code, made on first use
} CID_POOL_STRUCT;

constexpr const char* kacCidName = "CID";
constexpr const char* kacIntName = "CID_Int";
constexpr const char* kacEquivName = "CID:equiv";
constexpr const char* kacCtrlName = "CID:Ctrl";
constexpr const char* kacPoolName = "CID:Pool";
constexpr const char* kacSharedPoolName = "CID:SPool";
constexpr const char* kacSharedListName = "CID:SPool:List";
constexpr const char* kacReadBufferName = "CID:RB";

// The type names, by code.
constexpr const char* kapacTypeNames[CID_NUM_TYPES] = {
    "CID_PID",
    "CID_AID",
    "CID_VQR_ID",
    "CID_VQR_ARTIST_ID",
    "CID_VQR_SONG_ID",
    "CID_VQR_MARKET_ID",
    "CID_VQR_SPORTS_ID",
    "CID_SONG_TAG_ID",
    "CID_ARTIST_TEXT",
    "CID_TITLE_TEXT",
    "CID_COMPOSER_TEXT",
    "CID_CONTENTINFO_TEXT",
    "CID_LEAGUE_TEAM_ID",
};
constexpr const char* kacInvalidName = "CID_INVALID";

// The separator of the type name and the value.
constexpr char kcComma = ',';

// Integer texts: at most 10 digits; the file reader's chunk is 31 characters and a NUL.
constexpr size_t ktIntDigits = 10;
// The reader in CID_hIntReadFromFile stores at most 31 characters before it gives up. bParseU32
// then sets the tighter limit of 10 digits, so a text of 11 to 31 digits is read to its NUL and
// refused afterwards.
constexpr size_t ktIntReadChunk = 32;
constexpr uint64_t kun64Decimal = 10;

// The registry and the league-team descriptor provided by the sports module.
std::atomic<KRA_OBJECT> ghRegistry{nullptr};
// CID_bInitialize reads this pointer and the song-tag one once, while it registers the types. A
// descriptor stored later has no effect until the registry is torn down and initialised again.
std::atomic<const CID_TYPE_INTERFACE_STRUCT*> gpsLeagueTeamType{nullptr};
std::atomic<const CID_TYPE_INTERFACE_STRUCT*> gpsSongTagType{nullptr};

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

CID_STRUCT* psCid(CID_OBJECT hCid)
{
    return static_cast<CID_STRUCT*>(hCid);
}

// Checks that a handle is live and carries a type before other code follows psType. The public
// operations rely on it, since they read hooks through psType without a further null check.
bool bValidCid(CID_OBJECT hCid)
{
    return hCid != CID_INVALID_OBJECT && KRAO_bValid(hCid) && psCid(hCid)->psType != nullptr;
}

// Holds the registry's lock for a scope.
class RegistryLock
{
  public:
    // The registry pointer is loaded once and kept, so the destructor unlocks the same object that
    // was locked even if CID_vUninitialize swaps the global to null in between.
    RegistryLock() : m_hRegistry(ghRegistry.load()), m_bHeld(false)
    {
        m_bHeld = m_hRegistry != nullptr && KRAO_bLock(m_hRegistry, KRAO_LOCK_WAIT_FOREVER);
    }
    ~RegistryLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hRegistry);
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    // Null tells the caller that there is no registry or that its lock could not be taken. Callers
    // test this before they touch the table, so a lookup before initialisation ends as "not
    // registered".
    CID_CTRL_STRUCT* ps() const { return m_bHeld ? static_cast<CID_CTRL_STRUCT*>(m_hRegistry) : nullptr; }

  private:
    KRA_OBJECT m_hRegistry; // the registry locked
    bool m_bHeld;           // the lock was taken
};

// The registered descriptor of a code, or null.
const CID_TYPE_INTERFACE_STRUCT* psTypeOf(uint32_t eType)
{
    RegistryLock sLock;
    if (sLock.ps() == nullptr || eType >= CID_NUM_TYPES)
    {
        return nullptr;
    }
    // The lock is dropped on return while the descriptor pointer lives on in CIDs. Descriptors
    // must therefore outlive each CID made from them, not just their time in the table.
    return sLock.ps()->apsTypes[eType];
}

CID_INT_STRUCT* psInt(void* pvValue)
{
    return static_cast<CID_INT_STRUCT*>(pvValue);
}

// Strict decimal: digits only, at most 10, no more than 2^32 - 1. FALSE otherwise.
bool bParseU32(const char* pacText, size_t tLength, uint32_t* pun32Value)
{
    // An empty text is refused here, and the length limit keeps the sum below within 64 bits: ten
    // digits reach at most 9999999999.
    if (tLength == 0 || tLength > ktIntDigits)
    {
        return false;
    }
    uint64_t un64Value = 0;
    for (size_t tIndex = 0; tIndex < tLength; ++tIndex)
    {
        if (pacText[tIndex] < '0' || pacText[tIndex] > '9')
        {
            return false;
        }
        un64Value = un64Value * kun64Decimal + static_cast<uint64_t>(pacText[tIndex] - '0');
    }
    // Ten digits can still exceed 32 bits. "4294967295" passes, while "4294967296" is refused
    // instead of wrapping to 0.
    if (un64Value > UINT32_MAX)
    {
        return false;
    }
    *pun32Value = static_cast<uint32_t>(un64Value);
    return true;
}

// Returns the byte count, or -1 when fewer bytes were written than asked for. Bytes already
// written by a short write stay in the file.
int32_t n32Put(OSAL_FILE_OBJECT hFile, const void* pvData, size_t tLength)
{
    return OSAL_tFwrite(pvData, 1, tLength, hFile) == tLength ? static_cast<int32_t>(tLength) : -1;
}

// A new CID object with flags and type; no value yet.
CID_OBJECT hNewCid(KRA_OBJECT hParent, const CID_TYPE_INTERFACE_STRUCT* psType, uint8_t un8Flags)
{
    // Callers rely on a new body starting out zeroed: until they fill them in, pvValue, the pool
    // entry and the equivalents must read as null, because CID_vFree and the text parsers test
    // them.
    CID_OBJECT hCid = KRAO_hCreate(kacCidName, sizeof(CID_STRUCT), hParent, 0);
    if (hCid != CID_INVALID_OBJECT)
    {
        psCid(hCid)->un8Flags = un8Flags;
        psCid(hCid)->psType = psType;
    }
    return hCid;
}

// The identifiers of a CID: itself, then its active equivalents.
template <typename Visit> bool bAnyIdentifier(CID_OBJECT hCid, Visit tnVisit)
{
    if (tnVisit(hCid))
    {
        return true;
    }
    // Active records form the front part of the chain, so the walk can stop at the first inactive
    // one. CID_bSetEquivalent keeps this true by filling the first inactive record, and
    // vDeactivateEquivalents by switching off the whole chain.
    for (CID_EQUIV_STRUCT* psRecord = psCid(hCid)->psEquivalents;
         psRecord != nullptr && psRecord->un8Active != 0; psRecord = psRecord->psNext)
    {
        if (bValidCid(psRecord->hCid) && tnVisit(psRecord->hCid))
        {
            return true;
        }
    }
    return false;
}

// Looking at the first record is enough, because no active record follows an inactive one.
bool bHasEquivalents(CID_OBJECT hCid)
{
    const CID_EQUIV_STRUCT* psRecord = psCid(hCid)->psEquivalents;
    return psRecord != nullptr && psRecord->un8Active != 0;
}

// Same type and equal values in equality mode.
bool bSameIdentifier(CID_OBJECT hA, CID_OBJECT hB)
{
    // Equivalents are left out here. The type codes are compared first because a value hook
    // understands the values of its own type only; a type without a compare hook matches nothing,
    // not even itself.
    const CID_STRUCT* psA = psCid(hA);
    const CID_STRUCT* psB = psCid(hB);
    return psA->psType->eType == psB->psType->eType && psA->psType->sValue.n16Compare != nullptr &&
           psA->psType->sValue.n16Compare(psA->pvValue, psB->pvValue, TRUE) == 0;
}

// Compares each identifier of one side with each of the other. If A is song id 9 with an
// equivalent artist id 5, and B is artist id 5 alone, the pair 5 and 5 makes them match although
// the main types differ. With no active equivalents on either side it answers false at once and
// leaves the plain comparison to the caller.
bool bEquivalentsMatch(CID_OBJECT hA, CID_OBJECT hB)
{
    if (!bHasEquivalents(hA) && !bHasEquivalents(hB))
    {
        return false;
    }
    return bAnyIdentifier(
        hA, [hB](CID_OBJECT hIdA)
        { return bAnyIdentifier(hB, [hIdA](CID_OBJECT hIdB) { return bSameIdentifier(hIdA, hIdB); }); });
}

// Records and their identifiers stay allocated and are only marked inactive, so that
// CID_bSetEquivalent can reuse the records. The old identifiers are freed at that reuse or in
// CID_vFree.
void vDeactivateEquivalents(CID_STRUCT* psBody)
{
    for (CID_EQUIV_STRUCT* psRecord = psBody->psEquivalents; psRecord != nullptr; psRecord = psRecord->psNext)
    {
        psRecord->un8Active = 0;
    }
}

// The state of one file read: the identifiers made so far bound the whole read.
struct ReadBudget
{
    uint32_t un32Identifiers; // identifiers read so far
};

// Reads one CID in the form CID_n32WriteToFile produces: name, comma, value, count with NUL, then
// that many CIDs of the same form, read by recursion. Any failure frees what was built so far and
// gives null, but the file position stays where the read stopped.
CID_OBJECT hReadOne(OSAL_FILE_OBJECT hFile, uint32_t un32Depth, ReadBudget& sBudget)
{
    // The depth bounds the recursion along one branch, while the budget is shared by reference and
    // counts the identifiers of the whole tree. Both are needed: a file can claim a huge count at
    // a shallow level without ever going deep.
    if (un32Depth > CID_MAX_READ_DEPTH || ++sBudget.un32Identifiers > CID_MAX_READ_IDENTIFIERS)
    {
        return CID_INVALID_OBJECT;
    }
    auto* pacName =
        static_cast<char*>(OSAL_pvMemoryAllocate(kacReadBufferName, CID_READ_NAME_BUFFER + 1, TRUE));
    if (pacName == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    size_t tLength = 0;
    bool bComma = false;
    // Reads byte by byte up to the comma, so nothing of the value is consumed. A name that fills
    // the buffer without a comma, or a file that ends early, leaves bComma false and the read
    // fails below.
    while (tLength < CID_READ_NAME_BUFFER)
    {
        char cByte = 0;
        if (OSAL_tFread(&cByte, 1, 1, hFile) != 1)
        {
            break;
        }
        if (cByte == kcComma)
        {
            bComma = true;
            break;
        }
        pacName[tLength++] = cByte;
    }
    // The buffer has one byte more than the loop can fill, so the terminator fits even after
    // CID_READ_NAME_BUFFER characters.
    pacName[tLength] = '\0';
    const CID_TYPE_INTERFACE_STRUCT* psType = nullptr;
    if (bComma)
    {
        // The name must be one of the names exactly (the buffer is terminated within its bounds).
        for (uint32_t eType = 0; eType < CID_NUM_TYPES && psType == nullptr; ++eType)
        {
            if (strcmp(pacName, kapacTypeNames[eType]) == 0)
            {
                psType = psTypeOf(eType);
            }
        }
    }
    OSAL_vMemoryFree(pacName);
    if (psType == nullptr || psType->sValue.pvReadFromFile == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    // The application flag lets the receiver of the result release it through CID_vDestroy, which
    // ignores CIDs with other flags.
    CID_OBJECT hCid = hNewCid(KRA_INVALID_OBJECT, psType, CID_FLAG_APPLICATION);
    if (hCid == CID_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    psCid(hCid)->pvValue = psType->sValue.pvReadFromFile(hFile);
    if (psCid(hCid)->pvValue == nullptr)
    {
        CID_vFree(hCid);
        return CID_INVALID_OBJECT;
    }
    // The count of equivalents: decimal digits and a NUL within CID_READ_COUNT_BYTES.
    char acCount[CID_READ_COUNT_BYTES] = {};
    size_t tDigits = 0;
    bool bEnded = false;
    while (tDigits < CID_READ_COUNT_BYTES)
    {
        char cByte = 0;
        if (OSAL_tFread(&cByte, 1, 1, hFile) != 1)
        {
            break;
        }
        if (cByte == '\0')
        {
            bEnded = true;
            break;
        }
        acCount[tDigits++] = cByte;
    }
    uint32_t un32Count = 0;
    // The digits are passed with their length because acCount need not hold a NUL: the loop can
    // fill all its bytes. A missing NUL, an empty count or a non-digit rejects the whole CID.
    if (!bEnded || !bParseU32(acCount, tDigits, &un32Count))
    {
        CID_vFree(hCid);
        return CID_INVALID_OBJECT;
    }
    for (uint32_t un32Index = 0; un32Index < un32Count; ++un32Index)
    {
        // CID_bSetEquivalent stores a duplicate of its own, so the CID just read is freed here
        // whether or not it was added. Without that, each equivalent in the file would leak once.
        CID_OBJECT hEquivalent = hReadOne(hFile, un32Depth + 1, sBudget);
        const bool bAdded = hEquivalent != CID_INVALID_OBJECT && CID_bSetEquivalent(hCid, hEquivalent);
        if (hEquivalent != CID_INVALID_OBJECT)
        {
            CID_vFree(hEquivalent);
        }
        if (!bAdded)
        {
            CID_vFree(hCid);
            return CID_INVALID_OBJECT;
        }
    }
    return hCid;
}

// The shared pool of a type, made on first use; null when it cannot be made.
CID_SPOOL_STRUCT* psSharedPool(CID_POOL_OBJECT hPool, const CID_TYPE_INTERFACE_STRUCT* psType)
{
    auto* psPool = static_cast<CID_POOL_STRUCT*>(hPool);
    // A reference to the slot, so that the assignment at the end stores the new shared pool in the
    // pool itself. It is set only after the list exists, so a half-made shared pool is not found
    // by a later call.
    CID_SPOOL_STRUCT*& psShared = psPool->apsShared[psType->eType];
    if (psShared != nullptr)
    {
        return psShared;
    }
    auto* psNew =
        static_cast<CID_SPOOL_STRUCT*>(KRAO_hCreate(kacSharedPoolName, sizeof(CID_SPOOL_STRUCT), hPool, 0));
    if (psNew == nullptr)
    {
        return nullptr;
    }
    psNew->psType = psType;
    if (OSAL_eLinkedListCreate(&psNew->hList, kacSharedListName, nullptr, OSAL_LL_OPTION_LINEAR) !=
        OSAL_SUCCESS)
    {
        KRAO_vDestroy(psNew);
        return nullptr;
    }
    psShared = psNew;
    return psShared;
}

// Moves a pooled CID's entry to the head (free) or the tail (in use) of its list.
bool bMoveInPool(CID_OBJECT hCid, bool bToHead)
{
    CID_STRUCT* psBody = psCid(hCid);
    auto* psShared = static_cast<CID_SPOOL_STRUCT*>(KRAO_hParent(hCid));
    if (psShared == nullptr || psBody->hPoolEntry == nullptr)
    {
        return false;
    }
    // The entry is taken out and a new one made, since the CID's place in the list tells free from
    // in use. hPoolEntry is cleared at once: if adding fails below, vFreePooled must not remove
    // the old entry a second time.
    if (OSAL_eLinkedListRemove(psBody->hPoolEntry) != OSAL_SUCCESS)
    {
        return false;
    }
    psBody->hPoolEntry = nullptr;
    // The first entry is looked up after the removal, so it cannot be the entry just removed. If
    // the CID was alone in the list this is null, and the plain add below serves for the head as
    // well as the tail.
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psShared->hList, nullptr);
    OSAL_RETURN_CODE_ENUM eResult = OSAL_SUCCESS;
    if (bToHead && hEntry != nullptr)
    {
        eResult = OSAL_eLinkedListAddBeforeEntry(psShared->hList, &hEntry, hCid);
    }
    else
    {
        hEntry = nullptr;
        eResult = OSAL_eLinkedListAdd(psShared->hList, &hEntry, hCid);
    }
    if (eResult != OSAL_SUCCESS)
    {
        return false;
    }
    psBody->hPoolEntry = hEntry;
    return true;
}

// Frees a pooled CID for good (its entry leaves the list).
void vFreePooled(CID_OBJECT hCid)
{
    // The entry must leave the list before the object goes. Otherwise the list would keep a
    // dangling pointer, which CID_hCreateFromPool could pick up as its first element.
    if (psCid(hCid)->hPoolEntry != nullptr)
    {
        OSAL_eLinkedListRemove(psCid(hCid)->hPoolEntry);
        psCid(hCid)->hPoolEntry = nullptr;
    }
    CID_vFree(hCid);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Integer values
// ---------------------------------------------------------------------------------------------

void* CID_hIntCreate(const void* pvRaw, size_t /*tCapacity*/, KRA_OBJECT hOwner, BOOLEAN bConstant)
{
    if (pvRaw == nullptr)
    {
        return nullptr;
    }
    auto* psValue = static_cast<CID_INT_STRUCT*>(KRAO_hCreate(kacIntName, sizeof(CID_INT_STRUCT), hOwner, 0));
    if (psValue != nullptr)
    {
        // The raw value is copied as four bytes in host order, so pvRaw needs no particular
        // alignment but must point to at least four readable bytes.
        memcpy(&psValue->un32Value, pvRaw, sizeof(uint32_t));
        psValue->un8Constant = bConstant ? 1 : 0;
    }
    return psValue;
}

void CID_vIntDestroy(void* pvValue)
{
    if (pvValue != nullptr && KRAO_bValid(pvValue))
    {
        KRAO_vDestroy(pvValue);
    }
}

// The copy belongs to no owner, so CID_vFree has to release it through the type's destroy hook.
// The constant mark is copied along with the number: the duplicate of a constant value is constant
// too.
void* CID_hIntDuplicate(void* pvValue)
{
    if (pvValue == nullptr)
    {
        return nullptr;
    }
    auto* psCopy = static_cast<CID_INT_STRUCT*>(KRAO_hCreate(kacIntName, sizeof(CID_INT_STRUCT), nullptr, 0));
    if (psCopy != nullptr)
    {
        *psCopy = *psInt(pvValue);
    }
    return psCopy;
}

// FALSE covers three cases: a bad argument, a constant value and a value that already equals the
// new one. A caller cannot read it as an error by itself; CID_hCreateFromPool depends on the
// "unchanged" meaning.
BOOLEAN CID_bIntModify(void** ppvValue, const void* pvRaw)
{
    if (ppvValue == nullptr || *ppvValue == nullptr || pvRaw == nullptr)
    {
        return FALSE;
    }
    CID_INT_STRUCT* psValue = psInt(*ppvValue);
    uint32_t un32Raw = 0;
    memcpy(&un32Raw, pvRaw, sizeof(un32Raw));
    if (psValue->un8Constant != 0 || psValue->un32Value == un32Raw)
    {
        return FALSE;
    }
    psValue->un32Value = un32Raw;
    return TRUE;
}

BOOLEAN CID_bIntCopy(void** ppvValue, void* pvOther)
{
    if (ppvValue == nullptr || *ppvValue == nullptr || pvOther == nullptr)
    {
        return FALSE;
    }
    *psInt(*ppvValue) = *psInt(pvOther);
    return TRUE;
}

// Gives the widest case, the 10 digits of 4294967295, whatever the value is. It is an upper bound
// for a buffer and has no room for a NUL, which CID_tIntToString does not write either.
size_t CID_tIntStringSize(void* /*pvValue*/)
{
    return ktIntDigits;
}

// In equality mode a difference is 1 whichever side is larger, so the sign means something only
// when bEquality is FALSE: then 3 against 7 gives -1 and 7 against 3 gives 1. The values are
// compared, not subtracted, so large unsigned numbers cannot overflow the result.
int16_t CID_n16IntCompare(void* pvA, void* pvB, BOOLEAN bEquality)
{
    if (pvA == nullptr || pvB == nullptr)
    {
        return CID_COMPARE_INVALID;
    }
    const uint32_t un32A = psInt(pvA)->un32Value;
    const uint32_t un32B = psInt(pvB)->un32Value;
    if (un32A == un32B)
    {
        return 0;
    }
    if (bEquality)
    {
        return 1;
    }
    return un32A < un32B ? -1 : 1;
}

// Writes the decimal digits and their NUL and returns both together: the value 42 gives three
// bytes and the result 3. CID_hIntReadFromFile needs that NUL to find the end.
int32_t CID_n32IntWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    if (pvValue == nullptr || hFile == nullptr)
    {
        return -1;
    }
    char acText[ktIntDigits + 1];
    const int iLength = snprintf(acText, sizeof(acText), "%" PRIu32, psInt(pvValue)->un32Value);
    if (iLength <= 0)
    {
        return -1;
    }
    return n32Put(hFile, acText, static_cast<size_t>(iLength) + 1); // with its NUL
}

// Copies the digits without a NUL and moves the cursor just past them. The caller's buffer needs
// up to 10 bytes, and the caller adds a terminator if it wants one.
size_t CID_tIntToString(void* pvValue, char** ppacCursor)
{
    if (pvValue == nullptr || ppacCursor == nullptr || *ppacCursor == nullptr)
    {
        return 0;
    }
    char acText[ktIntDigits + 1];
    const int iLength = snprintf(acText, sizeof(acText), "%" PRIu32, psInt(pvValue)->un32Value);
    if (iLength <= 0)
    {
        return 0;
    }
    memcpy(*ppacCursor, acText, static_cast<size_t>(iLength));
    *ppacCursor += iLength;
    return static_cast<size_t>(iLength);
}

void* CID_hIntReadFromFile(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return nullptr;
    }
    char acText[ktIntReadChunk] = {};
    size_t tLength = 0;
    for (;;)
    {
        char cByte = 0;
        if (OSAL_tFread(&cByte, 1, 1, hFile) != 1)
        {
            return nullptr; // the end before the NUL
        }
        if (cByte == '\0')
        {
            break;
        }
        // The check comes before the store, so 31 characters are accepted and the last array
        // element stays zero. The 32nd character before a NUL ends the read with null.
        if (tLength == ktIntReadChunk - 1)
        {
            return nullptr; // no NUL within the chunk
        }
        acText[tLength++] = cByte;
    }
    uint32_t un32Value = 0;
    if (!bParseU32(acText, tLength, &un32Value))
    {
        return nullptr;
    }
    return CID_hIntCreate(&un32Value, 0, nullptr, FALSE);
}

// Takes the digits at the cursor and stops at the first other character. The cursor moves only on
// success, so after FALSE the caller still stands at the start of the text. A null *ppvValue gets
// a new value under hOwner; an existing one is overwritten and loses its constant mark.
BOOLEAN CID_bIntFromString(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner)
{
    if (ppvValue == nullptr || ppacText == nullptr || *ppacText == nullptr)
    {
        return FALSE;
    }
    const char* pacText = *ppacText;
    size_t tDigits = 0;
    // The loop may count to 11, one more than allowed, so that bParseU32 sees an overlong number
    // and refuses it. Stopping at 10 would silently cut "12345678901" to "1234567890".
    while (tDigits <= ktIntDigits && pacText[tDigits] >= '0' && pacText[tDigits] <= '9')
    {
        ++tDigits;
    }
    uint32_t un32Value = 0;
    if (!bParseU32(pacText, tDigits, &un32Value))
    {
        return FALSE;
    }
    if (*ppvValue == nullptr)
    {
        *ppvValue = CID_hIntCreate(&un32Value, 0, hOwner, FALSE);
        if (*ppvValue == nullptr)
        {
            return FALSE;
        }
    }
    else
    {
        psInt(*ppvValue)->un32Value = un32Value;
        psInt(*ppvValue)->un8Constant = 0;
    }
    *ppacText = pacText + tDigits;
    return TRUE;
}

int32_t CID_n32IntPrint(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    if (pvValue == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Printed = 0;
    const int iFirst = OSAL_iPrintf(hFile, "Integer: hInteger = %p\n", pvValue);
    const int iSecond = OSAL_iPrintf(hFile, "\tValue = %" PRIu32 "\n", psInt(pvValue)->un32Value);
    n32Printed += iFirst > 0 ? iFirst : 0;
    n32Printed += iSecond > 0 ? iSecond : 0;
    return n32Printed;
}

// Copies the number out as four bytes in host order and returns 4. The caller's buffer must hold
// them.
int32_t CID_tIntGetValue(void* pvValue, void* pvOut)
{
    if (pvValue == nullptr || pvOut == nullptr)
    {
        return -1;
    }
    memcpy(pvOut, &psInt(pvValue)->un32Value, sizeof(uint32_t));
    return static_cast<int32_t>(sizeof(uint32_t));
}

// ---------------------------------------------------------------------------------------------
// Text values
// ---------------------------------------------------------------------------------------------

void* CID_hTextCreate(const void* pvRaw, size_t tCapacity, KRA_OBJECT hOwner, BOOLEAN bConstant)
{
    const auto* pacText = static_cast<const char*>(pvRaw);
    // A null or empty text is refused before any string is made; the callers treat the null value
    // as failure and free the CID they had begun.
    if (pacText == nullptr || pacText[0] == '\0')
    {
        return nullptr; // an empty text gives no value
    }
    if (bConstant)
    {
        return STRING_hCreateConst(pacText, strlen(pacText));
    }
    if (hOwner == KRA_INVALID_OBJECT)
    {
        STRING_OBJECT hConst = STRING_hCreateConst(pacText, strlen(pacText));
        STRING_OBJECT hCopy = STRING_INVALID_OBJECT;
        if (hConst != STRING_INVALID_OBJECT)
        {
            hCopy = STRING_hCreate(pacText, tCapacity);
            STRING_vDestroyInternal(hConst);
        }
        return hCopy;
    }
    // With an owner the string is made as its child. The CID functions here pass the new CID as
    // owner, so the value hangs below the identifier it belongs to.
    return STRING_hCreateChild(hOwner, pacText, strlen(pacText), tCapacity);
}

void CID_vTextDestroy(void* pvValue)
{
    STRING_vDestroyInternal(pvValue);
}

void* CID_hTextDuplicate(void* pvValue)
{
    return STRING_hDuplicate(pvValue);
}

BOOLEAN CID_bTextModify(void** ppvValue, const void* pvRaw)
{
    if (ppvValue == nullptr)
    {
        return FALSE;
    }
    return STRING_bModifyCStr(*ppvValue, static_cast<const char*>(pvRaw));
}

// Copies pvOther into the existing string and then checks the outcome: the count copied, the new
// size and the content must all agree with the source. A partial copy therefore gives FALSE,
// though the target may have changed by then.
BOOLEAN CID_bTextCopy(void** ppvValue, void* pvOther)
{
    if (ppvValue == nullptr)
    {
        return FALSE;
    }
    const size_t tLength = STRING_tSize(pvOther);
    return STRING_tCopy(pvOther, *ppvValue) == tLength && STRING_tSize(*ppvValue) == tLength &&
           STRING_n16Compare(pvOther, *ppvValue, TRUE) == 0;
}

// Counts the NUL, unlike the integer variant, because CID_tTextToString writes one.
size_t CID_tTextStringSize(void* pvValue)
{
    return STRING_tSize(pvValue) + 1;
}

int16_t CID_n16TextCompare(void* pvA, void* pvB, BOOLEAN bEquality)
{
    return STRING_n16Compare(pvA, pvB, bEquality);
}

// Adds a NUL after the text and counts it in the result, since the reader takes the NUL as the end
// of the value and the start of the equivalents count.
int32_t CID_n32TextWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    const int32_t n32Text = STRING_n32WriteToFile(pvValue, hFile);
    if (n32Text < 0)
    {
        return -1;
    }
    const char cNul = '\0';
    return n32Put(hFile, &cNul, 1) < 0 ? -1 : n32Text + 1;
}

// The cursor ends behind the NUL, so the next item can follow directly. The buffer must have room
// for the text and one more byte, as CID_tTextStringSize reports.
size_t CID_tTextToString(void* pvValue, char** ppacCursor)
{
    if (ppacCursor == nullptr || *ppacCursor == nullptr || !KRAO_bValid(pvValue))
    {
        return 0;
    }
    const size_t tLength = STRING_tSize(pvValue);
    const size_t tCopied = STRING_tCopyToCStr(pvValue, *ppacCursor, tLength + 1);
    *ppacCursor += tLength + 1;
    return tCopied;
}

void* CID_hTextReadFromFile(OSAL_FILE_OBJECT hFile)
{
    STRING_OBJECT hString = STRING_hReadFromFileChild(KRA_INVALID_OBJECT, hFile);
    if (hString != STRING_INVALID_OBJECT && STRING_tSize(hString) == 0)
    {
        // An empty text is no value.
        STRING_vDestroyInternal(hString);
        return nullptr;
    }
    return hString;
}

// Takes everything up to the NUL as the value, commas included, and leaves the cursor behind the
// NUL. An empty text is refused. As with the integer form, the cursor stays put on failure.
BOOLEAN CID_bTextFromString(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner)
{
    if (ppvValue == nullptr || ppacText == nullptr || *ppacText == nullptr || (*ppacText)[0] == '\0')
    {
        return FALSE;
    }
    const char* pacText = *ppacText;
    const size_t tLength = strlen(pacText);
    BOOLEAN bResult = FALSE;
    if (*ppvValue == nullptr)
    {
        *ppvValue = CID_hTextCreate(pacText, CID_TEXT_MIN_CAPACITY, hOwner, FALSE);
        bResult = *ppvValue != nullptr;
    }
    else
    {
        bResult = STRING_bModifyCStr(*ppvValue, pacText);
    }
    if (bResult)
    {
        *ppacText = pacText + tLength + 1;
    }
    return bResult;
}

int32_t CID_n32TextPrint(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    return STRING_n32Print(pvValue, hFile);
}

// Writes the text with its NUL and returns that size: "abc" gives 4. The buffer size is not passed
// in, so the caller must know it is large enough.
int32_t CID_tTextGetValue(void* pvValue, void* pvOut)
{
    if (pvOut == nullptr || !KRAO_bValid(pvValue))
    {
        return -1;
    }
    const size_t tLength = STRING_tSize(pvValue);
    STRING_tCopyToCStr(pvValue, static_cast<char*>(pvOut), tLength + 1);
    return tLength + 1 > INT32_MAX ? -1 : static_cast<int32_t>(tLength + 1);
}

namespace
{

// The types this module registers itself.
constexpr CID_TYPE_INTERFACE_STRUCT ksSongTagType = {
    CID_SONG_TAG_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
constexpr CID_TYPE_INTERFACE_STRUCT ksArtistType = {
    CID_ARTIST_TEXT, nullptr, nullptr, nullptr, CID_TEXT_MIN_CAPACITY, CID_TEXT_VALUE_INTERFACE};
constexpr CID_TYPE_INTERFACE_STRUCT ksTitleType = {
    CID_TITLE_TEXT, nullptr, nullptr, nullptr, CID_TEXT_MIN_CAPACITY, CID_TEXT_VALUE_INTERFACE};
constexpr CID_TYPE_INTERFACE_STRUCT ksComposerType = {
    CID_COMPOSER_TEXT, nullptr, nullptr, nullptr, CID_TEXT_MIN_CAPACITY, CID_TEXT_VALUE_INTERFACE};
constexpr CID_TYPE_INTERFACE_STRUCT ksContentInfoType = {
    CID_CONTENTINFO_TEXT, nullptr, nullptr, nullptr, CID_TEXT_MIN_CAPACITY, CID_TEXT_VALUE_INTERFACE};

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

BOOLEAN CID_bInitialize(KRA_OBJECT /*hOwner*/)
{
    if (ghRegistry.load() != nullptr)
    {
        return TRUE;
    }
    KRA_OBJECT hRegistry =
        KRAO_hCreate(kacCtrlName, sizeof(CID_CTRL_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hRegistry == nullptr)
    {
        return FALSE;
    }
    // The registry's lock must be free before the registry is published, because the registrations
    // below take it again through RegistryLock, as do lookups from other threads.
    KRAO_vUnlock(hRegistry);
    KRA_OBJECT hExpected = nullptr;
    // Two threads can both pass the null check above. The exchange lets one registry in; the loser
    // destroys its own and reports success.
    if (!ghRegistry.compare_exchange_strong(hExpected, hRegistry))
    {
        KRAO_vDestroy(hRegistry);
        return TRUE;
    }
    // A descriptor handed over through CID_vProvideSongTagType takes the place of the built-in
    // song-tag type. It must have been handed over before this point.
    const CID_TYPE_INTERFACE_STRUCT* psSongTag = gpsSongTagType.load();
    const CID_TYPE_INTERFACE_STRUCT* apsOwn[] = {
        &ksArtistType,      &ksTitleType,
        &ksComposerType,    psSongTag != nullptr ? psSongTag : &ksSongTagType,
        &ksContentInfoType, gpsLeagueTeamType.load()};
    for (const CID_TYPE_INTERFACE_STRUCT* psType : apsOwn)
    {
        if (psType == nullptr)
        {
            // The league-team type comes with the sports module; without it the slot stays free.
            continue;
        }
        if (!CID_bRegisterType(psType))
        {
            // Tears down the types registered so far, running their uninit hooks, so a failed
            // start leaves no registry behind and can be tried again.
            CID_vUninitialize();
            return FALSE;
        }
    }
    return TRUE;
}

void CID_vUninitialize(void)
{
    KRA_OBJECT hRegistry = ghRegistry.load();
    if (hRegistry == nullptr)
    {
        return;
    }
    // The table is copied and cleared under the lock, and the hooks run after the lock is
    // released. From the clearing on, lookups find no types, and a hook that looks up a type does
    // so without this function holding the lock.
    const CID_TYPE_INTERFACE_STRUCT* apsTypes[CID_NUM_TYPES] = {};
    {
        RegistryLock sLock;
        if (sLock.ps() != nullptr)
        {
            memcpy(apsTypes, sLock.ps()->apsTypes, sizeof(apsTypes));
            memset(sLock.ps()->apsTypes, 0, sizeof(sLock.ps()->apsTypes));
        }
    }
    for (const CID_TYPE_INTERFACE_STRUCT* psType : apsTypes)
    {
        if (psType != nullptr && psType->vUninit != nullptr)
        {
            psType->vUninit();
        }
    }
    // Only the caller that swaps the pointer to null destroys the registry, so two overlapping
    // calls do not destroy it twice.
    if (ghRegistry.compare_exchange_strong(hRegistry, nullptr))
    {
        KRAO_vDestroy(hRegistry);
    }
}

void CID_vProvideLeagueTeamType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor)
{
    gpsLeagueTeamType.store(psDescriptor);
}

void CID_vProvideSongTagType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor)
{
    gpsSongTagType.store(psDescriptor);
}

// Claims a free slot for the descriptor; a code that is already taken is refused, not replaced.
// The pointer itself is stored, so the descriptor must stay alive.
BOOLEAN CID_bRegisterType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor)
{
    if (psDescriptor == nullptr || psDescriptor->eType >= CID_NUM_TYPES)
    {
        return FALSE;
    }
    RegistryLock sLock;
    CID_CTRL_STRUCT* psCtrl = sLock.ps();
    if (psCtrl == nullptr || psCtrl->apsTypes[psDescriptor->eType] != nullptr)
    {
        return FALSE;
    }
    psCtrl->apsTypes[psDescriptor->eType] = psDescriptor;
    // The init hook runs with the registry locked and its slot already filled. If it refuses, the
    // slot is emptied again, so CID_vUninitialize will not call the uninit hook of a type that did
    // not start.
    if (psDescriptor->bInit != nullptr && !psDescriptor->bInit())
    {
        psCtrl->apsTypes[psDescriptor->eType] = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOLEAN CID_bTypeRegistered(uint32_t eType)
{
    return psTypeOf(eType) != nullptr;
}

// Compares just the length of each name, because the text goes on with a comma and the value:
// "CID_TITLE_TEXT,Hello" yields CID_TITLE_TEXT. No name in the table is the beginning of another,
// so the search order does not matter.
CID_TYPE_ENUM CID_eTypeFromName(const char* pacText)
{
    if (pacText == nullptr)
    {
        return CID_INVALID;
    }
    for (uint32_t eType = 0; eType < CID_NUM_TYPES; ++eType)
    {
        if (strncmp(pacText, kapacTypeNames[eType], strlen(kapacTypeNames[eType])) == 0)
        {
            return static_cast<CID_TYPE_ENUM>(eType);
        }
    }
    return CID_INVALID;
}

const char* CID_pacTypeName(uint32_t eType)
{
    return eType < CID_NUM_TYPES ? kapacTypeNames[eType] : kacInvalidName;
}

// ---------------------------------------------------------------------------------------------
// Creation, pools and release
// ---------------------------------------------------------------------------------------------

CID_OBJECT CID_hCreate(uint32_t eType, const void* pvRaw)
{
    const CID_TYPE_INTERFACE_STRUCT* psType = psTypeOf(eType);
    if (psType == nullptr || pvRaw == nullptr || psType->sValue.pvCreate == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    CID_OBJECT hCid = hNewCid(KRA_INVALID_OBJECT, psType, CID_FLAG_LIBRARY);
    if (hCid == CID_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    // The value is created as constant, so for integer types a later CID_bModify leaves the number
    // alone. Pooled CIDs pass FALSE instead, because their values are rewritten on reuse.
    psCid(hCid)->pvValue = psType->sValue.pvCreate(pvRaw, psType->tMinimumCapacity, hCid, TRUE);
    if (psCid(hCid)->pvValue == nullptr)
    {
        CID_vFree(hCid);
        return CID_INVALID_OBJECT;
    }
    return hCid;
}

// Gives a library-flagged CID, reusing a free one of the same type when the pool has one. Without
// a usable pool, or when the shared pool cannot be made, it makes a standalone CID; CID_vRelease
// tells the two apart by the pool entry.
CID_OBJECT CID_hCreateFromPool(CID_POOL_OBJECT hPool, uint32_t eType, const void* pvRaw)
{
    if (pvRaw == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    // Held until the function returns, so two calls cannot create the same shared pool twice or
    // take the same free CID.
    RegistryLock sLock;
    if (sLock.ps() == nullptr || eType >= CID_NUM_TYPES || sLock.ps()->apsTypes[eType] == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    const CID_TYPE_INTERFACE_STRUCT* psType = sLock.ps()->apsTypes[eType];
    CID_SPOOL_STRUCT* psShared = nullptr;
    if (hPool != nullptr && KRAO_bValid(hPool))
    {
        psShared = psSharedPool(hPool, psType);
    }
    if (psShared != nullptr)
    {
        void* pvFirst = nullptr;
        OSAL_hLinkedListFirst(psShared->hList, &pvFirst);
        // Free CIDs stand at the front of the list, so one look at the first decides: if it is in
        // use, there are no free ones and a new CID is made. With the list free A, used B, this
        // takes A and moves it behind B.
        if (pvFirst != nullptr && psCid(pvFirst)->un8Flags == CID_FLAG_FREE)
        {
            CID_OBJECT hCid = pvFirst;
            CID_STRUCT* psBody = psCid(hCid);
            psBody->un8Flags = CID_FLAG_LIBRARY;
            if (!bMoveInPool(hCid, false))
            {
                vFreePooled(hCid);
                return CID_INVALID_OBJECT;
            }
            // A returned CID keeps its old equivalents. They must be switched off before reuse, or
            // the new value would still match the identifiers of the previous one.
            vDeactivateEquivalents(psBody);
            if (psBody->pvValue == nullptr || psType->sValue.bModify == nullptr)
            {
                CID_vReturnToPool(hCid);
                return CID_INVALID_OBJECT;
            }
            // FALSE here only says the value was already that one.
            psType->sValue.bModify(&psBody->pvValue, pvRaw);
            return hCid;
        }
        CID_OBJECT hCid = hNewCid(psShared, psType, CID_FLAG_LIBRARY);
        if (hCid == CID_INVALID_OBJECT)
        {
            return CID_INVALID_OBJECT;
        }
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        if (OSAL_eLinkedListAdd(psShared->hList, &hEntry, hCid) != OSAL_SUCCESS)
        {
            // No list entry exists yet, so plain CID_vFree is enough. Once hPoolEntry is set,
            // failures must go through vFreePooled, which also takes the entry out of the list.
            CID_vFree(hCid);
            return CID_INVALID_OBJECT;
        }
        psCid(hCid)->hPoolEntry = hEntry;
        psCid(hCid)->pvValue = psType->sValue.pvCreate(pvRaw, psType->tMinimumCapacity, hCid, FALSE);
        if (psCid(hCid)->pvValue == nullptr)
        {
            vFreePooled(hCid);
            return CID_INVALID_OBJECT;
        }
        return hCid;
    }
    CID_OBJECT hCid = hNewCid(KRA_INVALID_OBJECT, psType, CID_FLAG_LIBRARY);
    if (hCid == CID_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    psCid(hCid)->pvValue = psType->sValue.pvCreate(pvRaw, psType->tMinimumCapacity, hCid, FALSE);
    if (psCid(hCid)->pvValue == nullptr)
    {
        CID_vFree(hCid);
        return CID_INVALID_OBJECT;
    }
    return hCid;
}

// The release to use for a CID from CID_hCreateFromPool: a pooled CID goes back to its list for
// reuse, another one is freed. Afterwards the handle must not be used, even though a pooled object
// still exists and passes the validity check.
void CID_vRelease(CID_OBJECT hCid)
{
    if (!bValidCid(hCid))
    {
        return;
    }
    if (psCid(hCid)->hPoolEntry != nullptr)
    {
        CID_vReturnToPool(hCid);
        return;
    }
    CID_vFree(hCid);
}

CID_POOL_OBJECT CID_hCreatePool(KRA_OBJECT hOwner)
{
    if (hOwner != KRA_INVALID_OBJECT && !KRAO_bValid(hOwner))
    {
        return nullptr;
    }
    return KRAO_hCreate(kacPoolName, sizeof(CID_POOL_STRUCT), hOwner, 0);
}

// Frees pooled CIDs whether free or in use, so handles still held elsewhere become invalid with
// the pool. It works from the inside out: CIDs, list, shared pool, and the pool object last.
void CID_vDestroyPool(CID_POOL_OBJECT hPool)
{
    if (hPool == nullptr || !KRAO_bValid(hPool))
    {
        return;
    }
    auto* psPool = static_cast<CID_POOL_STRUCT*>(hPool);
    for (CID_SPOOL_STRUCT*& psShared : psPool->apsShared)
    {
        if (psShared == nullptr)
        {
            continue;
        }
        void* pvCid = nullptr;
        // Starts again from the first entry each round, since the entry just visited has been
        // removed and cannot lead to the next one.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psShared->hList, &pvCid); hEntry != nullptr;
             hEntry = OSAL_hLinkedListFirst(psShared->hList, &pvCid))
        {
            OSAL_eLinkedListRemove(hEntry);
            psCid(pvCid)->hPoolEntry = nullptr;
            CID_vFree(pvCid);
        }
        OSAL_eLinkedListDelete(psShared->hList);
        KRAO_vDestroy(psShared);
        psShared = nullptr;
    }
    KRAO_vDestroy(hPool);
}

// Marks the CID free and moves it to the front, where the next creation looks. Its value and
// equivalents stay until then. If it cannot be moved, for instance because it has no pool entry,
// it is freed instead.
void CID_vReturnToPool(CID_OBJECT hCid)
{
    if (!bValidCid(hCid))
    {
        return;
    }
    psCid(hCid)->un8Flags = CID_FLAG_FREE;
    if (!bMoveInPool(hCid, true))
    {
        vFreePooled(hCid);
    }
}

// Frees a CID with its equivalents and value, whatever its flags. It does not touch the pool list,
// so a pooled CID must have left its list first.
void CID_vFree(CID_OBJECT hCid)
{
    if (hCid == CID_INVALID_OBJECT || !KRAO_bValid(hCid))
    {
        return;
    }
    CID_STRUCT* psBody = psCid(hCid);
    CID_EQUIV_STRUCT* psRecord = psBody->psEquivalents;
    psBody->psEquivalents = nullptr;
    while (psRecord != nullptr)
    {
        CID_EQUIV_STRUCT* psNext = psRecord->psNext;
        // Equivalents added by CID_bSetEquivalent are duplicates with the application flag and
        // belong to this CID. Inactive records are included, since their identifiers are still
        // allocated. An identifier that is no longer valid reads as flags 0 and is passed over.
        if (psRecord->hCid != CID_INVALID_OBJECT && CID_un8Flags(psRecord->hCid) == CID_FLAG_APPLICATION)
        {
            CID_vFree(psRecord->hCid);
        }
        KRAO_vDestroy(psRecord);
        psRecord = psNext;
    }
    // The value is destroyed explicitly because it may have no owner: duplicated integers and
    // those read from a file are made without one and would outlive the CID.
    if (psBody->pvValue != nullptr && psBody->psType != nullptr && psBody->psType->sValue.vDestroy != nullptr)
    {
        psBody->psType->sValue.vDestroy(psBody->pvValue);
    }
    psBody->pvValue = nullptr;
    KRAO_vDestroy(hCid);
}

// ---------------------------------------------------------------------------------------------
// Interface operations
// ---------------------------------------------------------------------------------------------

void CID_vDestroy(CID_OBJECT hCid)
{
    // Clients can destroy only what was made for them, such as duplicates and CIDs read from a
    // file. A call on a library CID does nothing, so it cannot pull an identifier out of a pool.
    if (bValidCid(hCid) && psCid(hCid)->un8Flags == CID_FLAG_APPLICATION)
    {
        CID_vFree(hCid);
    }
}

// Answers 0 for a match, directly or through an equivalent, -1 for no match and
// CID_COMPARE_INVALID for a bad handle. The -1 carries no order; CID_n16Compare is the one to sort
// with.
int16_t CID_n16Equal(CID_OBJECT hA, CID_OBJECT hB)
{
    if (!bValidCid(hA) || !bValidCid(hB))
    {
        return CID_COMPARE_INVALID;
    }
    if (bSameIdentifier(hA, hB) || bEquivalentsMatch(hA, hB))
    {
        return 0;
    }
    return -1;
}

int16_t CID_n16Compare(CID_OBJECT hA, CID_OBJECT hB)
{
    if (!bValidCid(hA) || !bValidCid(hB))
    {
        return CID_COMPARE_INVALID;
    }
    // Equivalents come before the order, so two CIDs that share an identifier compare as 0 even
    // when their own types or values differ.
    if (bEquivalentsMatch(hA, hB))
    {
        return 0;
    }
    const CID_STRUCT* psA = psCid(hA);
    const CID_STRUCT* psB = psCid(hB);
    if (psA->psType->eType != psB->psType->eType)
    {
        // Different types are ordered by type code. The codes are below CID_NUM_TYPES, so the
        // difference fits: a CID_AID against a CID_TITLE_TEXT gives 1 - 9 = -8.
        return static_cast<int16_t>(static_cast<int32_t>(psA->psType->eType) -
                                    static_cast<int32_t>(psB->psType->eType));
    }
    if (psA->psType->sValue.n16Compare == nullptr)
    {
        return CID_COMPARE_INVALID;
    }
    return psA->psType->sValue.n16Compare(psA->pvValue, psB->pvValue, FALSE);
}

// Makes a standalone copy flagged for the application, with copies of the active equivalents.
// CID_bSetEquivalent calls back here for each, so their own equivalents are copied as well. If any
// step fails, the partial copy is freed and the answer is null.
CID_OBJECT CID_hDuplicate(CID_OBJECT hCid)
{
    if (!bValidCid(hCid))
    {
        return CID_INVALID_OBJECT;
    }
    const CID_STRUCT* psBody = psCid(hCid);
    if (psBody->psType->sValue.pvDuplicate == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    CID_OBJECT hCopy = hNewCid(KRA_INVALID_OBJECT, psBody->psType, CID_FLAG_APPLICATION);
    if (hCopy == CID_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    psCid(hCopy)->pvValue = psBody->psType->sValue.pvDuplicate(psBody->pvValue);
    if (psCid(hCopy)->pvValue == nullptr)
    {
        CID_vFree(hCopy);
        return CID_INVALID_OBJECT;
    }
    for (const CID_EQUIV_STRUCT* psRecord = psBody->psEquivalents;
         psRecord != nullptr && psRecord->un8Active != 0; psRecord = psRecord->psNext)
    {
        if (!CID_bSetEquivalent(hCopy, psRecord->hCid))
        {
            CID_vFree(hCopy);
            return CID_INVALID_OBJECT;
        }
    }
    return hCopy;
}

BOOLEAN CID_bAddEquivalent(CID_OBJECT hCid, CID_OBJECT hOther)
{
    return CID_bSetEquivalent(hCid, hOther);
}

// Stores a duplicate, so the caller keeps hOther and must still release it. A CID cannot become
// its own equivalent, but adding the same other CID twice is not detected and gives two records.
BOOLEAN CID_bSetEquivalent(CID_OBJECT hCid, CID_OBJECT hOther)
{
    if (!bValidCid(hCid) || !bValidCid(hOther) || hCid == hOther)
    {
        return FALSE;
    }
    // The duplicate is made before the chain is touched, so a failure here leaves the equivalents
    // as they were.
    CID_OBJECT hCopy = CID_hDuplicate(hOther);
    if (hCopy == CID_INVALID_OBJECT)
    {
        return FALSE;
    }
    CID_STRUCT* psBody = psCid(hCid);
    CID_EQUIV_STRUCT** ppsLink = &psBody->psEquivalents;
    // Stops at the link of the first inactive record or at the end of the chain. Filling exactly
    // that place keeps the active records together at the front, which the walks over them depend
    // on.
    while (*ppsLink != nullptr && (*ppsLink)->un8Active != 0)
    {
        ppsLink = &(*ppsLink)->psNext;
    }
    CID_EQUIV_STRUCT* psRecord = *ppsLink;
    if (psRecord != nullptr)
    {
        // A free record: its old identifier goes, the new duplicate takes its place.
        if (psRecord->hCid != CID_INVALID_OBJECT && CID_un8Flags(psRecord->hCid) == CID_FLAG_APPLICATION)
        {
            CID_vFree(psRecord->hCid);
        }
    }
    else
    {
        psRecord = static_cast<CID_EQUIV_STRUCT*>(
            KRAO_hCreate(kacEquivName, sizeof(CID_EQUIV_STRUCT), KRAO_hParent(hCid), 0));
        if (psRecord == nullptr)
        {
            CID_vFree(hCopy);
            return FALSE;
        }
        *ppsLink = psRecord;
    }
    psRecord->hCid = hCopy;
    psRecord->un8Active = 1;
    return TRUE;
}

// Writes name, comma, value, the count of active equivalents with a NUL, then each equivalent in
// the same form. An integer CID_PID with value 5 and no equivalents takes 7 + 1 + 2 + 2 = 12
// bytes. On -1 a partial record may already be in the file.
int32_t CID_n32WriteToFile(CID_OBJECT hCid, OSAL_FILE_OBJECT hFile)
{
    if (!bValidCid(hCid) || hFile == nullptr)
    {
        return -1;
    }
    const CID_STRUCT* psBody = psCid(hCid);
    const char* pacName = CID_pacTypeName(psBody->psType->eType);
    int64_t n64Total = 0;
    if (n32Put(hFile, pacName, strlen(pacName)) < 0 || n32Put(hFile, &kcComma, 1) < 0)
    {
        return -1;
    }
    n64Total += static_cast<int64_t>(strlen(pacName)) + 1;
    if (psBody->psType->sValue.n32WriteToFile == nullptr)
    {
        return static_cast<int32_t>(n64Total);
    }
    const int32_t n32Value = psBody->psType->sValue.n32WriteToFile(psBody->pvValue, hFile);
    if (n32Value < 0)
    {
        return -1;
    }
    n64Total += n32Value;
    uint32_t un32Count = 0;
    // Counted first because the count precedes the equivalents in the file. It must use the same
    // stop condition as the writing loop below, or hReadOne would expect a different number of
    // CIDs.
    for (const CID_EQUIV_STRUCT* psRecord = psBody->psEquivalents;
         psRecord != nullptr && psRecord->un8Active != 0; psRecord = psRecord->psNext)
    {
        ++un32Count;
    }
    char acCount[ktIntDigits + 1];
    const int iLength = snprintf(acCount, sizeof(acCount), "%" PRIu32, un32Count);
    if (iLength <= 0 || n32Put(hFile, acCount, static_cast<size_t>(iLength) + 1) < 0)
    {
        return -1;
    }
    n64Total += iLength + 1;
    for (const CID_EQUIV_STRUCT* psRecord = psBody->psEquivalents;
         psRecord != nullptr && psRecord->un8Active != 0; psRecord = psRecord->psNext)
    {
        const int32_t n32Equivalent = CID_n32WriteToFile(psRecord->hCid, hFile);
        if (n32Equivalent < 0)
        {
            return -1;
        }
        n64Total += n32Equivalent;
    }
    // The sum is kept in 64 bits and capped, so a very large tree does not turn into a negative
    // result that looks like an error.
    return n64Total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n64Total);
}

CID_OBJECT CID_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    ReadBudget sBudget{0};
    return hReadOne(hFile, 0, sBudget);
}

int32_t CID_n32Print(CID_OBJECT /*hCid*/, OSAL_FILE_OBJECT /*hFile*/)
{
    return 0;
}

const CID_INTERFACE_STRUCT CID = {
    CID_vDestroy,       CID_n16Equal,       CID_n16Compare,    CID_hDuplicate,
    CID_bAddEquivalent, CID_n32WriteToFile, CID_hReadFromFile, CID_n32Print,
};

// ---------------------------------------------------------------------------------------------
// Values and text forms
// ---------------------------------------------------------------------------------------------

void* CID_pvValue(CID_OBJECT hCid)
{
    return bValidCid(hCid) ? psCid(hCid)->pvValue : nullptr;
}

CID_TYPE_ENUM CID_eType(CID_OBJECT hCid)
{
    return bValidCid(hCid) ? static_cast<CID_TYPE_ENUM>(psCid(hCid)->psType->eType) : CID_INVALID;
}

// An invalid handle gives 0, which lets CID_vFree and CID_bSetEquivalent test the flags of an
// equivalent without a check of their own.
uint8_t CID_un8Flags(CID_OBJECT hCid)
{
    return (hCid != CID_INVALID_OBJECT && KRAO_bValid(hCid)) ? (psCid(hCid)->un8Flags & CID_FLAGS_MASK) : 0;
}

BOOLEAN CID_bModify(CID_OBJECT* phCid, const void* pvRaw)
{
    if (phCid == nullptr || !bValidCid(*phCid))
    {
        return FALSE;
    }
    CID_STRUCT* psBody = psCid(*phCid);
    // Equivalents describe the old value, so they are dropped first. This happens even if the
    // value hook then answers FALSE because nothing changed.
    vDeactivateEquivalents(psBody);
    if (psBody->psType->sValue.bModify == nullptr)
    {
        return FALSE;
    }
    return psBody->psType->sValue.bModify(&psBody->pvValue, pvRaw);
}

// Copies the value of hB into hA when both have the same type. The equivalents and flags of hA
// stay as they are.
BOOLEAN CID_bCopyValue(CID_OBJECT hA, CID_OBJECT hB)
{
    if (!bValidCid(hA) || !bValidCid(hB) || psCid(hA)->psType->eType != psCid(hB)->psType->eType ||
        psCid(hA)->psType->sValue.bCopy == nullptr)
    {
        return FALSE;
    }
    return psCid(hA)->psType->sValue.bCopy(&psCid(hA)->pvValue, psCid(hB)->pvValue);
}

// Gives the room CID_n32ToString needs: name, comma and the value's own bound. For an integer
// CID_PID that is 7 + 1 + 10 = 18, without a NUL; for texts the value part includes it.
size_t CID_tStringSize(CID_OBJECT hCid)
{
    if (!bValidCid(hCid))
    {
        return 0;
    }
    const CID_STRUCT* psBody = psCid(hCid);
    const size_t tValue = psBody->psType->sValue.tStringSize != nullptr
                              ? psBody->psType->sValue.tStringSize(psBody->pvValue)
                              : 0;
    return strlen(CID_pacTypeName(psBody->psType->eType)) + 1 + tValue;
}

// Writes name, comma and value at the cursor and moves it past them. Equivalents are left out of
// this form, unlike in the file form. Whether a NUL follows depends on the type: texts write one,
// integers do not.
int32_t CID_n32ToString(CID_OBJECT hCid, char** ppacCursor)
{
    if (!bValidCid(hCid) || ppacCursor == nullptr || *ppacCursor == nullptr)
    {
        return -1;
    }
    const CID_STRUCT* psBody = psCid(hCid);
    if (psBody->psType->sValue.tToString == nullptr)
    {
        return -1;
    }
    const char* pacName = CID_pacTypeName(psBody->psType->eType);
    const size_t tName = strlen(pacName);
    memcpy(*ppacCursor, pacName, tName);
    (*ppacCursor)[tName] = kcComma;
    *ppacCursor += tName + 1;
    const size_t tValue = psBody->psType->sValue.tToString(psBody->pvValue, ppacCursor);
    return static_cast<int32_t>(tName + 1 + tValue);
}

// Reverses CID_n32ToString and moves the cursor past the value on success only. The result carries
// the library flag, so CID_vDestroy ignores it and it must be released through CID_vRelease or
// CID_vFree.
CID_OBJECT CID_hFromString(const char** ppacCursor)
{
    if (ppacCursor == nullptr || *ppacCursor == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    const char* pacText = *ppacCursor;
    const CID_TYPE_ENUM eType = CID_eTypeFromName(pacText);
    const CID_TYPE_INTERFACE_STRUCT* psType = psTypeOf(eType);
    if (psType == nullptr || psType->sValue.bFromString == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    // The first comma ends the name, as no type name contains one. Later commas belong to the
    // value: "CID_TITLE_TEXT,Hello, World" gives the title "Hello, World".
    const char* pacComma = strchr(pacText, kcComma);
    if (pacComma == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    CID_OBJECT hCid = hNewCid(KRA_INVALID_OBJECT, psType, CID_FLAG_LIBRARY);
    if (hCid == CID_INVALID_OBJECT)
    {
        return CID_INVALID_OBJECT;
    }
    const char* pacValue = pacComma + 1;
    if (!psType->sValue.bFromString(&psCid(hCid)->pvValue, &pacValue, hCid) ||
        psCid(hCid)->pvValue == nullptr)
    {
        CID_vFree(hCid);
        return CID_INVALID_OBJECT;
    }
    // Past what was read: integer digits carry no terminator, texts their NUL.
    *ppacCursor = pacValue;
    return hCid;
}

// Hands the value to the type's getter, which writes to pvOut without knowing its size. The result
// is the number of bytes for the integer and text types, 0 when the type has no getter and -1 for
// errors.
int32_t CID_n32GetValue(CID_OBJECT hCid, void* pvOut)
{
    if (!bValidCid(hCid) || pvOut == nullptr)
    {
        return -1;
    }
    const CID_STRUCT* psBody = psCid(hCid);
    if (psBody->psType->sValue.n32GetValue == nullptr)
    {
        return 0;
    }
    const int32_t n32Result = psBody->psType->sValue.n32GetValue(psBody->pvValue, pvOut);
    return n32Result < 0 ? -1 : n32Result;
}
