// Linked lists of the OSAL: chains (sorted by bisection over positions, stable merge sort) and
// tree mode (osal_rbtree), with optional protection by the list's own semaphore.
#include "osal/osal_ll.h"

#include <cstdio>
#include <cstring>

#include "osal/osal_core.h"
#include "osal/osal_rbtree.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// A chain element ("OS:LL Element", or embedded in front of a data block). Its first field
// matches a tree node's, so any entry finds its list.
struct OSAL_LL_ELEMENT_STRUCT
{
    // Both static_asserts on this struct matter: bEntryListGet reads this word through a raw entry
    // handle, before it is known whether the entry is a chain element or a tree node. In an
    // embedded block it also says whether the block is free to be added, so vElementRelease has to
    // clear it.
    OSAL_LL_OBJECT hList;           // owning list (null while in no list)
    void* pvData;                   // the element's data
    OSAL_LL_ELEMENT_STRUCT* psNext; // next element (null at the end of a linear chain)
    OSAL_LL_ELEMENT_STRUCT* psPrev; // previous element (null at the head of a linear chain)
};

// The body of a list object.
struct OSAL_LL_STRUCT
{
    OSAL_TASK_OBJECT hCreatorTask; // task that created the list
    uint32_t un32Options;          // OSAL_LL_OPTION_* bits in effect
    // The two pointers share storage, so OSAL_LL_OPTION_RBTREE in un32Options decides which one
    // may be read. Testing psTree for null in a chain would test psHead instead, hence the
    // callers' use of bTreeMode.
    union
    {
        OSAL_LL_ELEMENT_STRUCT* psHead; // head element of a chain
        OSAL_RBT_STRUCT* psTree;        // tree record in tree mode
    };
    OSAL_LL_ELEMENT_STRUCT* psTail;    // tail element of a chain
    // Kept for both kinds of list. The chain code relies on it for more than reporting: it bounds
    // the walks, gives the bisections their last position, and tells vUnlink when the final
    // element leaves.
    uint32_t un32Count;                // number of entries
    OSAL_LL_COMPARE_HANDLER tnCompare; // compare function, or null
};

// The list body lives in the object's own body area (pvBody of the header), so a field added to
// OSAL_LL_STRUCT that outgrows that area has to stop the build.
static_assert(sizeof(OSAL_LL_STRUCT) <= OSAL_LINKED_LIST_BODY_SIZE, "the list body must fit its object");
static_assert(sizeof(OSAL_LL_ELEMENT_STRUCT) <= OSAL_LL_EMBEDDED_PREFIX_BYTES,
              "the element must fit the prefix");
// User data starts right after the prefix, so a prefix that is not a multiple of 16 would shift
// the data off the alignment its block began with.
static_assert(OSAL_LL_EMBEDDED_PREFIX_BYTES % 16 == 0, "embedded data must stay 16-byte aligned");
// A mismatch here would make bEntryListGet take some other field of a tree node for its list
// handle.
static_assert(offsetof(OSAL_LL_ELEMENT_STRUCT, hList) == offsetof(OSAL_RBT_NODE_STRUCT, hList),
              "entries of both kinds start with their list");

namespace
{

using ELEMENT = OSAL_LL_ELEMENT_STRUCT;
using LIST = OSAL_LL_STRUCT;

constexpr const char* LL_ELEMENT_NAME = "OS:LL Element";
constexpr const char* LL_SEMAPHORE_PREFIX = "Unknown";
constexpr const char* LL_SEMAPHORE_SUFFIX = "_Semaphore";
// Precision for the suffix in the semaphore name: at most 56 characters of it are printed,
// whatever its length.
constexpr int LL_SEMAPHORE_SUFFIX_MAX = 56;
constexpr const char* LL_MEMORY_LABEL_FORMAT = "OS:LL:Object:%s";
constexpr const char* LL_UNKNOWN_NAME = "Unknown";
constexpr size_t LL_LABEL_BYTES = 96;

// ---------------------------------------------------------------------------------------------
// Handles and locking
// ---------------------------------------------------------------------------------------------

// A validated list: its header and body.
struct LIST_REF
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader; // the list object's header
    LIST* psList;                        // its body
};

// Turns a handle into header and body in one step. Both fields are written on failure too (null),
// and the result is true just when the body can be used, so callers need a single test before
// touching psRef.
bool bListGet(OSAL_LL_OBJECT hList, LIST_REF* psRef)
{
    psRef->psHeader = OSAL_hObjectCheck(hList, OSAL_OBJECT_TYPE_LINKED_LIST);
    psRef->psList = (psRef->psHeader != nullptr) ? static_cast<LIST*>(psRef->psHeader->pvBody) : nullptr;
    return psRef->psList != nullptr;
}

// The list of an entry (first word of both kinds of entry).
bool bEntryListGet(OSAL_LL_ENTRY_OBJECT hEntry, LIST_REF* psRef)
{
    if (hEntry == nullptr)
    {
        return false;
    }
    // The entry's memory is read before anything has been validated, so the handle must still
    // point at a live entry or at an embedded block. The list handle found there then goes through
    // the same type check as one passed in by a caller.
    return bListGet(*reinterpret_cast<OSAL_LL_OBJECT*>(hEntry), psRef);
}

// The tree bit is set at creation and not changed afterwards; protecting and unprotecting touch
// just their own bit. Callers may therefore test the mode before they hold the list's lock.
bool bTreeMode(const LIST* psList)
{
    return (psList->un32Options & OSAL_LL_OPTION_RBTREE) != 0;
}
bool bCircular(const LIST* psList)
{
    return (psList->un32Options & OSAL_LL_OPTION_CIRCULAR) != 0;
}
bool bUnique(const LIST* psList)
{
    return (psList->un32Options & OSAL_LL_OPTION_UNIQUE) != 0;
}
bool bEmbedded(const LIST* psList)
{
    return (psList->un32Options & OSAL_LL_OPTION_EMBEDDED) != 0;
}

// Holds a protected list's semaphore for one scope.
class ListLock
{
  public:
    // Taking needs both the option bit and a stored semaphore handle. An unprotected list skips
    // the take and leaves m_eResult at OSAL_SUCCESS, so callers test eResult() the same way in
    // both cases and must return without touching the list when it is anything else.
    explicit ListLock(const LIST_REF& sRef)
    {
        if ((sRef.psList->un32Options & OSAL_LL_OPTION_PROTECT) != 0 && sRef.psHeader->tNative != 0)
        {
            m_hSem = reinterpret_cast<OSAL_SEM_OBJECT>(sRef.psHeader->tNative);
            m_eResult = OSAL_eSemTake(m_hSem, OSAL_OBJ_TIMEOUT_INFINITE);
            if (m_eResult != OSAL_SUCCESS)
            {
                // Forgetting the handle after a failed take keeps the destructor from giving a
                // semaphore this scope does not hold.
                m_hSem = OSAL_INVALID_OBJECT_HDL;
            }
        }
    }
    ~ListLock()
    {
        if (m_hSem != OSAL_INVALID_OBJECT_HDL)
        {
            OSAL_eSemGive(m_hSem);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    // OSAL_SUCCESS when the list may be used (taken, or not protected).
    OSAL_RETURN_CODE_ENUM eResult() const { return m_eResult; }

  private:
    OSAL_SEM_OBJECT m_hSem = OSAL_INVALID_OBJECT_HDL; // semaphore held, or null
    OSAL_RETURN_CODE_ENUM m_eResult = OSAL_SUCCESS;   // result of the take
};

// ---------------------------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------------------------

ELEMENT* psEmbeddedElement(void* pvData)
{
    // Inverse of the pointer step in OSAL_pvLinkedListMemoryAllocate: the element sits
    // OSAL_LL_EMBEDDED_PREFIX_BYTES in front of the data. Data for an embedded list must therefore
    // come from that allocator; for other memory this address would lie outside the block.
    return reinterpret_cast<ELEMENT*>(static_cast<uint8_t*>(pvData) - OSAL_LL_EMBEDDED_PREFIX_BYTES);
}

// An element for new data: the embedded one (which must be free) or a new allocation.
OSAL_RETURN_CODE_ENUM eElementGet(OSAL_LL_OBJECT hList, LIST* psList, void* pvData, ELEMENT** ppsElement)
{
    // Callers depend on what comes back with each result. On OSAL_SUCCESS the element names its
    // list but is not linked yet; on OSAL_ERROR_LIST_ITEM_NOT_UNIQUE *ppsElement is the entry
    // already in this list, which must not be released; on the other errors it is left untouched.
    ELEMENT* psElement = nullptr;
    if (bEmbedded(psList))
    {
        if (pvData == nullptr)
        {
            return OSAL_ERROR_INVALID_INPUT;
        }
        psElement = psEmbeddedElement(pvData);
        if (psElement->hList != OSAL_INVALID_OBJECT_HDL)
        {
            // The block is linked already; linking it twice would corrupt both chains.
            if (psElement->hList == hList && bUnique(psList))
            {
                *ppsElement = psElement;
                return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
            }
            // Reached when the block belongs to another list, or to this one without the unique
            // option. In both cases the links in the prefix are in use and cannot serve a second
            // chain.
            return OSAL_ERROR_INVALID_INPUT;
        }
    }
    else
    {
        psElement = static_cast<ELEMENT*>(OSAL_pvCoreAllocate(LL_ELEMENT_NAME, sizeof(ELEMENT), TRUE));
        if (psElement == nullptr)
        {
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
    }
    // Setting the owner here marks an embedded block as taken. A caller that then fails to link
    // the element has to undo this with vElementRelease, as OSAL_eLinkedListAdd does.
    psElement->hList = hList;
    psElement->pvData = pvData;
    psElement->psNext = nullptr;
    psElement->psPrev = nullptr;
    *ppsElement = psElement;
    return OSAL_SUCCESS;
}

// Gives back an element that is in no chain.
void vElementRelease(LIST* psList, ELEMENT* psElement)
{
    // The fields are cleared even though a separate element is freed next: an embedded one
    // outlives this call inside the user's block, and with its owner cleared eElementGet accepts
    // the block again.
    psElement->hList = OSAL_INVALID_OBJECT_HDL;
    psElement->pvData = nullptr;
    psElement->psNext = nullptr;
    psElement->psPrev = nullptr;
    if (!bEmbedded(psList))
    {
        OSAL_vCoreFree(psElement);
    }
}

// ---------------------------------------------------------------------------------------------
// Chain links
// ---------------------------------------------------------------------------------------------

void vLinkOnly(LIST* psList, ELEMENT* psElement)
{
    // Makes the element the whole chain without reading its old links or the list's old ends. In a
    // circular chain it points at itself, which keeps the rule that circular links are not null
    // and lets vLinkAfter and vLinkBefore work on a chain of one with no special case.
    psList->psHead = psElement;
    psList->psTail = psElement;
    if (bCircular(psList))
    {
        psElement->psNext = psElement;
        psElement->psPrev = psElement;
    }
    else
    {
        psElement->psNext = nullptr;
        psElement->psPrev = nullptr;
    }
    psList->un32Count = 1;
}

// Inserts behind a reference already in the chain. The old successor is read from
// psReference->psNext twice before that field is overwritten, so the order of the assignments
// matters. In a circular chain the tail's successor is the head, so adding after the tail also
// sets the head's psPrev to the new element and the ring stays closed.
void vLinkAfter(LIST* psList, ELEMENT* psReference, ELEMENT* psElement)
{
    psElement->psPrev = psReference;
    psElement->psNext = psReference->psNext;
    if (psReference->psNext != nullptr)
    {
        psReference->psNext->psPrev = psElement;
    }
    psReference->psNext = psElement;
    // The tail moves only when the reference was the tail. Adding after the tail of a ring A, B
    // gives A, B, X with X's psNext at A and psTail at X.
    if (psReference == psList->psTail)
    {
        psList->psTail = psElement;
    }
    psList->un32Count++;
}

// Mirror of vLinkAfter. In a circular chain an element put before the head lands between tail and
// head; because the head pointer then moves to it, it counts as the first element and not as the
// last.
void vLinkBefore(LIST* psList, ELEMENT* psReference, ELEMENT* psElement)
{
    psElement->psNext = psReference;
    psElement->psPrev = psReference->psPrev;
    if (psReference->psPrev != nullptr)
    {
        psReference->psPrev->psNext = psElement;
    }
    psReference->psPrev = psElement;
    if (psReference == psList->psHead)
    {
        psList->psHead = psElement;
    }
    psList->un32Count++;
}

// Appends; the empty case is split off because vLinkAfter needs a reference element, and psTail is
// null in an empty chain.
void vLinkTail(LIST* psList, ELEMENT* psElement)
{
    if (psList->un32Count == 0)
    {
        vLinkOnly(psList, psElement);
    }
    else
    {
        vLinkAfter(psList, psList->psTail, psElement);
    }
}

// Takes an element out of the chain (links cleared, data and list kept).
void vUnlink(LIST* psList, ELEMENT* psElement)
{
    // The last element is handled apart because in a circular chain its neighbours are itself: the
    // general path would leave head and tail pointing at the element just removed.
    if (psList->un32Count <= 1)
    {
        psList->psHead = nullptr;
        psList->psTail = nullptr;
        psList->un32Count = 0;
    }
    else
    {
        // The null tests serve linear chains, whose ends have no neighbour. In a ring A, B,
        // removing A sets B's two links to B itself and moves the head to B, which is the same
        // state vLinkOnly builds.
        if (psElement->psPrev != nullptr)
        {
            psElement->psPrev->psNext = psElement->psNext;
        }
        if (psElement->psNext != nullptr)
        {
            psElement->psNext->psPrev = psElement->psPrev;
        }
        if (psList->psHead == psElement)
        {
            psList->psHead = psElement->psNext;
        }
        if (psList->psTail == psElement)
        {
            psList->psTail = psElement->psPrev;
        }
        psList->un32Count--;
    }
    // Cleared after the neighbours have been joined, since the steps above read these links. The
    // owner and data fields stay, so a replace can link the same element again.
    psElement->psNext = nullptr;
    psElement->psPrev = nullptr;
}

// The next element of a walk that does not wrap round (null after the tail).
ELEMENT* psForward(const LIST* psList, ELEMENT* psElement)
{
    // Compares with the tail instead of testing for null, because in a circular chain the tail's
    // psNext is the head and a null test would not end the walk.
    return (psElement == psList->psTail) ? nullptr : psElement->psNext;
}

ELEMENT* psBackward(const LIST* psList, ELEMENT* psElement)
{
    return (psElement == psList->psHead) ? nullptr : psElement->psPrev;
}

// The next element of a walk that wraps round in a circular chain.
ELEMENT* psWrapNext(const LIST* psList, ELEMENT* psElement)
{
    return bCircular(psList) ? psElement->psNext : psForward(psList, psElement);
}

// ---------------------------------------------------------------------------------------------
// Chain searches
// ---------------------------------------------------------------------------------------------

// Moves a cursor at position *pun32Position step by step to un32Target.
ELEMENT* psCursorMove(ELEMENT* psCursor, uint32_t* pun32Position, uint32_t un32Target)
{
    // No link is checked for null, so the target must be a position below the count and the cursor
    // must really stand at *pun32Position. Starting from the last position instead of the head
    // keeps a bisection's link steps short: going from position 3 to 5 costs two hops.
    while (*pun32Position < un32Target)
    {
        psCursor = psCursor->psNext;
        (*pun32Position)++;
    }
    while (*pun32Position > un32Target)
    {
        psCursor = psCursor->psPrev;
        (*pun32Position)--;
    }
    return psCursor;
}

// Places an element by bisection over positions 0..count-1 (the list is not empty).
OSAL_RETURN_CODE_ENUM eSortedPlace(LIST* psList, ELEMENT* psElement, ELEMENT** ppsExisting)
{
    // Covers the first add to a sorted list, and a replace in a list of one, where the element was
    // unlinked just before and the count is 0. Without this exit un32Count - 1 below would wrap to
    // a huge position.
    if (psList->un32Count == 0)
    {
        vLinkOnly(psList, psElement);
        return OSAL_SUCCESS;
    }
    uint32_t un32Low = 0;
    uint32_t un32High = psList->un32Count - 1;
    uint32_t un32Position = 0;
    ELEMENT* psCursor = psList->psHead;
    // Compares about log2(count) times; the compare gets the chain's data first, so a negative
    // order means the cursor lies below the new data. With 10, 20, 30, 40 and new 25: positions 0
    // to 3 give middle 1 (20, below), low becomes 2, middle 2 (30, above) equals low, so 25 is
    // linked before 30.
    for (;;)
    {
        const uint32_t un32Middle = un32Low + (un32High - un32Low) / 2;
        psCursor = psCursorMove(psCursor, &un32Position, un32Middle);
        const int16_t n16Order = psList->tnCompare(psCursor->pvData, psElement->pvData);
        if (n16Order == 0)
        {
            if (bUnique(psList))
            {
                *ppsExisting = psCursor;
                return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
            }
            // The new element goes directly behind the equal one that the bisection happened to
            // hit, not behind the whole group. With three equal elements the middle is position 1,
            // so a fourth lands third.
            vLinkAfter(psList, psCursor, psElement);
            return OSAL_SUCCESS;
        }
        if (n16Order < 0)
        {
            // Nothing is left above the middle, so the place is right behind the cursor. For 10,
            // 20, 30, 40 and new 50 the middles are 1, 2 and 3, and 50 is linked after 40 as the
            // new tail.
            if (un32Middle == un32High)
            {
                vLinkAfter(psList, psCursor, psElement);
                return OSAL_SUCCESS;
            }
            un32Low = un32Middle + 1;
        }
        else
        {
            if (un32Middle == un32Low)
            {
                vLinkBefore(psList, psCursor, psElement);
                return OSAL_SUCCESS;
            }
            // Cannot wrap below zero: the middle is greater than un32Low here, since the equal
            // case returned above.
            un32High = un32Middle - 1;
        }
    }
}

// Walks from psStart forwards while elements compare below the key, backwards while above; the
// first equal element, or null. The walk never wraps round.
ELEMENT* psDirectionalSearch(const LIST* psList, ELEMENT* psStart, OSAL_LL_COMPARE_HANDLER tnCompare,
                             void* pvKey, const ELEMENT* psSkip)
{
    // Needs a non-null start and a chain sorted by tnCompare. The first comparison fixes the
    // direction for the whole walk. With 10, 20, 30, 40 and a start at 30, key 10 is found by
    // walking back, while key 25 ends at 20, where the order changes sign.
    ELEMENT* psCursor = psStart;
    int16_t n16Order = tnCompare(psCursor->pvData, pvKey);
    const bool bForwards = n16Order < 0;
    while (psCursor != nullptr)
    {
        // An equal element that is psSkip does not end the walk; it carries on in the chosen
        // direction. When the start itself is psSkip and equal, that direction is backwards, so
        // from the head nothing more is seen. psUniqueClash makes a second, full walk for this
        // reason.
        if (n16Order == 0 && psCursor != psSkip)
        {
            return psCursor;
        }
        // The sign has flipped, so the walk has passed the spot where an equal element would stand
        // in a sorted chain.
        if (n16Order != 0 && (n16Order < 0) != bForwards)
        {
            return nullptr;
        }
        psCursor = bForwards ? psForward(psList, psCursor) : psBackward(psList, psCursor);
        if (psCursor != nullptr)
        {
            n16Order = tnCompare(psCursor->pvData, pvKey);
        }
    }
    return nullptr;
}

// Bisects the sorted chain for an element equal to the key.
ELEMENT* psBinarySearch(const LIST* psList, void* pvKey)
{
    // Same bisection as eSortedPlace without the insert, and the same need for a chain sorted by
    // the list's compare. Among equal elements it returns the one it hits, which need not be the
    // first: for three equal elements that is the second.
    if (psList->un32Count == 0)
    {
        return nullptr;
    }
    uint32_t un32Low = 0;
    uint32_t un32High = psList->un32Count - 1;
    uint32_t un32Position = 0;
    ELEMENT* psCursor = psList->psHead;
    for (;;)
    {
        const uint32_t un32Middle = un32Low + (un32High - un32Low) / 2;
        psCursor = psCursorMove(psCursor, &un32Position, un32Middle);
        const int16_t n16Order = psList->tnCompare(psCursor->pvData, pvKey);
        if (n16Order == 0)
        {
            return psCursor;
        }
        if (n16Order < 0)
        {
            if (un32Middle == un32High)
            {
                return nullptr;
            }
            un32Low = un32Middle + 1;
        }
        else
        {
            if (un32Middle == un32Low)
            {
                return nullptr;
            }
            un32High = un32Middle - 1;
        }
    }
}

// Walks from psStart (wrapping round in a circular chain, ending at null in a linear one) until
// the walk returns to its start; the first element accepted by the test, or null.
template <typename TEST> ELEMENT* psWalkFind(const LIST* psList, ELEMENT* psStart, TEST tTest)
{
    ELEMENT* psCursor = psStart;
    // The count limits the walk in addition to the test for psStart, so it visits no element
    // twice. In a circular chain a search begun behind an entry reaches that entry last and can
    // return it.
    uint32_t un32Left = psList->un32Count;
    while (psCursor != nullptr && un32Left-- > 0)
    {
        if (tTest(psCursor))
        {
            return psCursor;
        }
        psCursor = psWrapNext(psList, psCursor);
        if (psCursor == psStart)
        {
            break;
        }
    }
    return nullptr;
}

// An element of the chain holding exactly this data pointer, or null.
ELEMENT* psFindAddress(const LIST* psList, void* pvData, const ELEMENT* psSkip)
{
    return psWalkFind(psList, psList->psHead,
                      [pvData, psSkip](ELEMENT* psE) { return psE != psSkip && psE->pvData == pvData; });
}

// The duplicate of new data in a unique chain (compare walk from the head, else by address).
ELEMENT* psUniqueClash(const LIST* psList, void* pvData, const ELEMENT* psSkip)
{
    // Lists without the unique option accept duplicates, so they skip the walk. The second test
    // keeps psDirectionalSearch from being called with the null head of an empty chain.
    if (!bUnique(psList) || psList->un32Count == 0)
    {
        return nullptr;
    }
    // With a compare function, duplicate means compares equal; without one it means the same data
    // pointer. psSkip is the entry whose data is being replaced, so it does not clash with itself;
    // adds pass null.
    if (psList->tnCompare != nullptr)
    {
        ELEMENT* psClash = psDirectionalSearch(psList, psList->psHead, psList->tnCompare, pvData, psSkip);
        if (psClash == nullptr && psSkip != nullptr)
        {
            // The element being moved may sit between equal ones; look past it as well.
            psClash = psWalkFind(psList, psList->psHead,
                                 [&](ELEMENT* psE)
                                 { return psE != psSkip && psList->tnCompare(psE->pvData, pvData) == 0; });
        }
        return psClash;
    }
    return psFindAddress(psList, pvData, psSkip);
}

// ---------------------------------------------------------------------------------------------
// Stable merge sort of a chain
// ---------------------------------------------------------------------------------------------

void vMergeSort(LIST* psList, OSAL_LL_COMPARE_HANDLER tnCompare)
{
    // Open the chain into a singly linked run from the head.
    psList->psTail->psNext = nullptr;
    // Bottom-up merge sort that relinks the elements in place and allocates nothing; the caller
    // guarantees a chain that is not empty. While it runs only psNext is valid. For 4, 1, 3, 2 the
    // pass of width 1 gives 1, 4, 2, 3 in two merges, and width 2 gives 1, 2, 3, 4 in one, which
    // ends the sort.
    ELEMENT* psRun = psList->psHead;
    for (uint32_t un32Width = 1;; un32Width *= 2)
    {
        ELEMENT* psP = psRun;
        ELEMENT* psOut = nullptr;
        ELEMENT* psOutTail = nullptr;
        uint32_t un32Merges = 0;
        while (psP != nullptr)
        {
            un32Merges++;
            ELEMENT* psQ = psP;
            uint32_t un32PSize = 0;
            // Steps psQ past up to un32Width elements to find the right run. The last left run may
            // be shorter, so its real length is counted in un32PSize; the right run may also end
            // early, which the null tests on psQ below cover.
            for (uint32_t i = 0; i < un32Width && psQ != nullptr; i++)
            {
                un32PSize++;
                psQ = psQ->psNext;
            }
            uint32_t un32QSize = un32Width;
            while (un32PSize > 0 || (un32QSize > 0 && psQ != nullptr))
            {
                ELEMENT* psTake = nullptr;
                // Ties go to the left run: equal elements keep their order.
                if (un32PSize == 0)
                {
                    psTake = psQ;
                    psQ = psQ->psNext;
                    un32QSize--;
                }
                else if (un32QSize == 0 || psQ == nullptr || tnCompare(psP->pvData, psQ->pvData) <= 0)
                {
                    psTake = psP;
                    psP = psP->psNext;
                    un32PSize--;
                }
                else
                {
                    psTake = psQ;
                    psQ = psQ->psNext;
                    un32QSize--;
                }
                if (psOutTail != nullptr)
                {
                    psOutTail->psNext = psTake;
                }
                else
                {
                    psOut = psTake;
                }
                psOutTail = psTake;
            }
            // Both runs are used up, so psQ stands at the first element of the next pair, or at
            // null when the pass is complete.
            psP = psQ;
        }
        // The last element taken may still point at one that was merged ahead of it, so the run
        // has to be ended here or the next pass would loop. psOutTail is set because the chain
        // holds at least one element.
        psOutTail->psNext = nullptr;
        psRun = psOut;
        // A pass with a single merge has combined the whole chain into one sorted run.
        if (un32Merges <= 1)
        {
            break;
        }
    }
    // Rebuild the previous links, head and tail, and close a circular chain again.
    ELEMENT* psPrev = nullptr;
    // The passes left psPrev stale. This walk repairs it and ends with psPrev on the last element,
    // which becomes the tail; it has to run before the ring is closed, since it stops at null.
    for (ELEMENT* psE = psRun; psE != nullptr; psE = psE->psNext)
    {
        psE->psPrev = psPrev;
        psPrev = psE;
    }
    psList->psHead = psRun;
    psList->psTail = psPrev;
    if (bCircular(psList))
    {
        psList->psHead->psPrev = psList->psTail;
        psList->psTail->psNext = psList->psHead;
    }
}

// ---------------------------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------------------------

// Adds next to a reference entry (before or after).
OSAL_RETURN_CODE_ENUM eAddBeside(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry, void* pvData,
                                 bool bAfter)
{
    // phEntry is both input (the reference) and output (the new entry, or the existing one on a
    // duplicate). The position comes from the reference alone, even in a list with a compare
    // function, so the caller must pick a place that keeps the order the bisecting and directional
    // searches rely on.
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (phEntry == nullptr || *phEntry == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    LIST* psList = sRef.psList;
    if (bTreeMode(psList))
    {
        return OSAL_ERROR_UNSUPPORTED_API;
    }
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    auto* psReference = reinterpret_cast<ELEMENT*>(*phEntry);
    // An entry of another list would put the element into that chain while this list's count, head
    // and tail were updated.
    if (psReference->hList != hList)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // Checked before an element is obtained, so a duplicate leaves nothing to release. After
    // eElementGet succeeds no later step can fail.
    ELEMENT* psClash = psUniqueClash(psList, pvData, nullptr);
    if (psClash != nullptr)
    {
        *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psClash);
        return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
    }
    ELEMENT* psElement = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult = eElementGet(hList, psList, pvData, &psElement);
    if (eResult != OSAL_SUCCESS)
    {
        if (eResult == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE)
        {
            *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psElement);
        }
        return eResult;
    }
    if (bAfter)
    {
        vLinkAfter(psList, psReference, psElement);
    }
    else
    {
        vLinkBefore(psList, psReference, psElement);
    }
    *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psElement);
    return OSAL_SUCCESS;
}

// Resolves *phEntry (may hold null) to a start element of this list.
OSAL_RETURN_CODE_ENUM eSearchStart(OSAL_LL_OBJECT hList, const OSAL_LL_ENTRY_OBJECT* phEntry,
                                   ELEMENT** ppsGiven)
{
    *ppsGiven = nullptr;
    if (*phEntry != nullptr)
    {
        auto* psGiven = reinterpret_cast<ELEMENT*>(*phEntry);
        // The entry must belong to the list being searched; otherwise the walk would run through a
        // chain that this list's lock does not cover.
        if (psGiven->hList != hList)
        {
            return OSAL_ERROR_INVALID_INPUT;
        }
        *ppsGiven = psGiven;
    }
    return OSAL_SUCCESS;
}

// Stores the result even when it is null, so after OSAL_OBJECT_NOT_FOUND the same variable makes
// the next search start from the head again.
OSAL_RETURN_CODE_ENUM eFound(OSAL_LL_ENTRY_OBJECT* phEntry, void* pvFound)
{
    *phEntry = static_cast<OSAL_LL_ENTRY_OBJECT>(pvFound);
    return (pvFound != nullptr) ? OSAL_SUCCESS : OSAL_OBJECT_NOT_FOUND;
}

// Writes the data pointer together with the entry it belongs to, and null when there is no entry;
// ppvData may be null if the caller wants the entry alone.
OSAL_LL_ENTRY_OBJECT hEntryOut(void* pvEntry, void* pvData, void** ppvData)
{
    if (ppvData != nullptr)
    {
        *ppvData = (pvEntry != nullptr) ? pvData : nullptr;
    }
    return static_cast<OSAL_LL_ENTRY_OBJECT>(pvEntry);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListCreate(OSAL_LL_OBJECT* phList, const char* pacName,
                                             OSAL_LL_COMPARE_HANDLER tnCompare, uint32_t un32Options)
{
    if (phList == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phList = OSAL_INVALID_OBJECT_HDL;
    // Unknown bits are refused, as is asking for circular and linear together. The output handle
    // has been set to invalid by then, so it reads as invalid after each failure from here on.
    if ((un32Options & ~OSAL_LL_OPTIONS_ALL) != 0 ||
        (un32Options & (OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_LINEAR)) ==
            (OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_LINEAR))
    {
        return OSAL_ERROR_UNSUPPORTED_OPTION;
    }
    if (pacName == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    // A chain is circular unless the caller asked for a linear one; a tree needs neither bit.
    if ((un32Options & (OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_RBTREE)) == 0)
    {
        un32Options |= OSAL_LL_OPTION_CIRCULAR;
    }
    if ((un32Options & OSAL_LL_OPTION_RBTREE) != 0)
    {
        un32Options |= OSAL_LL_OPTION_UNIQUE;
    }
    const bool bProtect = (un32Options & OSAL_LL_OPTION_PROTECT) != 0;
    // The bit is set by the protect step once the semaphore exists.
    un32Options &= ~OSAL_LL_OPTION_PROTECT;

    OSAL_OBJECT hObject = OSAL_INVALID_OBJECT_HDL;
    OSAL_OBJECT_HEADER_STRUCT* psHeader = nullptr;
    void* pvBody = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eObjectCreate(OSAL_OBJECT_TYPE_LINKED_LIST, 0, pacName, &hObject, &psHeader, &pvBody);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    auto* psList = static_cast<LIST*>(pvBody);
    *psList = LIST{};
    // Written after the body has been reset to LIST{}, which also gives a null head, a null tail
    // and a count of 0, the state the chain code takes as empty.
    psList->hCreatorTask = psHeader->hCreatorTask;
    psList->un32Options = un32Options;
    psList->tnCompare = tnCompare;
    if ((un32Options & OSAL_LL_OPTION_RBTREE) != 0)
    {
        // The tree is given the list's handle as well as the compare function, because its nodes
        // carry their owning list in the first word just as chain elements do.
        psList->psTree = OSAL_psRbtCreate(hObject, pacName, tnCompare);
        if (psList->psTree == nullptr)
        {
            OSAL_eObjectDelete(hObject);
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
    }
    if (bProtect)
    {
        // Done before the handle is stored in *phList, so the caller does not receive a list that
        // asked for protection and lacks it.
        eResult = OSAL_eLinkedListProtect(hObject);
        if (eResult != OSAL_SUCCESS)
        {
            // Undo in reverse order: the tree goes first because the pointer to it is kept in the
            // object's body. The mode test makes the shared storage count as a tree pointer only
            // in tree mode.
            if (psList->psTree != nullptr && bTreeMode(psList))
            {
                OSAL_vRbtDestroy(psList->psTree);
            }
            OSAL_eObjectDelete(hObject);
            return eResult;
        }
    }
    *phList = hObject;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListDelete(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    {
        // The inner scope gives the semaphore back before it is deleted below; otherwise the
        // ListLock destructor would use a deleted semaphore. A list that still has entries is
        // refused, so the caller must remove them first.
        ListLock sLock(sRef);
        if (sLock.eResult() != OSAL_SUCCESS)
        {
            return sLock.eResult();
        }
        if (psList->un32Count != 0)
        {
            return OSAL_ERROR_LIST_NOT_EMPTY;
        }
    }
    // The semaphore goes before the tree and the object, so if its deletion fails the list is
    // still whole and protected, and the delete can be tried again.
    if (sRef.psHeader->tNative != 0)
    {
        const OSAL_RETURN_CODE_ENUM eResult =
            OSAL_eSemDelete(reinterpret_cast<OSAL_SEM_OBJECT>(sRef.psHeader->tNative));
        if (eResult != OSAL_SUCCESS)
        {
            return eResult;
        }
        sRef.psHeader->tNative = 0;
        psList->un32Options &= ~OSAL_LL_OPTION_PROTECT;
    }
    if (bTreeMode(psList) && psList->psTree != nullptr)
    {
        OSAL_vRbtDestroy(psList->psTree);
        psList->psTree = nullptr;
    }
    return OSAL_eObjectDelete(hList);
}

// ---------------------------------------------------------------------------------------------
// Adding and removing
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAdd(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry, void* pvData)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // phEntry is optional and purely an output here, but it must hold null on entry. A variable
    // still holding an earlier entry is refused instead of being overwritten.
    if (phEntry != nullptr && *phEntry != nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }

    if (bTreeMode(psList))
    {
        OSAL_RBT_NODE_STRUCT* psNode = nullptr;
        // The tree does its own duplicate check. The count grows only on success, while the node
        // is handed back whenever the insert supplied one, whatever the result.
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eRbtInsert(psList->psTree, pvData, &psNode);
        if (eResult == OSAL_SUCCESS)
        {
            psList->un32Count++;
        }
        if (phEntry != nullptr && psNode != nullptr)
        {
            *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psNode);
        }
        return eResult;
    }

    // Only chains without a compare function are checked here, by data pointer. Sorted chains find
    // a duplicate during the bisection in eSortedPlace, which saves a separate walk.
    if (psList->tnCompare == nullptr)
    {
        // An embedded element already in this list is found by its owner word, without a walk.
        ELEMENT* psClash = bEmbedded(psList) ? nullptr : psUniqueClash(psList, pvData, nullptr);
        if (psClash != nullptr)
        {
            if (phEntry != nullptr)
            {
                *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psClash);
            }
            return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
        }
    }
    ELEMENT* psElement = nullptr;
    OSAL_RETURN_CODE_ENUM eResult = eElementGet(hList, psList, pvData, &psElement);
    if (eResult != OSAL_SUCCESS)
    {
        // eElementGet reports this result when an embedded block is already in this unique list;
        // psElement is then the existing entry and is passed on to the caller as such.
        if (eResult == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE && phEntry != nullptr)
        {
            *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psElement);
        }
        return eResult;
    }
    if (psList->tnCompare == nullptr)
    {
        // Without a compare function entries keep the order in which they were added.
        vLinkTail(psList, psElement);
    }
    else
    {
        ELEMENT* psExisting = nullptr;
        eResult = eSortedPlace(psList, psElement, &psExisting);
        if (eResult != OSAL_SUCCESS)
        {
            // The element was not linked, so it can go straight back: a separate one is freed, an
            // embedded block reads as free again. The caller receives the equal entry already in
            // the chain.
            vElementRelease(psList, psElement);
            if (phEntry != nullptr)
            {
                *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psExisting);
            }
            return eResult;
        }
    }
    if (phEntry != nullptr)
    {
        *phEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(psElement);
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAddBeforeEntry(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                     void* pvData)
{
    return eAddBeside(hList, phEntry, pvData, false);
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAddAfterEntry(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                    void* pvData)
{
    return eAddBeside(hList, phEntry, pvData, true);
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListReplaceEntry(OSAL_LL_ENTRY_OBJECT hEntry, void* pvData)
{
    if (hEntry == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    LIST_REF sRef;
    if (!bEntryListGet(hEntry, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }

    if (bTreeMode(psList))
    {
        auto* psNode = reinterpret_cast<OSAL_RBT_NODE_STRUCT*>(hEntry);
        // The same node is taken out, given the new data and inserted again, because its place
        // depends on the data. On success the entry handle stays valid and the list's count is
        // unchanged.
        OSAL_vRbtUnlink(psList->psTree, psNode);
        psNode->pvData = pvData;
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eRbtInsertNode(psList->psTree, psNode, nullptr);
        if (eResult != OSAL_SUCCESS)
        {
            // The node is out of the tree at this point, so it is freed and the count follows.
            // After a failure here hEntry no longer names an entry and must not be used again.
            OSAL_vRbtNodeFree(psNode);
            psList->un32Count--;
        }
        return eResult;
    }

    auto* psElement = reinterpret_cast<ELEMENT*>(hEntry);
    // With no order to keep, the element stays where it is and only its data pointer changes; a
    // unique list first checks that no other entry holds that pointer.
    if (psList->tnCompare == nullptr)
    {
        if (psUniqueClash(psList, pvData, psElement) != nullptr)
        {
            return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
        }
        psElement->pvData = pvData;
        return OSAL_SUCCESS;
    }
    // Sorted chain: check for a duplicate first, so a refused replace loses nothing.
    if (psUniqueClash(psList, pvData, psElement) != nullptr)
    {
        return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
    }
    // The data may change only while the element is out of the chain, or the bisection would
    // compare against an entry in the wrong place. The unlink lowers the count and the placing
    // raises it again. With 10, 20, 30, replacing 10 by 25 leaves 20, 30 for the bisection and
    // ends as 20, 25, 30.
    vUnlink(psList, psElement);
    psElement->pvData = pvData;
    ELEMENT* psExisting = nullptr;
    return eSortedPlace(psList, psElement, &psExisting);
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListRemove(OSAL_LL_ENTRY_OBJECT hEntry)
{
    LIST_REF sRef;
    if (!bEntryListGet(hEntry, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    if (bTreeMode(psList))
    {
        auto* psNode = reinterpret_cast<OSAL_RBT_NODE_STRUCT*>(hEntry);
        OSAL_vRbtUnlink(psList->psTree, psNode);
        OSAL_vRbtNodeFree(psNode);
        psList->un32Count--;
        return OSAL_SUCCESS;
    }
    auto* psElement = reinterpret_cast<ELEMENT*>(hEntry);
    // Unlinking has to come first: the release clears the links that the unlink reads and frees a
    // separately allocated element.
    vUnlink(psList, psElement);
    vElementRelease(psList, psElement);
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListRemoveAll(OSAL_LL_OBJECT hList, OSAL_LL_RELEASE_HANDLER tnRelease)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    if (bTreeMode(psList))
    {
        OSAL_vRbtRemoveAll(psList->psTree, tnRelease);
        psList->un32Count = 0;
        return OSAL_SUCCESS;
    }
    // Pops the head until the count is 0, so it works for linear and circular chains alike. The
    // data pointer is saved first because vElementRelease clears or frees the element. tnRelease
    // runs while the list's lock is held, and the chain is consistent at each call.
    while (psList->un32Count > 0)
    {
        ELEMENT* psElement = psList->psHead;
        void* pvData = psElement->pvData;
        vUnlink(psList, psElement);
        vElementRelease(psList, psElement);
        // Released after the unlink: the release may free the block that carried the element.
        if (tnRelease != nullptr)
        {
            tnRelease(pvData);
        }
    }
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Searching and sorting
// ---------------------------------------------------------------------------------------------

namespace
{

// The search both look-ups share: the list's lock, a tree's own look-up (with tnTreeCompare, null
// for the tree's), else fnFind(list, start) from the element after the one given in *phEntry
// (the head when none).
template <typename FIND>
OSAL_RETURN_CODE_ENUM eSearch(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                              OSAL_LL_COMPARE_HANDLER tnTreeCompare, void* pvKey, FIND&& fnFind)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    if (bTreeMode(psList))
    {
        // A tree look-up does not use the entry in *phEntry as a starting point; that variable
        // only receives the result.
        return eFound(phEntry, OSAL_psRbtFind(psList->psTree, tnTreeCompare, pvKey));
    }
    ELEMENT* psGiven = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult = eSearchStart(hList, phEntry, &psGiven);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // An empty chain has a null head, which fnFind must not be given: psDirectionalSearch reads
    // its start element without a test.
    if (psList->un32Count == 0)
    {
        return eFound(phEntry, nullptr);
    }
    // Starting behind the given entry lets a caller pass each result back in to reach the next
    // match. In a linear chain the step from the tail gives null, reported below as not found; in
    // a circular chain it goes on at the head.
    ELEMENT* psStart = (psGiven != nullptr) ? psWrapNext(psList, psGiven) : psList->psHead;
    if (psStart == nullptr)
    {
        return eFound(phEntry, nullptr);
    }
    return eFound(phEntry, fnFind(psList, psStart));
}

} // namespace

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListSearch(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry, void* pvKey)
{
    if (phEntry == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    return eSearch(hList, phEntry, nullptr, pvKey,
                   [pvKey](LIST* psList, ELEMENT* psStart)
                   {
                       // Without a compare function the key is the data pointer itself, and the
                       // walk looks for that exact pointer.
                       if (psList->tnCompare == nullptr)
                       {
                           return psWalkFind(psList, psStart,
                                             [pvKey](ELEMENT* psE) { return psE->pvData == pvKey; });
                       }
                       // The bisection covers the whole chain and does not use psStart, so passing
                       // a found entry back in does not move on to the next equal one. The
                       // directional search below does start from psStart.
                       if ((psList->un32Options & OSAL_LL_OPTION_BINARY_SEARCH) != 0)
                       {
                           return psBinarySearch(psList, pvKey);
                       }
                       return psDirectionalSearch(psList, psStart, psList->tnCompare, pvKey, nullptr);
                   });
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListLinearSearch(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                   OSAL_LL_COMPARE_HANDLER tnCompare, void* pvKey)
{
    if (phEntry == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    // Null has to be refused here, since eSearch hands the function on to the tree, where null
    // selects the tree's own compare.
    if (tnCompare == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    return eSearch(hList, phEntry, tnCompare, pvKey,
                   [tnCompare, pvKey](LIST* psList, ELEMENT* psStart)
                   {
                       // Tests each element for equality and makes no use of the order, so
                       // tnCompare may differ from the function the chain is sorted by.
                       return psWalkFind(psList, psStart,
                                         [tnCompare, pvKey](ELEMENT* psE)
                                         { return tnCompare(psE->pvData, pvKey) == 0; });
                   });
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListSort(OSAL_LL_OBJECT hList, OSAL_LL_COMPARE_HANDLER tnCompare)
{
    if (tnCompare == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    if (bTreeMode(psList))
    {
        return OSAL_ERROR_UNSUPPORTED_API;
    }
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    // The compare function becomes the list's own, even when there is nothing to sort yet: later
    // adds are placed by it and searches use it. An unsorted list thus turns into a sorted one
    // here.
    psList->tnCompare = tnCompare;
    // Chains of zero or one element are in order already, and vMergeSort reads psTail without a
    // test, so an empty chain must not reach it.
    if (psList->un32Count > 1)
    {
        vMergeSort(psList, tnCompare);
    }
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------------------------

void* OSAL_pvLinkedListThis(OSAL_LL_ENTRY_OBJECT hEntry)
{
    LIST_REF sRef;
    if (!bEntryListGet(hEntry, &sRef))
    {
        return nullptr;
    }
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return nullptr;
    }
    // The data pointer sits in different fields of the two entry types, so the mode picks the type
    // before the read.
    return bTreeMode(sRef.psList) ? reinterpret_cast<OSAL_RBT_NODE_STRUCT*>(hEntry)->pvData
                                  : reinterpret_cast<ELEMENT*>(hEntry)->pvData;
}

namespace
{

// Which neighbour a walk step asks for.
enum class WALK_ENUM
{
    FIRST, // the list's first entry
    LAST,  // the list's last entry
    NEXT,  // the entry after the given one
    PREV   // the entry before the given one
};

// One step of a walk, under the list's lock: the entry asked for (or null) with its data.
OSAL_LL_ENTRY_OBJECT hWalk(const LIST_REF& rRef, OSAL_LL_ENTRY_OBJECT hEntry, WALK_ENUM eWalk, void** ppvData)
{
    ListLock sLock(rRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return nullptr;
    }
    LIST* psList = rRef.psList;
    if (bTreeMode(psList))
    {
        // Null for FIRST and LAST, which come from hWalkFromList; psFrom is used only for NEXT and
        // PREV, where hWalkFromEntry supplies an entry.
        OSAL_RBT_NODE_STRUCT* psFrom = reinterpret_cast<OSAL_RBT_NODE_STRUCT*>(hEntry);
        OSAL_RBT_NODE_STRUCT* psNode = eWalk == WALK_ENUM::FIRST  ? OSAL_psRbtFirst(psList->psTree)
                                       : eWalk == WALK_ENUM::LAST ? OSAL_psRbtLast(psList->psTree)
                                       : eWalk == WALK_ENUM::NEXT ? OSAL_psRbtNext(psFrom)
                                                                  : OSAL_psRbtPrev(psFrom);
        return hEntryOut(psNode, psNode != nullptr ? psNode->pvData : nullptr, ppvData);
    }
    ELEMENT* psFrom = reinterpret_cast<ELEMENT*>(hEntry);
    // Follows the raw links, so in a circular chain NEXT from the tail gives the head and PREV
    // from the head gives the tail. A loop that waits for null ends only in a linear chain; in a
    // ring the caller has to stop at its starting entry.
    ELEMENT* psElement = eWalk == WALK_ENUM::FIRST  ? psList->psHead
                         : eWalk == WALK_ENUM::LAST ? psList->psTail
                         : eWalk == WALK_ENUM::NEXT ? psFrom->psNext
                                                    : psFrom->psPrev;
    return hEntryOut(psElement, psElement != nullptr ? psElement->pvData : nullptr, ppvData);
}

// A walk step from either end of a list.
OSAL_LL_ENTRY_OBJECT hWalkFromList(OSAL_LL_OBJECT hList, WALK_ENUM eWalk, void** ppvData)
{
    LIST_REF sRef;
    // Cleared before the handle is checked, so the caller reads null and not an old pointer when
    // the handle is invalid or the lock cannot be taken.
    if (ppvData != nullptr)
    {
        *ppvData = nullptr;
    }
    return bListGet(hList, &sRef) ? hWalk(sRef, nullptr, eWalk, ppvData) : nullptr;
}

// A walk step from an entry to its neighbour.
OSAL_LL_ENTRY_OBJECT hWalkFromEntry(OSAL_LL_ENTRY_OBJECT hEntry, WALK_ENUM eWalk, void** ppvData)
{
    LIST_REF sRef;
    if (ppvData != nullptr)
    {
        *ppvData = nullptr;
    }
    return bEntryListGet(hEntry, &sRef) ? hWalk(sRef, hEntry, eWalk, ppvData) : nullptr;
}

} // namespace

OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListFirst(OSAL_LL_OBJECT hList, void** ppvData)
{
    return hWalkFromList(hList, WALK_ENUM::FIRST, ppvData);
}

OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListLast(OSAL_LL_OBJECT hList, void** ppvData)
{
    return hWalkFromList(hList, WALK_ENUM::LAST, ppvData);
}

OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListNext(OSAL_LL_ENTRY_OBJECT hEntry, void** ppvData)
{
    return hWalkFromEntry(hEntry, WALK_ENUM::NEXT, ppvData);
}

OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListPrev(OSAL_LL_ENTRY_OBJECT hEntry, void** ppvData)
{
    return hWalkFromEntry(hEntry, WALK_ENUM::PREV, ppvData);
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListIterate(OSAL_LL_OBJECT hList, OSAL_LL_ITERATOR_HANDLER tnIterator,
                                              void* pvArg)
{
    if (tnIterator == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    LIST* psList = sRef.psList;
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    // An empty list has its own result, so callers can tell it from a walk that the visitor ended
    // early, which returns OSAL_SUCCESS.
    if (psList->un32Count == 0)
    {
        return OSAL_NO_OBJECTS;
    }
    // The next entry is fetched before each call, so the visitor may remove the one it was given.
    if (bTreeMode(psList))
    {
        OSAL_RBT_NODE_STRUCT* psNode = OSAL_psRbtFirst(psList->psTree);
        while (psNode != nullptr)
        {
            OSAL_RBT_NODE_STRUCT* psNext = OSAL_psRbtNext(psNode);
            // Any result other than TRUE ends the walk. The visitor runs under the list's lock and
            // may not remove the following entry, because psNext already points at it.
            if (tnIterator(psNode->pvData, pvArg) != TRUE)
            {
                break;
            }
            psNode = psNext;
        }
        return OSAL_SUCCESS;
    }
    ELEMENT* psElement = psList->psHead;
    // The count at the start caps the visits, so a visitor that keeps appending entries cannot
    // make the walk endless.
    uint32_t un32Left = psList->un32Count;
    while (psElement != nullptr && un32Left-- > 0)
    {
        // psForward gives null after the tail, so unlike OSAL_hLinkedListNext this walk does not
        // go round a circular chain.
        ELEMENT* psNext = psForward(psList, psElement);
        if (tnIterator(psElement->pvData, pvArg) != TRUE)
        {
            break;
        }
        psElement = psNext;
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListItems(OSAL_LL_OBJECT hList, uint32_t* pun32Items)
{
    if (pun32Items == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    ListLock sLock(sRef);
    if (sLock.eResult() != OSAL_SUCCESS)
    {
        return sLock.eResult();
    }
    *pun32Items = sRef.psList->un32Count;
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Protection
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListProtect(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // The header's tNative word holds the semaphore handle and is 0 while there is none.
    // Protecting a list twice therefore succeeds without creating a second semaphore.
    if (sRef.psHeader->tNative != 0)
    {
        return OSAL_SUCCESS;
    }
    char acName[OSAL_RBT_NAME_BYTES];
    // The name does not depend on the list: each one gets Unknown_Semaphore, cut off if the buffer
    // is shorter than that.
    std::snprintf(acName, sizeof(acName), "%s%.*s", LL_SEMAPHORE_PREFIX, LL_SEMAPHORE_SUFFIX_MAX,
                  LL_SEMAPHORE_SUFFIX);
    OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eSemCreate(&hSem, acName, 1, 1, 0);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // The handle is stored before the option bit is set, so the bit does not stand without a
    // semaphore behind it. OSAL_eLinkedListUnprotect clears the two in the opposite order.
    sRef.psHeader->tNative = reinterpret_cast<uintptr_t>(hSem);
    sRef.psList->un32Options |= OSAL_LL_OPTION_PROTECT;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListUnprotect(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (sRef.psHeader->tNative == 0)
    {
        return OSAL_ERROR;
    }
    // The semaphore is deleted first, and the bit and handle are cleared only after that succeeds;
    // on failure the list stays protected as before.
    const OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eSemDelete(reinterpret_cast<OSAL_SEM_OBJECT>(sRef.psHeader->tNative));
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    sRef.psList->un32Options &= ~OSAL_LL_OPTION_PROTECT;
    sRef.psHeader->tNative = 0;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListLock(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // On an unprotected list this succeeds without doing anything, and so does
    // OSAL_eLinkedListUnlock, so callers can bracket their work the same way for both kinds of
    // list.
    if (sRef.psHeader->tNative == 0)
    {
        return OSAL_SUCCESS;
    }
    return OSAL_eSemTake(reinterpret_cast<OSAL_SEM_OBJECT>(sRef.psHeader->tNative),
                         OSAL_OBJ_TIMEOUT_INFINITE);
}

OSAL_RETURN_CODE_ENUM OSAL_eLinkedListUnlock(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    if (!bListGet(hList, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (sRef.psHeader->tNative == 0)
    {
        return OSAL_SUCCESS;
    }
    // Gives the semaphore taken by OSAL_eLinkedListLock; the two calls have to be paired, as no
    // check is made here that the caller holds it.
    return OSAL_eSemGive(reinterpret_cast<OSAL_SEM_OBJECT>(sRef.psHeader->tNative));
}

// ---------------------------------------------------------------------------------------------
// Memory for embedded elements
// ---------------------------------------------------------------------------------------------

void* OSAL_pvLinkedListMemoryAllocate(const char* pacName, size_t tSize, BOOLEAN bZeroFill)
{
    char acLabel[LL_LABEL_BYTES];
    // A long name is cut so that the label fits its 96 bytes with the terminator; a null name
    // gives OS:LL:Object:Unknown.
    std::snprintf(acLabel, sizeof(acLabel), LL_MEMORY_LABEL_FORMAT,
                  pacName != nullptr ? pacName : LL_UNKNOWN_NAME);
    // One block carries both parts: the prefix with room for the element, then tSize bytes of
    // data. The data can thus join an embedded list without a further allocation.
    auto* pun8Block =
        static_cast<uint8_t*>(OSAL_pvCoreAllocate(acLabel, OSAL_LL_EMBEDDED_PREFIX_BYTES + tSize, bZeroFill));
    if (pun8Block == nullptr)
    {
        return nullptr;
    }
    // The element must read as "in no list" whatever the zero-fill flag.
    std::memset(pun8Block, 0, OSAL_LL_EMBEDDED_PREFIX_BYTES);
    return pun8Block + OSAL_LL_EMBEDDED_PREFIX_BYTES;
}

void OSAL_vLinkedListMemoryFree(void* pvMemory)
{
    if (pvMemory == nullptr)
    {
        return;
    }
    // The block starts at the prefix, not at the pointer the user holds, so the offset has to be
    // taken off again. The data must be out of its list by now, since the neighbours in the chain
    // would still point into the freed block.
    OSAL_vCoreFree(static_cast<uint8_t*>(pvMemory) - OSAL_LL_EMBEDDED_PREFIX_BYTES);
}

// ---------------------------------------------------------------------------------------------
// Tree check
// ---------------------------------------------------------------------------------------------

int32_t OSAL_n32LinkedListTreeCheck(OSAL_LL_OBJECT hList)
{
    LIST_REF sRef;
    // A chain gives the same -1 as an invalid handle, because there is no tree to check.
    if (!bListGet(hList, &sRef) || !bTreeMode(sRef.psList))
    {
        return -1;
    }
    ListLock sLock(sRef);
    // The list and its tree each keep a count, and the two must agree. The short-circuit keeps the
    // counts from being read when the lock was not taken.
    if (sLock.eResult() != OSAL_SUCCESS || sRef.psList->psTree->un32Count != sRef.psList->un32Count)
    {
        return -1;
    }
    return OSAL_n32RbtVerify(sRef.psList->psTree);
}
