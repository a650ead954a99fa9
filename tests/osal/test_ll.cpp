// Linked lists: option checks, sorted and unique chains, circular and linear walks, searches,
// the stable sort, embedded elements, protection, and the tree mode against std::set.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "osal/osal.h"
#include "osal/osal_rbtree.h"
#include "test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------------------------

struct ITEM
{
    int32_t n32Key; // what the lists order by
    int32_t n32Seq; // insertion order, to see stability
};

// Compares instead of subtracting, since a difference of two int32_t keys need not fit the int16_t
// result: 65536 - 0 would be cut to 0 and pass for equal. n32Seq is left out, so items with the
// same key are equal to the lists.
int16_t n16ByKey(void* pvA, void* pvB)
{
    const int32_t a = static_cast<ITEM*>(pvA)->n32Key;
    const int32_t b = static_cast<ITEM*>(pvB)->n32Key;
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Walks from the first entry forwards (at most n32Limit steps) and collects the keys.
std::vector<int32_t> vKeys(OSAL_LL_OBJECT hList, int32_t n32Limit = 1000)
{
    std::vector<int32_t> vOut;
    void* pvData = nullptr;
    // hFirst is kept to notice a circular list coming round; a linear one ends with null. The
    // limit stops the walk if a damaged chain does neither, so a longer list needs a larger
    // n32Limit or its tail is missing from the result.
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(hList, &pvData);
    for (OSAL_LL_ENTRY_OBJECT hEntry = hFirst; hEntry != nullptr && n32Limit-- > 0;)
    {
        vOut.push_back(static_cast<ITEM*>(pvData)->n32Key);
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        if (hEntry == hFirst)
        {
            break;
        }
    }
    return vOut;
}

// Makes lists through hMake and cleans them up after the test. The lists hold pointers to the
// ITEMs of the test body, so an item must stay where it is while it is linked.
class ListTest : public ::testing::Test
{
  protected:
    OSAL_LL_OBJECT hMake(OSAL_LL_COMPARE_HANDLER tnCompare, uint32_t un32Options)
    {
        OSAL_LL_OBJECT hList = OSAL_INVALID_OBJECT_HDL;
        // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns a handle.
        EXPECT_EQ(OSAL_eLinkedListCreate(&hList, "test", tnCompare, un32Options), OSAL_SUCCESS);
        m_ahLists.push_back(hList);
        return hList;
    }
    // Runs after the test body has returned, when its local items are gone; the null handler means
    // that no release function gets to see them. Emptying comes first because a delete refuses a
    // list that still has elements. The result of the emptying is ignored, as a test may leave its
    // list empty or not.
    void TearDown() override
    {
        for (OSAL_LL_OBJECT hList : m_ahLists)
        {
            (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
            EXPECT_EQ(OSAL_eLinkedListDelete(hList), OSAL_SUCCESS);
        }
    }
    std::vector<OSAL_LL_OBJECT> m_ahLists; // deleted after each case
};

// ---------------------------------------------------------------------------------------------
// Create, delete, arguments
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, CreateRefusesBadOptionsAndArguments)
{
    struct CASE
    {
        bool bNullOut;
        const char* pacName;
        uint32_t un32Options;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    const CASE asCases[] = {
        {true, "x", 0, OSAL_ERROR_INVALID_POINTER},
        {false, nullptr, 0, OSAL_ERROR_INVALID_POINTER},
        {false, "x", 0x80, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, "x", 0x06, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, "x", 0xFFFFFFFF, OSAL_ERROR_UNSUPPORTED_OPTION},
    };
    for (const CASE& sCase : asCases)
    {
        // A non-null start value, so that the check below can tell cleared from untouched.
        OSAL_LL_OBJECT hList = reinterpret_cast<OSAL_LL_OBJECT>(0x1);
        EXPECT_EQ(OSAL_eLinkedListCreate(sCase.bNullOut ? nullptr : &hList, sCase.pacName, nullptr,
                                         sCase.un32Options),
                  sCase.eExpected)
            << sCase.un32Options;
        if (!sCase.bNullOut)
        {
            EXPECT_EQ(hList, OSAL_INVALID_OBJECT_HDL) << "the output is cleared first";
        }
    }
}

TEST_F(ListTest, DeleteRefusesNonEmptyListAndInvalidHandles)
{
    OSAL_LL_OBJECT hList = hMake(nullptr, 0);
    ITEM sItem = {1, 0};
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eLinkedListDelete(hList), OSAL_ERROR_LIST_NOT_EMPTY);
    EXPECT_EQ(OSAL_eLinkedListDelete(nullptr), OSAL_ERROR_INVALID_HANDLE);
    // A pointer to something that is not a list: being non-null must not be enough to pass as a
    // handle.
    EXPECT_EQ(OSAL_eLinkedListDelete(&sItem), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eLinkedListAdd(&sItem, nullptr, &sItem), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_hLinkedListFirst(&sItem, nullptr), nullptr);
    EXPECT_EQ(OSAL_eLinkedListRemove(nullptr), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eLinkedListReplaceEntry(nullptr, &sItem), OSAL_ERROR_INVALID_INPUT);
    uint32_t un32Items = 0;
    EXPECT_EQ(OSAL_eLinkedListItems(hList, nullptr), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eLinkedListItems(hList, &un32Items), OSAL_SUCCESS);
    EXPECT_EQ(un32Items, 1u);
}

TEST_F(ListTest, AddNeedsAnEmptyEntryOutput)
{
    OSAL_LL_OBJECT hList = hMake(nullptr, 0);
    ITEM sItem = {1, 0};
    // Some non-null value will do; the add refuses it before linking, as the count of 0 shows.
    // This is why the other tests set hEntry to null before an add.
    OSAL_LL_ENTRY_OBJECT hEntry = reinterpret_cast<OSAL_LL_ENTRY_OBJECT>(&sItem);
    EXPECT_EQ(OSAL_eLinkedListAdd(hList, &hEntry, &sItem), OSAL_ERROR_INVALID_INPUT);
    uint32_t un32Items = 1;
    ASSERT_EQ(OSAL_eLinkedListItems(hList, &un32Items), OSAL_SUCCESS);
    EXPECT_EQ(un32Items, 0u);
}

// ---------------------------------------------------------------------------------------------
// Sorted and unique chains
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, UniqueSortedListRefusesDuplicateAndReturnsExistingEntry)
{
    for (uint32_t un32Options : {OSAL_LL_OPTION_UNIQUE, OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_LINEAR,
                                 OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_RBTREE})
    {
        OSAL_LL_OBJECT hList = hMake(n16ByKey, un32Options);
        ITEM asItems[] = {{5, 0}, {1, 1}, {9, 2}, {3, 3}};
        OSAL_LL_ENTRY_OBJECT ahEntries[4] = {};
        for (int i = 0; i < 4; i++)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, &ahEntries[i], &asItems[i]), OSAL_SUCCESS);
        }
        for (int i = 0; i < 4; i++)
        {
            // A separate object with the same key, so the refusal comes from the compare function
            // and not from the address. It is a local that dies at the end of the round, so it
            // must not get linked.
            ITEM sDuplicate = {asItems[i].n32Key, 99};
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            EXPECT_EQ(OSAL_eLinkedListAdd(hList, &hEntry, &sDuplicate), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
            EXPECT_EQ(hEntry, ahEntries[i]) << "options " << un32Options;
        }
        uint32_t un32Items = 0;
        ASSERT_EQ(OSAL_eLinkedListItems(hList, &un32Items), OSAL_SUCCESS);
        EXPECT_EQ(un32Items, 4u);
        EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{1, 3, 5, 9}));
    }
}

TEST_F(ListTest, EqualDataInNonUniqueSortedListGoesAfterAnEqualOne)
{
    OSAL_LL_OBJECT hList = hMake(n16ByKey, OSAL_LL_OPTION_LINEAR);
    ITEM sFirst = {4, 0};
    ITEM sSecond = {4, 1};
    OSAL_LL_ENTRY_OBJECT hFirst = nullptr;
    OSAL_LL_ENTRY_OBJECT hSecond = nullptr;
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, &hFirst, &sFirst), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, &hSecond, &sSecond), OSAL_SUCCESS);
    // The two items are equal for the compare function and told apart by their handles: the later
    // add must come directly behind the earlier one.
    EXPECT_EQ(OSAL_hLinkedListNext(hFirst, nullptr), hSecond);
}

TEST_F(ListTest, SortedChainMatchesMultisetUnderRandomAddsAndRemoves)
{
    for (uint32_t un32Options : {0u, OSAL_LL_OPTION_LINEAR})
    {
        OSAL_LL_OBJECT hList = hMake(n16ByKey, un32Options);
        // A fixed seed, different per option, makes a failing run repeatable.
        std::mt19937 tRandom(7 + un32Options);
        // Sized once and not grown, because the list keeps pointers to these items.
        std::vector<ITEM> asItems(400);
        std::vector<OSAL_LL_ENTRY_OBJECT> ahEntries(asItems.size(), nullptr);
        std::multiset<int32_t> sModel;
        for (int iStep = 0; iStep < 3000; iStep++)
        {
            // A random index toggles its item: added if its handle is null, removed otherwise. The
            // handle must go back to null after a removal, both as the mark for that and because
            // an add takes no other start value.
            const size_t tIndex = tRandom() % asItems.size();
            if (ahEntries[tIndex] == nullptr)
            {
                // With 50 keys for up to 400 items, runs of equal keys are common.
                asItems[tIndex] = {static_cast<int32_t>(tRandom() % 50), iStep};
                ASSERT_EQ(OSAL_eLinkedListAdd(hList, &ahEntries[tIndex], &asItems[tIndex]), OSAL_SUCCESS);
                sModel.insert(asItems[tIndex].n32Key);
            }
            else
            {
                ASSERT_EQ(OSAL_eLinkedListRemove(ahEntries[tIndex]), OSAL_SUCCESS);
                ahEntries[tIndex] = nullptr;
                // Erases through an iterator to drop one copy of the key; an erase by value would
                // drop all equal ones while the list lost a single element.
                sModel.erase(sModel.find(asItems[tIndex].n32Key));
            }
        }
        EXPECT_EQ(vKeys(hList), std::vector<int32_t>(sModel.begin(), sModel.end()));
    }
}

TEST_F(ListTest, ReplaceEntryPlacesAgainOrKeepsOldDataOnDuplicate)
{
    OSAL_LL_OBJECT hList = hMake(n16ByKey, OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_LINEAR);
    ITEM asItems[] = {{1, 0}, {2, 1}, {3, 2}};
    OSAL_LL_ENTRY_OBJECT ahEntries[3] = {};
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(OSAL_eLinkedListAdd(hList, &ahEntries[i], &asItems[i]), OSAL_SUCCESS);
    }
    ITEM sMoved = {7, 3};
    // The entry moves from the front to the end, its key going from 1 to 7, but keeps its handle,
    // so a handle held by a caller stays valid over a successful replace.
    ASSERT_EQ(OSAL_eLinkedListReplaceEntry(ahEntries[0], &sMoved), OSAL_SUCCESS);
    EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{2, 3, 7}));
    EXPECT_EQ(OSAL_hLinkedListLast(hList, nullptr), ahEntries[0]) << "the element is kept";

    // A refused replace loses nothing: the entry keeps its old data at its place.
    ITEM sClash = {3, 4};
    EXPECT_EQ(OSAL_eLinkedListReplaceEntry(ahEntries[1], &sClash), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
    EXPECT_EQ(OSAL_pvLinkedListThis(ahEntries[1]), &asItems[1]);
    EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{2, 3, 7}));
}

TEST_F(ListTest, ReplaceEntryInTreeRemovesTheNodeOnDuplicate)
{
    // No UNIQUE option here: a tree refuses equal keys by itself.
    OSAL_LL_OBJECT hList = hMake(n16ByKey, OSAL_LL_OPTION_RBTREE);
    ITEM asItems[] = {{1, 0}, {2, 1}};
    OSAL_LL_ENTRY_OBJECT ahEntries[2] = {};
    for (int i = 0; i < 2; i++)
    {
        ASSERT_EQ(OSAL_eLinkedListAdd(hList, &ahEntries[i], &asItems[i]), OSAL_SUCCESS);
    }
    ITEM sMoved = {0, 2};
    ASSERT_EQ(OSAL_eLinkedListReplaceEntry(ahEntries[1], &sMoved), OSAL_SUCCESS);
    EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{0, 1}));
    ITEM sClash = {1, 3};
    // Unlike the chain in the test before, the tree loses the entry: key 0 is gone afterwards and
    // 1 is left. The handle in ahEntries[1] must not be used again.
    EXPECT_EQ(OSAL_eLinkedListReplaceEntry(ahEntries[1], &sClash), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
    EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{1}));
    EXPECT_GE(OSAL_n32LinkedListTreeCheck(hList), 0);
}

// ---------------------------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, CircularAndLinearWalksEndDifferently)
{
    struct CASE
    {
        uint32_t un32Options;
        bool bWraps;
    };
    const CASE asCases[] = {{0, true}, {OSAL_LL_OPTION_CIRCULAR, true}, {OSAL_LL_OPTION_LINEAR, false}};
    for (const CASE& sCase : asCases)
    {
        OSAL_LL_OBJECT hList = hMake(nullptr, sCase.un32Options);
        ITEM asItems[] = {{1, 0}, {2, 1}, {3, 2}};
        OSAL_LL_ENTRY_OBJECT ahEntries[3] = {};
        for (int i = 0; i < 3; i++)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, &ahEntries[i], &asItems[i]), OSAL_SUCCESS);
        }
        // Set to non-null so that the linear case shows the data output being cleared together
        // with the null result.
        void* pvData = &asItems[0];
        EXPECT_EQ(OSAL_hLinkedListNext(ahEntries[2], &pvData), sCase.bWraps ? ahEntries[0] : nullptr);
        EXPECT_EQ(pvData, sCase.bWraps ? &asItems[0] : nullptr);
        EXPECT_EQ(OSAL_hLinkedListPrev(ahEntries[0], nullptr), sCase.bWraps ? ahEntries[2] : nullptr);
        EXPECT_EQ(OSAL_hLinkedListNext(ahEntries[0], nullptr), ahEntries[1]);
        EXPECT_EQ(OSAL_hLinkedListLast(hList, &pvData), ahEntries[2]);
        EXPECT_EQ(pvData, &asItems[2]);

        // A lone element of a circular list is its own neighbour; removing it empties the list.
        ASSERT_EQ(OSAL_eLinkedListRemove(ahEntries[0]), OSAL_SUCCESS);
        ASSERT_EQ(OSAL_eLinkedListRemove(ahEntries[1]), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_hLinkedListNext(ahEntries[2], nullptr), sCase.bWraps ? ahEntries[2] : nullptr);
        ASSERT_EQ(OSAL_eLinkedListRemove(ahEntries[2]), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_hLinkedListFirst(hList, &pvData), nullptr);
        EXPECT_EQ(pvData, nullptr);
    }
}

TEST_F(ListTest, AddBeforeAndAfterEntryPlaceDirectlyBesideTheReference)
{
    // Without a compare function UNIQUE goes by the data address, which the refused add further
    // down relies on.
    OSAL_LL_OBJECT hList = hMake(nullptr, OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE);
    ITEM asItems[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
    OSAL_LL_ENTRY_OBJECT hMiddle = nullptr;
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, &hMiddle, &asItems[1]), OSAL_SUCCESS);
    // hEntry is read and written: it brings in the reference entry and takes out the new one, so
    // it has to be set back to hMiddle before another call. The chain grows from 2 to 1 2, then 1
    // 2 4, then 1 2 3 4.
    OSAL_LL_ENTRY_OBJECT hEntry = hMiddle;
    ASSERT_EQ(OSAL_eLinkedListAddBeforeEntry(hList, &hEntry, &asItems[0]), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_hLinkedListFirst(hList, nullptr), hEntry) << "the new element became the head";
    hEntry = hMiddle;
    ASSERT_EQ(OSAL_eLinkedListAddAfterEntry(hList, &hEntry, &asItems[3]), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_hLinkedListLast(hList, nullptr), hEntry) << "the new element became the tail";
    hEntry = hMiddle;
    ASSERT_EQ(OSAL_eLinkedListAddAfterEntry(hList, &hEntry, &asItems[2]), OSAL_SUCCESS);
    EXPECT_EQ(vKeys(hList), (std::vector<int32_t>{1, 2, 3, 4}));

    hEntry = hMiddle;
    EXPECT_EQ(OSAL_eLinkedListAddAfterEntry(hList, &hEntry, &asItems[0]), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
    EXPECT_EQ(OSAL_hLinkedListFirst(hList, nullptr), hEntry) << "the existing entry is given back";
    hEntry = nullptr;
    EXPECT_EQ(OSAL_eLinkedListAddBeforeEntry(hList, &hEntry, &asItems[0]), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eLinkedListAddBeforeEntry(hList, nullptr, &asItems[0]), OSAL_ERROR_INVALID_INPUT);

    OSAL_LL_OBJECT hTree = hMake(n16ByKey, OSAL_LL_OPTION_RBTREE);
    hEntry = hMiddle;
    // A tree places its entries by compare alone, so a position beside an entry has no meaning
    // there. It gives this code even though hMiddle belongs to another list.
    EXPECT_EQ(OSAL_eLinkedListAddAfterEntry(hTree, &hEntry, &asItems[0]), OSAL_ERROR_UNSUPPORTED_API);
    OSAL_LL_OBJECT hOther = hMake(nullptr, 0);
    hEntry = hMiddle;
    EXPECT_EQ(OSAL_eLinkedListAddAfterEntry(hOther, &hEntry, &asItems[0]), OSAL_ERROR_INVALID_INPUT)
        << "a reference entry of another list";
}

// Stores the key before deciding, so the element it stops at is included: with the third key in
// the vector it returns FALSE.
BOOLEAN bCollect(void* pvData, void* pvArg)
{
    auto* pvKeys = static_cast<std::vector<int32_t>*>(pvArg);
    pvKeys->push_back(static_cast<ITEM*>(pvData)->n32Key);
    return pvKeys->size() < 3 ? TRUE : FALSE;
}

BOOLEAN bNeverCalled(void*, void*)
{
    ADD_FAILURE() << "visitor called on an empty list";
    return TRUE;
}

TEST_F(ListTest, IterateVisitsInOrderStopsOnFalseAndSkipsEmptyLists)
{
    for (uint32_t un32Options : {0u, OSAL_LL_OPTION_LINEAR, OSAL_LL_OPTION_RBTREE})
    {
        OSAL_LL_OBJECT hList = hMake(n16ByKey, un32Options);
        EXPECT_EQ(OSAL_eLinkedListIterate(hList, bNeverCalled, nullptr), OSAL_NO_OBJECTS);
        // The list is still empty here, so the check for a null visitor comes before the answer
        // OSAL_NO_OBJECTS.
        EXPECT_EQ(OSAL_eLinkedListIterate(hList, nullptr, nullptr), OSAL_ERROR_INVALID_POINTER);
        // The sorted order is 1 2 4 5; the visitor stops the walk at its third call, so 5 is not
        // seen.
        ITEM asItems[] = {{4, 0}, {2, 1}, {5, 2}, {1, 3}};
        for (ITEM& sItem : asItems)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
        }
        std::vector<int32_t> vSeen;
        EXPECT_EQ(OSAL_eLinkedListIterate(hList, bCollect, &vSeen), OSAL_SUCCESS);
        EXPECT_EQ(vSeen, (std::vector<int32_t>{1, 2, 4})) << "options " << un32Options;
    }
}

// ---------------------------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------------------------

// Orders an element against a bare key (a tree uses it for its descent, a chain only tests 0).
int16_t n16KeyEquals(void* pvData, void* pvKey)
{
    const int32_t a = static_cast<ITEM*>(pvData)->n32Key;
    // The two arguments have different types, so their order matters: the element comes first and
    // the bare key second.
    const int32_t b = *static_cast<int32_t*>(pvKey);
    return a == b ? 0 : (a < b ? -1 : 1);
}

TEST_F(ListTest, SearchFindsByCompareBisectionAddressAndLinearWalk)
{
    ITEM asItems[] = {{10, 0}, {20, 1}, {30, 2}, {40, 3}, {50, 4}};
    struct CASE
    {
        OSAL_LL_COMPARE_HANDLER tnCompare;
        uint32_t un32Options;
    };
    const CASE asCases[] = {{n16ByKey, 0},
                            {n16ByKey, OSAL_LL_OPTION_LINEAR},
                            {n16ByKey, OSAL_LL_OPTION_BINARY_SEARCH},
                            {n16ByKey, OSAL_LL_OPTION_RBTREE}};
    for (const CASE& sCase : asCases)
    {
        OSAL_LL_OBJECT hList = hMake(sCase.tnCompare, sCase.un32Options);
        for (ITEM& sItem : asItems)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
        }
        for (ITEM& sItem : asItems)
        {
            // The key is an object of its own with another n32Seq, so its address cannot match;
            // the entry found must lead back to the stored item.
            ITEM sKey = {sItem.n32Key, -1};
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            ASSERT_EQ(OSAL_eLinkedListSearch(hList, &hEntry, &sKey), OSAL_SUCCESS) << sCase.un32Options;
            EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &sItem);
        }
        // 35 lies between 30 and 40, so an ordered search has to give up in the middle rather than
        // run off an end.
        ITEM sMissing = {35, -1};
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        EXPECT_EQ(OSAL_eLinkedListSearch(hList, &hEntry, &sMissing), OSAL_OBJECT_NOT_FOUND);
        EXPECT_EQ(hEntry, nullptr);
        EXPECT_EQ(OSAL_eLinkedListSearch(hList, nullptr, &sMissing), OSAL_ERROR_INVALID_POINTER);

        int32_t n32Key = 40;
        hEntry = nullptr;
        // A null hEntry starts at the first entry. For the tree the handler must order in the same
        // direction as n16ByKey, since it steers the descent.
        ASSERT_EQ(OSAL_eLinkedListLinearSearch(hList, &hEntry, n16KeyEquals, &n32Key), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &asItems[3]);
        EXPECT_EQ(OSAL_eLinkedListLinearSearch(hList, &hEntry, nullptr, &n32Key), OSAL_ERROR_INVALID_INPUT);
    }

    // Without a compare function the data address is the key.
    OSAL_LL_OBJECT hPlain = hMake(nullptr, OSAL_LL_OPTION_LINEAR);
    for (ITEM& sItem : asItems)
    {
        ASSERT_EQ(OSAL_eLinkedListAdd(hPlain, nullptr, &sItem), OSAL_SUCCESS);
    }
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    ASSERT_EQ(OSAL_eLinkedListSearch(hPlain, &hEntry, &asItems[2]), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &asItems[2]);
    // Equal contents at another address: without a compare function this is a different key.
    ITEM sCopy = asItems[2];
    hEntry = nullptr;
    EXPECT_EQ(OSAL_eLinkedListSearch(hPlain, &hEntry, &sCopy), OSAL_OBJECT_NOT_FOUND);
}

TEST_F(ListTest, LinearSearchContinuesAfterTheGivenEntry)
{
    // Key 7 stands at index 1 and 3, with other keys before, between and behind. The three
    // searches therefore stop at 1, at 3 and, after going round, at 1 again or nowhere.
    ITEM asItems[] = {{1, 0}, {7, 1}, {2, 2}, {7, 3}, {3, 4}};
    for (uint32_t un32Options : {OSAL_LL_OPTION_LINEAR, OSAL_LL_OPTION_CIRCULAR})
    {
        OSAL_LL_OBJECT hList = hMake(nullptr, un32Options);
        for (ITEM& sItem : asItems)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
        }
        int32_t n32Key = 7;
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        ASSERT_EQ(OSAL_eLinkedListLinearSearch(hList, &hEntry, n16KeyEquals, &n32Key), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &asItems[1]);
        // hEntry is not reset: the match from the last call is where the search goes on, behind it
        // and not at it.
        ASSERT_EQ(OSAL_eLinkedListLinearSearch(hList, &hEntry, n16KeyEquals, &n32Key), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &asItems[3]);
        const OSAL_RETURN_CODE_ENUM eThird =
            OSAL_eLinkedListLinearSearch(hList, &hEntry, n16KeyEquals, &n32Key);
        if (un32Options == OSAL_LL_OPTION_CIRCULAR)
        {
            // The circular walk comes round to the first match again.
            ASSERT_EQ(eThird, OSAL_SUCCESS);
            EXPECT_EQ(OSAL_pvLinkedListThis(hEntry), &asItems[1]);
        }
        else
        {
            EXPECT_EQ(eThird, OSAL_OBJECT_NOT_FOUND);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sort
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, SortIsStableAndRebuildsEveryLink)
{
    for (uint32_t un32Options : {OSAL_LL_OPTION_LINEAR, OSAL_LL_OPTION_CIRCULAR})
    {
        // The counts 0 and 1 have nothing to order but must still pass through the sort and leave
        // a usable list.
        for (size_t tCount : {0u, 1u, 2u, 3u, 17u, 300u})
        {
            OSAL_LL_OBJECT hList = hMake(nullptr, un32Options);
            std::mt19937 tRandom(static_cast<uint32_t>(tCount));
            std::vector<ITEM> asItems(tCount);
            for (size_t i = 0; i < tCount; i++)
            {
                // Eight keys for up to 300 items force ties; n32Seq records the insertion order,
                // which a stable sort keeps among equal keys.
                asItems[i] = {static_cast<int32_t>(tRandom() % 8), static_cast<int32_t>(i)};
                ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &asItems[i]), OSAL_SUCCESS);
            }
            ASSERT_EQ(OSAL_eLinkedListSort(hList, n16ByKey), OSAL_SUCCESS);
            std::vector<ITEM> asExpected = asItems;
            // std::stable_sort on a copy is the reference; the originals must stay where they are,
            // since the list points to them.
            std::stable_sort(asExpected.begin(), asExpected.end(),
                             [](const ITEM& a, const ITEM& b) { return a.n32Key < b.n32Key; });

            // Forwards from the head, and backwards from the tail.
            std::vector<ITEM*> apForward;
            void* pvData = nullptr;
            // The size check ends the walk on a circular list, where no null comes.
            for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData);
                 hEntry != nullptr && apForward.size() < tCount;
                 hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
            {
                apForward.push_back(static_cast<ITEM*>(pvData));
            }
            std::vector<ITEM*> apBackward;
            for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListLast(hList, &pvData);
                 hEntry != nullptr && apBackward.size() < tCount;
                 hEntry = OSAL_hLinkedListPrev(hEntry, &pvData))
            {
                apBackward.push_back(static_cast<ITEM*>(pvData));
            }
            ASSERT_EQ(apForward.size(), tCount);
            ASSERT_EQ(apBackward.size(), tCount);
            for (size_t i = 0; i < tCount; i++)
            {
                // n32Seq differs from item to item, so equal sequences mean the same items in the
                // same order, not just equal keys. The backward walk is checked as the mirror
                // image: of three, position 0 forwards is position 2 backwards.
                EXPECT_EQ(apForward[i]->n32Seq, asExpected[i].n32Seq) << "position " << i;
                EXPECT_EQ(apBackward[tCount - 1 - i], apForward[i]);
            }
            if (tCount > 0)
            {
                // The link behind the last entry is checked on its own, because the walks above
                // stop by count and do not look at where it leads.
                OSAL_LL_ENTRY_OBJECT hLast = OSAL_hLinkedListLast(hList, nullptr);
                EXPECT_EQ(OSAL_hLinkedListNext(hLast, nullptr), un32Options == OSAL_LL_OPTION_CIRCULAR
                                                                    ? OSAL_hLinkedListFirst(hList, nullptr)
                                                                    : nullptr);
            }
            // The compare function is now the list's: adds are placed by it.
            ITEM sLate = {3, 1000};
            // Key 3 lies inside the key range 0 to 7, so appending it behind larger keys would
            // break the order checked below.
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sLate), OSAL_SUCCESS);
            std::vector<int32_t> vAfter = vKeys(hList);
            EXPECT_TRUE(std::is_sorted(vAfter.begin(), vAfter.end()));
            (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
        }
    }
    OSAL_LL_OBJECT hTree = hMake(n16ByKey, OSAL_LL_OPTION_RBTREE);
    EXPECT_EQ(OSAL_eLinkedListSort(hTree, n16ByKey), OSAL_ERROR_UNSUPPORTED_API);
    // A null handler is refused before the tree mode is looked at, hence the other code.
    EXPECT_EQ(OSAL_eLinkedListSort(hTree, nullptr), OSAL_ERROR_INVALID_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Embedded elements and release
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, EmbeddedBlocksLinkOnceAndMayBeFreedByTheRelease)
{
    OSAL_LL_OBJECT hUnique = hMake(nullptr, OSAL_LL_OPTION_EMBEDDED | OSAL_LL_OPTION_UNIQUE);
    OSAL_LL_OBJECT hPlain = hMake(nullptr, OSAL_LL_OPTION_EMBEDDED);
    std::vector<void*> apBlocks;
    for (int i = 0; i < 20; i++)
    {
        // Without zero-fill the element in front must still read as free.
        void* pvBlock = OSAL_pvLinkedListMemoryAllocate(i % 2 == 0 ? "blk" : nullptr, 24, FALSE);
        ASSERT_NE(pvBlock, nullptr);
        // The element sits in front of the block, yet the block itself must start on a multiple of
        // 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvBlock) % 16, 0u);
        apBlocks.push_back(pvBlock);
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        ASSERT_EQ(OSAL_eLinkedListAdd(hUnique, &hEntry, pvBlock), OSAL_SUCCESS);
        OSAL_LL_ENTRY_OBJECT hAgain = nullptr;
        // Without a compare function the address decides, so the same block is a duplicate; the
        // list it is in reports that, and not the INVALID_INPUT which the other list gives below.
        EXPECT_EQ(OSAL_eLinkedListAdd(hUnique, &hAgain, pvBlock), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
        EXPECT_EQ(hAgain, hEntry);
        // Linked in one list already: linking it in another would corrupt both.
        EXPECT_EQ(OSAL_eLinkedListAdd(hPlain, nullptr, pvBlock), OSAL_ERROR_INVALID_INPUT);
    }
    // The release frees each block, including the element in front of it (ASan sees any later use).
    ASSERT_EQ(OSAL_eLinkedListRemoveAll(hUnique, OSAL_vLinkedListMemoryFree), OSAL_SUCCESS);
    uint32_t un32Items = 1;
    ASSERT_EQ(OSAL_eLinkedListItems(hUnique, &un32Items), OSAL_SUCCESS);
    EXPECT_EQ(un32Items, 0u);
    OSAL_vLinkedListMemoryFree(nullptr);
}

// Global because the release function gets the data pointer and nothing else to write to. It has
// to be cleared before a list is emptied, as the keys would otherwise add up over the options.
std::vector<int32_t> gvReleased;
void vRecordRelease(void* pvData)
{
    gvReleased.push_back(static_cast<ITEM*>(pvData)->n32Key);
}

TEST_F(ListTest, RemoveAllReleasesEveryElementOnce)
{
    for (uint32_t un32Options : {0u, OSAL_LL_OPTION_LINEAR, OSAL_LL_OPTION_RBTREE})
    {
        OSAL_LL_OBJECT hList = hMake(n16ByKey, un32Options);
        std::vector<ITEM> asItems;
        for (int32_t i = 0; i < 50; i++)
        {
            // 37 and 50 share no factor, so the keys are 0 to 49 once each, in mixed order: 0, 37,
            // 24, 11 and so on.
            asItems.push_back({(i * 37) % 50, i});
        }
        // A loop of its own: push_back may move the items while the vector grows, which would
        // leave the list with stale pointers.
        for (ITEM& sItem : asItems)
        {
            ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
        }
        gvReleased.clear();
        ASSERT_EQ(OSAL_eLinkedListRemoveAll(hList, vRecordRelease), OSAL_SUCCESS);
        // Sorting takes the release order out of the comparison; a key missing or released twice
        // still shows.
        std::sort(gvReleased.begin(), gvReleased.end());
        std::vector<int32_t> vExpected(50);
        for (int32_t i = 0; i < 50; i++)
        {
            vExpected[static_cast<size_t>(i)] = i;
        }
        EXPECT_EQ(gvReleased, vExpected);
        EXPECT_EQ(OSAL_hLinkedListFirst(hList, nullptr), nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Protection
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, ProtectedListKeepsEveryAddFromManyThreads)
{
    // No UNIQUE option, as the eight threads add the same keys 0 to 499.
    OSAL_LL_OBJECT hList = hMake(n16ByKey, OSAL_LL_OPTION_PROTECT | OSAL_LL_OPTION_LINEAR);
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 500;
    std::vector<ITEM> asItems(THREADS * PER_THREAD);
    std::vector<std::thread> atWorkers;
    for (int t = 0; t < THREADS; t++)
    {
        // t is captured by value because the loop changes it while the workers run; the rest is
        // captured by reference and has to outlive the threads, which the joins below ensure.
        atWorkers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; i++)
                {
                    // A worker writes to its own stretch of the vector, thread 2 for example to
                    // 1000 to 1499. The items so need no lock; the list is what the threads share.
                    ITEM& sItem = asItems[static_cast<size_t>(t * PER_THREAD + i)];
                    sItem = {i, t};
                    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
                    EXPECT_EQ(OSAL_eLinkedListAdd(hList, &hEntry, &sItem), OSAL_SUCCESS);
                    if (i % 3 == 0)
                    {
                        EXPECT_EQ(OSAL_eLinkedListRemove(hEntry), OSAL_SUCCESS);
                    }
                }
            });
    }
    for (std::thread& tWorker : atWorkers)
    {
        tWorker.join();
    }
    uint32_t un32Items = 0;
    ASSERT_EQ(OSAL_eLinkedListItems(hList, &un32Items), OSAL_SUCCESS);
    // A worker removes i = 0, 3 and so on up to 498, which is (500 + 2) / 3 = 167 items; 8 * (500
    // - 167) = 2664 stay.
    EXPECT_EQ(un32Items, static_cast<uint32_t>(THREADS * (PER_THREAD - (PER_THREAD + 2) / 3)));
    // The limit is raised, since the default of 1000 steps would cut off part of the 2664 entries.
    std::vector<int32_t> vAll = vKeys(hList, THREADS * PER_THREAD);
    EXPECT_EQ(vAll.size(), un32Items);
    EXPECT_TRUE(std::is_sorted(vAll.begin(), vAll.end()));
}

TEST_F(ListTest, ProtectUnprotectLockAndUnlock)
{
    OSAL_LL_OBJECT hList = hMake(nullptr, 0);
    EXPECT_EQ(OSAL_eLinkedListUnprotect(hList), OSAL_ERROR) << "no semaphore yet";
    EXPECT_EQ(OSAL_eLinkedListLock(hList), OSAL_SUCCESS) << "no effect without a semaphore";
    EXPECT_EQ(OSAL_eLinkedListUnlock(hList), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eLinkedListProtect(hList), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eLinkedListProtect(hList), OSAL_SUCCESS) << "protecting twice is fine";

    // While a caller holds the lock, another thread's operation waits for it.
    ASSERT_EQ(OSAL_eLinkedListLock(hList), OSAL_SUCCESS);
    std::atomic<bool> bAdded{false};
    ITEM sItem = {1, 0};
    kernel_test::BlockedWaits sWaits;
    std::thread tOther(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            EXPECT_EQ(OSAL_eLinkedListAdd(hList, nullptr, &sItem), OSAL_SUCCESS);
            bAdded.store(true);
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the add should wait for the lock";
    // This thread still holds the lock, so the flag cannot have been set: the add has to return
    // first.
    EXPECT_FALSE(bAdded.load());
    ASSERT_EQ(OSAL_eLinkedListUnlock(hList), OSAL_SUCCESS);
    // Joined before the protection is removed, so the other thread is no longer inside the list at
    // that point.
    tOther.join();
    EXPECT_TRUE(bAdded.load());
    ASSERT_EQ(OSAL_eLinkedListUnprotect(hList), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eLinkedListUnprotect(hList), OSAL_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Tree mode against std::set
// ---------------------------------------------------------------------------------------------

TEST_F(ListTest, TreeModeMatchesStdSetUnderRandomOperations)
{
    OSAL_LL_OBJECT hTree = hMake(n16ByKey, OSAL_LL_OPTION_RBTREE);
    // The keys are also the indexes of asItems and ahEntries, so a key has one fixed item and one
    // handle slot. This works because the tree refuses duplicates.
    constexpr int32_t KEYS = 512;
    std::vector<ITEM> asItems(KEYS);
    std::vector<OSAL_LL_ENTRY_OBJECT> ahEntries(KEYS, nullptr);
    std::set<int32_t> sModel;
    std::mt19937 tRandom(2024);
    for (int iStep = 0; iStep < 20000; iStep++)
    {
        const int32_t n32Key = static_cast<int32_t>(tRandom() % KEYS);
        ITEM sKey = {n32Key, -1};
        // 0 to 4 add, 5 to 7 search and remove, 8 and 9 look at neighbours. Adds outweigh
        // removals, so the tree fills up and both outcomes of an add turn up.
        const uint32_t un32Action = tRandom() % 10;
        if (un32Action < 5)
        {
            // Also written when the key is in the tree already. The linked item is then changed in
            // place, which leaves the order alone because its key stays the same.
            asItems[static_cast<size_t>(n32Key)] = {n32Key, iStep};
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            const OSAL_RETURN_CODE_ENUM eResult =
                OSAL_eLinkedListAdd(hTree, &hEntry, &asItems[static_cast<size_t>(n32Key)]);
            if (sModel.count(n32Key) != 0)
            {
                ASSERT_EQ(eResult, OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
                ASSERT_EQ(hEntry, ahEntries[static_cast<size_t>(n32Key)]);
            }
            else
            {
                ASSERT_EQ(eResult, OSAL_SUCCESS);
                ahEntries[static_cast<size_t>(n32Key)] = hEntry;
                sModel.insert(n32Key);
            }
        }
        else if (un32Action < 8)
        {
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListSearch(hTree, &hEntry, &sKey);
            if (sModel.count(n32Key) != 0)
            {
                ASSERT_EQ(eResult, OSAL_SUCCESS);
                ASSERT_EQ(hEntry, ahEntries[static_cast<size_t>(n32Key)]);
                ASSERT_EQ(OSAL_eLinkedListRemove(hEntry), OSAL_SUCCESS);
                ahEntries[static_cast<size_t>(n32Key)] = nullptr;
                sModel.erase(n32Key);
            }
            else
            {
                ASSERT_EQ(eResult, OSAL_OBJECT_NOT_FOUND);
            }
        }
        else
        {
            // Neighbours of a present key match the set's.
            auto tIt = sModel.lower_bound(n32Key);
            // No present key is at or above n32Key, so there is no entry to start from. The
            // continue also skips the periodic tree check for this step.
            if (tIt == sModel.end())
            {
                continue;
            }
            // lower_bound gives the nearest present key that is not below the random one, so its
            // handle is set: with 10 and 20 present, 15 leads to 20.
            OSAL_LL_ENTRY_OBJECT hEntry = ahEntries[static_cast<size_t>(*tIt)];
            void* pvData = nullptr;
            OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
            auto tNext = std::next(tIt);
            // A tree walk ends with null and does not wrap: null must come exactly behind the
            // set's last key and, for the step back below, before its first.
            ASSERT_EQ(hNext == nullptr, tNext == sModel.end());
            if (hNext != nullptr)
            {
                ASSERT_EQ(static_cast<ITEM*>(pvData)->n32Key, *tNext);
            }
            OSAL_LL_ENTRY_OBJECT hPrev = OSAL_hLinkedListPrev(hEntry, &pvData);
            ASSERT_EQ(hPrev == nullptr, tIt == sModel.begin());
            if (hPrev != nullptr)
            {
                ASSERT_EQ(static_cast<ITEM*>(pvData)->n32Key, *std::prev(tIt));
            }
        }
        // Checks at steps 0, 997, 1994 and so on up to 19940, so a broken tree is noticed within
        // about a thousand steps of the damage.
        if (iStep % 997 == 0)
        {
            ASSERT_GE(OSAL_n32LinkedListTreeCheck(hTree), 0) << "red-black rules broken at step " << iStep;
        }
    }
    ASSERT_GE(OSAL_n32LinkedListTreeCheck(hTree), 0);
    EXPECT_EQ(vKeys(hTree, KEYS), std::vector<int32_t>(sModel.begin(), sModel.end()));
    uint32_t un32Items = 0;
    ASSERT_EQ(OSAL_eLinkedListItems(hTree, &un32Items), OSAL_SUCCESS);
    EXPECT_EQ(un32Items, sModel.size());
    void* pvData = nullptr;
    // rbegin() of an empty set may not be dereferenced.
    if (!sModel.empty())
    {
        ASSERT_NE(OSAL_hLinkedListLast(hTree, &pvData), nullptr);
        EXPECT_EQ(static_cast<ITEM*>(pvData)->n32Key, *sModel.rbegin());
    }
}

TEST_F(ListTest, TreeWithoutCompareOrdersByDataAddress)
{
    OSAL_LL_OBJECT hTree = hMake(nullptr, OSAL_LL_OPTION_RBTREE);
    // The keys are all 0, so just the addresses can order the items or tell them apart. Array
    // elements have rising addresses, which gives the expected walk from 0 to 7.
    ITEM asItems[8] = {};
    for (int i : {5, 2, 7, 0, 3, 6, 1, 4})
    {
        ASSERT_EQ(OSAL_eLinkedListAdd(hTree, nullptr, &asItems[i]), OSAL_SUCCESS);
    }
    EXPECT_EQ(OSAL_eLinkedListAdd(hTree, nullptr, &asItems[3]), OSAL_ERROR_LIST_ITEM_NOT_UNIQUE);
    void* pvData = nullptr;
    int i = 0;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hTree, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData), i++)
    {
        EXPECT_EQ(pvData, &asItems[i]);
    }
    // The loop checks the order but would also pass on a walk that ends early; the count shows
    // that all eight were reached.
    EXPECT_EQ(i, 8);
}

} // namespace
