// The red-black tree behind tree-mode lists (used by the list family only). Each tree has its own
// black sentinel node, which every empty child and the root's parent point to; keeping it per
// tree means removals in different trees never write to shared memory.
#pragma once

#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_ll.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// Node colours.
inline constexpr uint8_t OSAL_RBT_RED = 0;
inline constexpr uint8_t OSAL_RBT_BLACK = 1;

// Bytes of the name kept in a tree record.
inline constexpr size_t OSAL_RBT_NAME_BYTES = 64;

struct OSAL_RBT_STRUCT;

// A tree node ("OS:rbtNode"); its first field matches a chain element's so an entry finds its list.
struct OSAL_RBT_NODE_STRUCT
{
    OSAL_LL_OBJECT hList;            // owning list
    OSAL_RBT_STRUCT* psTree;         // owning tree record
    OSAL_RBT_NODE_STRUCT* psParent;  // parent (the sentinel for the root)
    OSAL_RBT_NODE_STRUCT* psGreater; // child toward greater elements
    OSAL_RBT_NODE_STRUCT* psSmaller; // child toward smaller elements
    uint8_t un8Colour;               // OSAL_RBT_RED or OSAL_RBT_BLACK
    void* pvData;                    // the element's data
};

// A tree record (allocated under the list's name).
struct OSAL_RBT_STRUCT
{
    OSAL_LL_OBJECT hList;              // owning list
    char acName[OSAL_RBT_NAME_BYTES];  // the list's name, cut to fit
    OSAL_LL_COMPARE_HANDLER tnCompare; // the list's compare, or the data-address order
    OSAL_RBT_NODE_STRUCT* psRoot;      // root node (the sentinel when empty)
    uint32_t un32Count;                // number of nodes
    OSAL_RBT_NODE_STRUCT sNil;         // the black sentinel of this tree
};

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Makes a tree record; null compare orders by data address. Null when there is no memory.
OSAL_RBT_STRUCT* OSAL_psRbtCreate(OSAL_LL_OBJECT hList, const char* pacName,
                                  OSAL_LL_COMPARE_HANDLER tnCompare);
// Frees a tree record (its nodes must be gone).
void OSAL_vRbtDestroy(OSAL_RBT_STRUCT* psTree);

// Allocates a node for the data and inserts it.
// OSAL_SUCCESS: *ppsNode is the new node.
// OSAL_ERROR_LIST_ITEM_NOT_UNIQUE: *ppsNode is the existing equal node (nothing added).
// OSAL_ERROR_OUT_OF_MEMORY: no node.
OSAL_RETURN_CODE_ENUM OSAL_eRbtInsert(OSAL_RBT_STRUCT* psTree, void* pvData, OSAL_RBT_NODE_STRUCT** ppsNode);
// Inserts an unlinked node (its data set).
// OSAL_SUCCESS: linked. OSAL_ERROR_LIST_ITEM_NOT_UNIQUE: *ppsExisting is the equal node.
OSAL_RETURN_CODE_ENUM OSAL_eRbtInsertNode(OSAL_RBT_STRUCT* psTree, OSAL_RBT_NODE_STRUCT* psNode,
                                          OSAL_RBT_NODE_STRUCT** ppsExisting);
// Takes a node out of the tree (it is not freed).
void OSAL_vRbtUnlink(OSAL_RBT_STRUCT* psTree, OSAL_RBT_NODE_STRUCT* psNode);
// Frees an unlinked node.
void OSAL_vRbtNodeFree(OSAL_RBT_NODE_STRUCT* psNode);

// Descends with a compare (the tree's when null); null when no node compares equal to the key.
OSAL_RBT_NODE_STRUCT* OSAL_psRbtFind(OSAL_RBT_STRUCT* psTree, OSAL_LL_COMPARE_HANDLER tnCompare, void* pvKey);

// Smallest, greatest, in-order successor and predecessor; null when there is none.
OSAL_RBT_NODE_STRUCT* OSAL_psRbtFirst(OSAL_RBT_STRUCT* psTree);
OSAL_RBT_NODE_STRUCT* OSAL_psRbtLast(OSAL_RBT_STRUCT* psTree);
OSAL_RBT_NODE_STRUCT* OSAL_psRbtNext(OSAL_RBT_NODE_STRUCT* psNode);
OSAL_RBT_NODE_STRUCT* OSAL_psRbtPrev(OSAL_RBT_NODE_STRUCT* psNode);

// Frees every node, children first, passing each node's data to tnRelease (may be null) after
// the node is gone. The tree ends empty.
void OSAL_vRbtRemoveAll(OSAL_RBT_STRUCT* psTree, OSAL_LL_RELEASE_HANDLER tnRelease);

// Checks the red-black rules and the order (used by tests): the black height, or -1 when a rule
// is broken.
int32_t OSAL_n32RbtVerify(const OSAL_RBT_STRUCT* psTree);

// Checks the tree of a tree-mode list (OSAL_n32RbtVerify); -1 for a list that is not in tree mode.
int32_t OSAL_n32LinkedListTreeCheck(OSAL_LL_OBJECT hList);
