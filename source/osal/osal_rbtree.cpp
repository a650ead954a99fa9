// The red-black tree behind tree-mode lists: insertion and removal with the usual recolouring and
// rotations, node identity kept on removal (a node with two children is replaced in place by its
// in-order neighbour, so every other entry handle stays valid).
#include "osal/osal_rbtree.h"

#include <cstdio>
#include <cstring>

#include "osal/osal_core.h"

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// Keeps entries sorted in a red-black tree in which the sentinel sNil, stored in the tree record,
// stands for every missing child and for the root's parent. Insert descends by the compare
// handler, links a red node and repairs the colours; unlink splices a node out and repairs the
// black heights. Duplicates are refused, so a search has at most one exact match under the tree's
// own order. Nodes point back to their tree, which lets the walk functions start from a node
// alone. Nothing here takes a lock, so callers have to serialise access.
constexpr const char* RBT_NODE_NAME = "OS:rbtNode";

using NODE = OSAL_RBT_NODE_STRUCT;

// Order by data address: equal 0, lower -1, else 1.
int16_t n16CompareAddress(void* pvData1, void* pvData2)
{
    const auto tA = reinterpret_cast<uintptr_t>(pvData1);
    const auto tB = reinterpret_cast<uintptr_t>(pvData2);
    if (tA == tB)
    {
        return 0;
    }
    return tA < tB ? -1 : 1;
}

// Turns x(a, y(b, c)) into y(x(a, b), c), which keeps the sorted order a, x, b, y, c. psX must
// have a real greater child, since that child takes over its place.
void vRotateTowardSmaller(OSAL_RBT_STRUCT* psTree, NODE* psX)
{
    // psX's greater child takes psX's place; psX becomes its smaller child.
    NODE* psNil = &psTree->sNil;
    NODE* psY = psX->psGreater;
    psX->psGreater = psY->psSmaller;
    // The sentinel's parent is left alone here: vRemoveFixup may be working on the sentinel as psX
    // and still needs the parent stored in it.
    if (psY->psSmaller != psNil)
    {
        psY->psSmaller->psParent = psX;
    }
    psY->psParent = psX->psParent;
    // A sentinel parent marks the root, so the tree's root pointer changes instead of a child
    // link.
    if (psX->psParent == psNil)
    {
        psTree->psRoot = psY;
    }
    else if (psX == psX->psParent->psSmaller)
    {
        psX->psParent->psSmaller = psY;
    }
    else
    {
        psX->psParent->psGreater = psY;
    }
    psY->psSmaller = psX;
    psX->psParent = psY;
}

// The mirror image: x(y(a, b), c) becomes y(a, x(b, c)). psX must have a real smaller child.
void vRotateTowardGreater(OSAL_RBT_STRUCT* psTree, NODE* psX)
{
    // psX's smaller child takes psX's place; psX becomes its greater child.
    NODE* psNil = &psTree->sNil;
    NODE* psY = psX->psSmaller;
    psX->psSmaller = psY->psGreater;
    if (psY->psGreater != psNil)
    {
        psY->psGreater->psParent = psX;
    }
    psY->psParent = psX->psParent;
    if (psX->psParent == psNil)
    {
        psTree->psRoot = psY;
    }
    else if (psX == psX->psParent->psGreater)
    {
        psX->psParent->psGreater = psY;
    }
    else
    {
        psX->psParent->psSmaller = psY;
    }
    psY->psGreater = psX;
    psX->psParent = psY;
}

// Repairs the one rule a new red node can break, that a red node has no red child. Each pass
// either moves the conflict two levels up or ends it with at most two rotations.
void vInsertFixup(OSAL_RBT_STRUCT* psTree, NODE* psZ)
{
    // The loop ends at the root without a test of its own, because the root's parent is the black
    // sentinel. A red parent is never the root, so the grandparent is a real node.
    while (psZ->psParent->un8Colour == OSAL_RBT_RED)
    {
        NODE* psParent = psZ->psParent;
        NODE* psGrand = psParent->psParent;
        if (psParent == psGrand->psSmaller)
        {
            NODE* psUncle = psGrand->psGreater;
            // Red uncle: the grandparent's black moves down to both of its children. Black heights
            // stay equal, but the grandparent is now red and may clash with its own parent.
            if (psUncle->un8Colour == OSAL_RBT_RED)
            {
                psParent->un8Colour = OSAL_RBT_BLACK;
                psUncle->un8Colour = OSAL_RBT_BLACK;
                psGrand->un8Colour = OSAL_RBT_RED;
                psZ = psGrand;
            }
            else
            {
                // An inner child is first rotated to the outside, because the final rotation only
                // works with psZ, its parent and its grandparent in one line. psZ moves to the old
                // parent so that it is the lower red node again.
                if (psZ == psParent->psGreater)
                {
                    psZ = psParent;
                    vRotateTowardSmaller(psTree, psZ);
                }
                // The parent turns black and rises above the red grandparent, so the loop
                // condition fails on the next test.
                psZ->psParent->un8Colour = OSAL_RBT_BLACK;
                psZ->psParent->psParent->un8Colour = OSAL_RBT_RED;
                vRotateTowardGreater(psTree, psZ->psParent->psParent);
            }
        }
        else
        {
            // Same steps with the sides exchanged; a change to one branch has to be made in the
            // other as well.
            NODE* psUncle = psGrand->psSmaller;
            if (psUncle->un8Colour == OSAL_RBT_RED)
            {
                psParent->un8Colour = OSAL_RBT_BLACK;
                psUncle->un8Colour = OSAL_RBT_BLACK;
                psGrand->un8Colour = OSAL_RBT_RED;
                psZ = psGrand;
            }
            else
            {
                if (psZ == psParent->psSmaller)
                {
                    psZ = psParent;
                    vRotateTowardGreater(psTree, psZ);
                }
                psZ->psParent->un8Colour = OSAL_RBT_BLACK;
                psZ->psParent->psParent->un8Colour = OSAL_RBT_RED;
                vRotateTowardSmaller(psTree, psZ->psParent->psParent);
            }
        }
    }
    // The recolouring may have reached the root. Painting it black adds one to every path alike,
    // so the black heights stay equal.
    psTree->psRoot->un8Colour = OSAL_RBT_BLACK;
}

// Puts psV where psU was (psU's parent now points to psV).
void vTransplant(OSAL_RBT_STRUCT* psTree, NODE* psU, NODE* psV)
{
    if (psU->psParent == &psTree->sNil)
    {
        psTree->psRoot = psV;
    }
    else if (psU == psU->psParent->psSmaller)
    {
        psU->psParent->psSmaller = psV;
    }
    else
    {
        psU->psParent->psGreater = psV;
    }
    // Written even when psV is the sentinel: vRemoveFixup starts at psV and finds its way up
    // through this parent. The children of psU and psV are not touched.
    psV->psParent = psU->psParent;
}

// psX heads a subtree that is one black node short. The loop gains that black by rotating, or
// passes the shortage up until it reaches a red node or the root.
void vRemoveFixup(OSAL_RBT_STRUCT* psTree, NODE* psX)
{
    while (psX != psTree->psRoot && psX->un8Colour == OSAL_RBT_BLACK)
    {
        if (psX == psX->psParent->psSmaller)
        {
            // The sibling is a real node: its side holds more black nodes than the side of psX, so
            // it cannot be the sentinel.
            NODE* psW = psX->psParent->psGreater;
            // Red sibling: the rotation brings one of its black children next to psX, so the cases
            // below can count on a black sibling.
            if (psW->un8Colour == OSAL_RBT_RED)
            {
                psW->un8Colour = OSAL_RBT_BLACK;
                psX->psParent->un8Colour = OSAL_RBT_RED;
                vRotateTowardSmaller(psTree, psX->psParent);
                psW = psX->psParent->psGreater;
            }
            // Neither child of the sibling is red, so there is none to borrow. Reddening the
            // sibling makes both sides equally short, and the shortage moves to the parent; if
            // that one is red, the loop ends and the last line paints it black.
            if (psW->psSmaller->un8Colour == OSAL_RBT_BLACK && psW->psGreater->un8Colour == OSAL_RBT_BLACK)
            {
                psW->un8Colour = OSAL_RBT_RED;
                psX = psX->psParent;
            }
            else
            {
                // Only the sibling's inner child is red. This rotation moves the red to the outer
                // side, where the final step needs it.
                if (psW->psGreater->un8Colour == OSAL_RBT_BLACK)
                {
                    psW->psSmaller->un8Colour = OSAL_RBT_BLACK;
                    psW->un8Colour = OSAL_RBT_RED;
                    vRotateTowardGreater(psTree, psW);
                    psW = psX->psParent->psGreater;
                }
                // The sibling takes the parent's place and colour, and the parent comes down as
                // the extra black on the side of psX. The outer child turns black to make up for
                // the sibling that left its side.
                psW->un8Colour = psX->psParent->un8Colour;
                psX->psParent->un8Colour = OSAL_RBT_BLACK;
                psW->psGreater->un8Colour = OSAL_RBT_BLACK;
                vRotateTowardSmaller(psTree, psX->psParent);
                // Ends the loop; no shortage is left to pass up.
                psX = psTree->psRoot;
            }
        }
        else
        {
            // The mirror image for a psX on the greater side, with the same four cases in the same
            // order.
            NODE* psW = psX->psParent->psSmaller;
            if (psW->un8Colour == OSAL_RBT_RED)
            {
                psW->un8Colour = OSAL_RBT_BLACK;
                psX->psParent->un8Colour = OSAL_RBT_RED;
                vRotateTowardGreater(psTree, psX->psParent);
                psW = psX->psParent->psSmaller;
            }
            if (psW->psGreater->un8Colour == OSAL_RBT_BLACK && psW->psSmaller->un8Colour == OSAL_RBT_BLACK)
            {
                psW->un8Colour = OSAL_RBT_RED;
                psX = psX->psParent;
            }
            else
            {
                if (psW->psSmaller->un8Colour == OSAL_RBT_BLACK)
                {
                    psW->psGreater->un8Colour = OSAL_RBT_BLACK;
                    psW->un8Colour = OSAL_RBT_RED;
                    vRotateTowardSmaller(psTree, psW);
                    psW = psX->psParent->psSmaller;
                }
                psW->un8Colour = psX->psParent->un8Colour;
                psX->psParent->un8Colour = OSAL_RBT_BLACK;
                psW->psSmaller->un8Colour = OSAL_RBT_BLACK;
                vRotateTowardGreater(psTree, psX->psParent);
                psX = psTree->psRoot;
            }
        }
    }
    // Supplies the missing black when the loop stopped on a red node, and keeps the root black
    // otherwise.
    psX->un8Colour = OSAL_RBT_BLACK;
}

// Called on the sentinel it would return the sentinel and not null, so callers test for an empty
// subtree first.
NODE* psMinimum(OSAL_RBT_STRUCT* psTree, NODE* psNode)
{
    while (psNode->psSmaller != &psTree->sNil)
    {
        psNode = psNode->psSmaller;
    }
    return psNode;
}

NODE* psMaximum(OSAL_RBT_STRUCT* psTree, NODE* psNode)
{
    while (psNode->psGreater != &psTree->sNil)
    {
        psNode = psNode->psGreater;
    }
    return psNode;
}

// Returns the black height of a subtree, or -1 if a rule is broken. The sentinel counts as 1, so a
// lone black root gives 1 + 1 = 2. The count of visited nodes is added to *pun32Count, which the
// caller must set to zero.
int32_t n32VerifyNode(const OSAL_RBT_STRUCT* psTree, const NODE* psNode, uint32_t* pun32Count)
{
    const NODE* psNil = &psTree->sNil;
    if (psNode == psNil)
    {
        return 1;
    }
    (*pun32Count)++;
    // Every linked node carries the tree and list it was inserted into; a mismatch shows a node
    // that belongs elsewhere.
    if (psNode->psTree != psTree || psNode->hList != psTree->hList)
    {
        return -1;
    }
    if (psNode->un8Colour == OSAL_RBT_RED &&
        (psNode->psSmaller->un8Colour == OSAL_RBT_RED || psNode->psGreater->un8Colour == OSAL_RBT_RED))
    {
        return -1;
    }
    // The order is tested between a node and its direct children, and equal data fails too because
    // the tree holds no duplicates.
    if (psNode->psSmaller != psNil && (psNode->psSmaller->psParent != psNode ||
                                       psTree->tnCompare(psNode->psSmaller->pvData, psNode->pvData) >= 0))
    {
        return -1;
    }
    if (psNode->psGreater != psNil && (psNode->psGreater->psParent != psNode ||
                                       psTree->tnCompare(psNode->psGreater->pvData, psNode->pvData) <= 0))
    {
        return -1;
    }
    const int32_t n32Left = n32VerifyNode(psTree, psNode->psSmaller, pun32Count);
    const int32_t n32Right = n32VerifyNode(psTree, psNode->psGreater, pun32Count);
    // Paths through both sides must hold the same number of black nodes; a failure further down is
    // passed up as -1.
    if (n32Left < 0 || n32Right < 0 || n32Left != n32Right)
    {
        return -1;
    }
    return n32Left + (psNode->un8Colour == OSAL_RBT_BLACK ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

OSAL_RBT_STRUCT* OSAL_psRbtCreate(OSAL_LL_OBJECT hList, const char* pacName,
                                  OSAL_LL_COMPARE_HANDLER tnCompare)
{
    // Gives both the allocation and the stored name a usable text when the caller passes null.
    const char* pacLabel = (pacName != nullptr) ? pacName : "Unknown";
    auto* psTree =
        static_cast<OSAL_RBT_STRUCT*>(OSAL_pvCoreAllocate(pacLabel, sizeof(OSAL_RBT_STRUCT), TRUE));
    if (psTree == nullptr)
    {
        return nullptr;
    }
    psTree->hList = hList;
    // A name longer than the field is cut and still terminated.
    std::snprintf(psTree->acName, sizeof(psTree->acName), "%s", pacLabel);
    psTree->tnCompare = (tnCompare != nullptr) ? tnCompare : n16CompareAddress;
    // The sentinel must be black: both fix-ups read its colour as that of a missing child, and
    // vInsertFixup relies on it to stop above the root.
    psTree->sNil.un8Colour = OSAL_RBT_BLACK;
    psTree->sNil.psTree = psTree;
    // With its links pointing at itself, the sentinel can be followed like any other node and
    // never leads to a null pointer.
    psTree->sNil.psParent = &psTree->sNil;
    psTree->sNil.psGreater = &psTree->sNil;
    psTree->sNil.psSmaller = &psTree->sNil;
    psTree->psRoot = &psTree->sNil;
    psTree->un32Count = 0;
    return psTree;
}

// Frees only the tree record. Nodes still linked would point to a sentinel that no longer exists,
// so the tree has to be emptied first.
void OSAL_vRbtDestroy(OSAL_RBT_STRUCT* psTree)
{
    OSAL_vCoreFree(psTree);
}

// ---------------------------------------------------------------------------------------------
// Insert and remove
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eRbtInsertNode(OSAL_RBT_STRUCT* psTree, OSAL_RBT_NODE_STRUCT* psNode,
                                          OSAL_RBT_NODE_STRUCT** ppsExisting)
{
    NODE* psNil = &psTree->sNil;
    NODE* psParent = psNil;
    NODE* psCursor = psTree->psRoot;
    bool bGreater = false;
    while (psCursor != psNil)
    {
        // Trails one step behind the cursor, so it holds the attachment point when the cursor
        // reaches the sentinel.
        psParent = psCursor;
        const int16_t n16Order = psTree->tnCompare(psCursor->pvData, psNode->pvData);
        if (n16Order == 0)
        {
            if (ppsExisting != nullptr)
            {
                *ppsExisting = psCursor;
            }
            return OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
        }
        // A node smaller than the new data sends the descent toward greater elements.
        bGreater = (n16Order < 0);
        psCursor = bGreater ? psCursor->psGreater : psCursor->psSmaller;
    }
    psNode->psTree = psTree;
    psNode->hList = psTree->hList;
    psNode->psParent = psParent;
    psNode->psGreater = psNil;
    psNode->psSmaller = psNil;
    // A red node adds nothing to any black height, so only the red-red rule can be broken, and
    // that is what the fix-up repairs.
    psNode->un8Colour = OSAL_RBT_RED;
    if (psParent == psNil)
    {
        psTree->psRoot = psNode;
    }
    else if (bGreater)
    {
        psParent->psGreater = psNode;
    }
    else
    {
        psParent->psSmaller = psNode;
    }
    vInsertFixup(psTree, psNode);
    psTree->un32Count++;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eRbtInsert(OSAL_RBT_STRUCT* psTree, void* pvData, OSAL_RBT_NODE_STRUCT** ppsNode)
{
    // Allocated before the duplicate check, so a lack of memory is reported even for data that is
    // already in the tree. *ppsNode is not written in that case.
    auto* psNode = static_cast<NODE*>(OSAL_pvCoreAllocate(RBT_NODE_NAME, sizeof(NODE), TRUE));
    if (psNode == nullptr)
    {
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    psNode->pvData = pvData;
    NODE* psExisting = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eRbtInsertNode(psTree, psNode, &psExisting);
    if (eResult != OSAL_SUCCESS)
    {
        // The tree did not take the node, so it is freed here; the caller gets the node that
        // already holds equal data.
        OSAL_vCoreFree(psNode);
        *ppsNode = psExisting;
        return eResult;
    }
    *ppsNode = psNode;
    return OSAL_SUCCESS;
}

// Takes psZ out but does not free it: its data, tree and list fields remain, so the caller can
// reuse it or pass it to OSAL_vRbtNodeFree. psZ must be linked in this very tree.
void OSAL_vRbtUnlink(OSAL_RBT_STRUCT* psTree, OSAL_RBT_NODE_STRUCT* psZ)
{
    NODE* psNil = &psTree->sNil;
    NODE* psY = psZ;
    // The colour that vanishes from its place decides on the repair. With fewer than two children
    // that is the colour of psZ, otherwise that of the successor moving up.
    uint8_t un8RemovedColour = psY->un8Colour;
    NODE* psX = nullptr;
    if (psZ->psSmaller == psNil)
    {
        psX = psZ->psGreater;
        vTransplant(psTree, psZ, psZ->psGreater);
    }
    else if (psZ->psGreater == psNil)
    {
        psX = psZ->psSmaller;
        vTransplant(psTree, psZ, psZ->psSmaller);
    }
    else
    {
        // Two children: the in-order successor takes the node's place.
        psY = psMinimum(psTree, psZ->psGreater);
        // Saved now because the successor is given the colour of psZ further down.
        un8RemovedColour = psY->un8Colour;
        psX = psY->psGreater;
        if (psY->psParent == psZ)
        {
            // Looks redundant for a real node, but psX may be the sentinel, whose parent has to be
            // set for vRemoveFixup.
            psX->psParent = psY;
        }
        else
        {
            // The successor has no smaller child, so its greater child can simply take its place
            // before it moves up.
            vTransplant(psTree, psY, psY->psGreater);
            psY->psGreater = psZ->psGreater;
            psY->psGreater->psParent = psY;
        }
        vTransplant(psTree, psZ, psY);
        psY->psSmaller = psZ->psSmaller;
        psY->psSmaller->psParent = psY;
        // With the old colour in the old position, black heights above and at this place stay as
        // they were; what is missing is at psX.
        psY->un8Colour = psZ->un8Colour;
    }
    // A removed red node changes no black height and leaves no red pair, so the repair is skipped.
    if (un8RemovedColour == OSAL_RBT_BLACK)
    {
        vRemoveFixup(psTree, psX);
    }
    // The sentinel's parent is scratch space of the fix-up; keep it pointing at itself.
    psNil->psParent = psNil;
    psTree->un32Count--;
    // Null and not the sentinel marks the node as unlinked; the walk functions must not be used on
    // it any more.
    psZ->psParent = nullptr;
    psZ->psGreater = nullptr;
    psZ->psSmaller = nullptr;
}

void OSAL_vRbtNodeFree(OSAL_RBT_NODE_STRUCT* psNode)
{
    if (psNode != nullptr)
    {
        // Cleared before the memory goes back, so the freed node no longer names a list or data.
        // The data itself is left to the caller.
        psNode->hList = OSAL_INVALID_OBJECT_HDL;
        psNode->pvData = nullptr;
        OSAL_vCoreFree(psNode);
    }
}

// Frees nodes from the leaves up, without recursion or rebalancing. Colours are ignored, so the
// tree is not a valid red-black tree until the loop is done.
void OSAL_vRbtRemoveAll(OSAL_RBT_STRUCT* psTree, OSAL_LL_RELEASE_HANDLER tnRelease)
{
    NODE* psNil = &psTree->sNil;
    NODE* psNode = psTree->psRoot;
    while (psNode != psNil)
    {
        if (psNode->psSmaller != psNil)
        {
            psNode = psNode->psSmaller;
        }
        else if (psNode->psGreater != psNil)
        {
            psNode = psNode->psGreater;
        }
        else
        {
            NODE* psParent = psNode->psParent;
            // Cutting the link makes the parent see this side as finished when the loop returns to
            // it; otherwise it would descend into the freed node again.
            if (psParent != psNil)
            {
                if (psParent->psSmaller == psNode)
                {
                    psParent->psSmaller = psNil;
                }
                else
                {
                    psParent->psGreater = psNil;
                }
            }
            // Fetched before the free, which clears the field. The handler runs when the node is
            // already gone, in the middle of the teardown, so it should deal with the data alone.
            void* pvData = psNode->pvData;
            OSAL_vRbtNodeFree(psNode);
            psTree->un32Count--;
            if (tnRelease != nullptr)
            {
                tnRelease(pvData);
            }
            psNode = psParent;
        }
    }
    psTree->psRoot = psNil;
    psTree->un32Count = 0;
}

// ---------------------------------------------------------------------------------------------
// Search and walk
// ---------------------------------------------------------------------------------------------

OSAL_RBT_NODE_STRUCT* OSAL_psRbtFind(OSAL_RBT_STRUCT* psTree, OSAL_LL_COMPARE_HANDLER tnCompare, void* pvKey)
{
    OSAL_LL_COMPARE_HANDLER tnOrder = (tnCompare != nullptr) ? tnCompare : psTree->tnCompare;
    NODE* psNil = &psTree->sNil;
    NODE* psCursor = psTree->psRoot;
    while (psCursor != psNil)
    {
        const int16_t n16Order = tnOrder(psCursor->pvData, pvKey);
        if (n16Order == 0)
        {
            return psCursor;
        }
        // A stored value below the key means that the key can only be on the greater side.
        psCursor = (n16Order < 0) ? psCursor->psGreater : psCursor->psSmaller;
    }
    return nullptr;
}

OSAL_RBT_NODE_STRUCT* OSAL_psRbtFirst(OSAL_RBT_STRUCT* psTree)
{
    // Without this test an empty tree would yield the sentinel instead of null.
    return (psTree->psRoot == &psTree->sNil) ? nullptr : psMinimum(psTree, psTree->psRoot);
}

OSAL_RBT_NODE_STRUCT* OSAL_psRbtLast(OSAL_RBT_STRUCT* psTree)
{
    return (psTree->psRoot == &psTree->sNil) ? nullptr : psMaximum(psTree, psTree->psRoot);
}

// The successor is the smallest node of the greater subtree or, without one, the first ancestor
// reached from its smaller side. In a tree of 2 with children 1 and 3, node 1 leads to 2, 2 leads
// to 3, and 3 climbs past the root and gives null.
OSAL_RBT_NODE_STRUCT* OSAL_psRbtNext(OSAL_RBT_NODE_STRUCT* psNode)
{
    OSAL_RBT_STRUCT* psTree = psNode->psTree;
    NODE* psNil = &psTree->sNil;
    if (psNode->psGreater != psNil)
    {
        return psMinimum(psTree, psNode->psGreater);
    }
    NODE* psParent = psNode->psParent;
    // The sentinel is tested first because it ends the climb at the root.
    while (psParent != psNil && psNode == psParent->psGreater)
    {
        psNode = psParent;
        psParent = psParent->psParent;
    }
    return (psParent == psNil) ? nullptr : psParent;
}

// Mirrors OSAL_psRbtNext: the greatest node of the smaller subtree, or the first ancestor reached
// from its greater side; null for the first element.
OSAL_RBT_NODE_STRUCT* OSAL_psRbtPrev(OSAL_RBT_NODE_STRUCT* psNode)
{
    OSAL_RBT_STRUCT* psTree = psNode->psTree;
    NODE* psNil = &psTree->sNil;
    if (psNode->psSmaller != psNil)
    {
        return psMaximum(psTree, psNode->psSmaller);
    }
    NODE* psParent = psNode->psParent;
    while (psParent != psNil && psNode == psParent->psSmaller)
    {
        psNode = psParent;
        psParent = psParent->psParent;
    }
    return (psParent == psNil) ? nullptr : psParent;
}

// Returns the black height, 1 for an empty tree, or -1 when a rule fails. It only reads, so it can
// be called between any two operations.
int32_t OSAL_n32RbtVerify(const OSAL_RBT_STRUCT* psTree)
{
    if (psTree == nullptr || psTree->sNil.un8Colour != OSAL_RBT_BLACK)
    {
        return -1;
    }
    // The recursion checks parent links from parent to child, so the root's own colour and parent
    // have to be tested here.
    if (psTree->psRoot != &psTree->sNil &&
        (psTree->psRoot->un8Colour != OSAL_RBT_BLACK || psTree->psRoot->psParent != &psTree->sNil))
    {
        return -1;
    }
    uint32_t un32Count = 0;
    const int32_t n32Height = n32VerifyNode(psTree, psTree->psRoot, &un32Count);
    // A node count that differs from the stored one is a failure even if the shape is right; a
    // failed recursion passes its -1 through.
    return (un32Count == psTree->un32Count) ? n32Height : -1;
}
