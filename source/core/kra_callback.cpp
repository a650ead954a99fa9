// Change-notification lists: registration, masks, event bits and the notification walk with
// removals deferred to the end of the outermost notification.
#include "core/kra_callback.h"

#include <atomic>
#include <cstdio>

#include "core/kra_object.h"

// ---------------------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------------------

namespace
{

// Options of the entry list: circular, unique entries, no compare function.
constexpr uint32_t KRAU_LIST_OPTIONS = OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_UNIQUE;
// List names are formatted into a buffer of this size.
constexpr size_t KRAU_NAME_BUFFER_SIZE = 64;
// Values of the active flag.
constexpr uint8_t KRAU_ACTIVE = 1;
constexpr uint8_t KRAU_INACTIVE = 0;
// Every event bit.
constexpr uint32_t KRAU_ALL_EVENTS = 0xFFFFFFFFu;

// Numbers the lists' names; shared by every list, counting from 0.
std::atomic<uint32_t> gun32ListCounter{0};

// The body of a callback entry (a library object without parent and lock).
struct KRAU_CALLBACK_ENTRY_STRUCT
{
    // Registering the same pair again before the purge sets this back to 1, and the entry then
    // survives the purge.
    uint8_t un8Active;               // 1 while registered; 0 once unregistered during a callback
    OSAL_LL_ENTRY_OBJECT hListEntry; // the entry's place in the list
    uint32_t un32Mask;               // bits this callback wants
    // Each entry keeps its own copy of the raised bits, so delivering a bit to one callback does
    // not use it up for the others.
    uint32_t un32Pending;            // bits waiting for this callback
    KRAU_CALLBACK tnCallback;        // the callback
    void* pvUserData;                // passed back
};

// Visits every entry in list order until the visitor returns false.
template <typename VISITOR> void KRAU_vForEach(const KRAU_CALLBACK_LIST_STRUCT* psList, VISITOR&& tVisit)
{
    // An empty list yields an invalid first entry and the loop body never runs. The visitor must
    // not remove the entry it is given, because the step to the next entry starts from it; removal
    // has to wait until the walk has stopped.
    void* pvData = nullptr;
    const OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psList->hEntries, &pvData);
    for (OSAL_LL_ENTRY_OBJECT hEntry = hFirst; hEntry != OSAL_INVALID_LL_ENTRY_OBJECT;)
    {
        if (!tVisit(static_cast<KRAU_CALLBACK_ENTRY_STRUCT*>(pvData)))
        {
            return;
        }
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        if (hEntry == hFirst)
        {
            return; // round the circle
        }
    }
}

// Callback and user data together identify an entry, so one function may be registered several
// times with different user data. Deactivated entries are found too: KRAU_bRegister relies on this
// to revive them, while callers that need a live registration test un8Active themselves.
KRAU_CALLBACK_ENTRY_STRUCT* KRAU_psFind(const KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback,
                                        void* pvUserData)
{
    KRAU_CALLBACK_ENTRY_STRUCT* psFound = nullptr;
    KRAU_vForEach(psList,
                  [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
                  {
                      if (psEntry->tnCallback == tnCallback && psEntry->pvUserData == pvUserData)
                      {
                          psFound = psEntry;
                          return false;
                      }
                      return true;
                  });
    return psFound;
}

void KRAU_vReleaseEntry(void* pvData)
{
    KRAO_vDestroy(pvData);
}

// Removes the entries deactivated during callbacks, once no notification runs any more.
void KRAU_vPurge(KRAU_CALLBACK_LIST_STRUCT* psList)
{
    // A nested notification arrives here with the depth still at 1 or more and leaves at once,
    // because the outer walk may still stand on a deactivated entry.
    if (psList->un32NotifyDepth != 0 || psList->un8RemovalPending == 0)
    {
        return;
    }
    for (;;)
    {
        // Each round finds one inactive entry, ends the walk and only then removes it. The search
        // restarts from the first entry, so no walk continues from a list position that has just
        // been freed.
        KRAU_CALLBACK_ENTRY_STRUCT* psInactive = nullptr;
        KRAU_vForEach(psList,
                      [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
                      {
                          if (psEntry->un8Active == KRAU_INACTIVE)
                          {
                              psInactive = psEntry;
                              return false;
                          }
                          return true;
                      });
        if (psInactive == nullptr || OSAL_eLinkedListRemove(psInactive->hListEntry) != OSAL_SUCCESS)
        {
            break;
        }
        KRAO_vDestroy(psInactive);
    }
    psList->un8RemovalPending = 0;
}

// Delivers an entry's due bits; returns them.
uint32_t KRAU_un32Deliver(KRAU_CALLBACK_LIST_STRUCT* psList, OSAL_LL_ENTRY_OBJECT hEntry,
                          KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
{
    // A callback that ran earlier in the same walk may have unregistered this entry; it is still
    // linked but must not be called any more.
    if (psEntry->un8Active != KRAU_ACTIVE)
    {
        return 0;
    }
    // With mask 0x6, pending 0x7 and suppressed 0x4 the due bits are 0x2. The entry then keeps 0x5
    // pending: 0x4 can go out once it is no longer suppressed, and 0x1 once the mask covers it.
    const uint32_t un32Bits = psEntry->un32Mask & psEntry->un32Pending & ~psList->un32Suppressed;
    // Delivered bits are recorded again here, since KRAU_un32TakeEvents may have cleared the word
    // between the raising of the bits and their delivery.
    psList->un32Accumulated |= un32Bits;
    if (un32Bits == 0 || psEntry->tnCallback == nullptr)
    {
        return 0;
    }
    // Cleared before the call, so bits the callback sets again stay pending for it.
    psEntry->un32Pending &= ~un32Bits;
    // The callback may notify on this list again, which overwrites hCurrentEntry; the saved value
    // restores the outer entry afterwards.
    const OSAL_LL_ENTRY_OBJECT hOuter = psList->hCurrentEntry;
    psList->hCurrentEntry = hEntry;
    // The callback may unregister its own entry. Callers therefore raise un32NotifyDepth first,
    // which turns that into a deactivation and keeps the entry linked. As the delivered bits are
    // already cleared, a nested notification does not hand them to this callback a second time.
    psEntry->tnCallback(psList->hObject, un32Bits, psEntry->pvUserData);
    psList->hCurrentEntry = hOuter;
    return un32Bits;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and registration
// ---------------------------------------------------------------------------------------------

BOOLEAN KRAU_bInitialize(KRAU_CALLBACK_LIST_STRUCT* psList, KRA_OBJECT hObject, uint32_t un32Initial,
                         uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    if (psList == nullptr)
    {
        return FALSE;
    }
    *psList = KRAU_CALLBACK_LIST_STRUCT{};
    // The reset above overwrites hEntries without freeing anything, so the list must be new or
    // already destroyed.
    psList->un32Pending = un32Initial;
    psList->un32Accumulated = un32Initial;
    psList->un32Initial = un32Initial;
    psList->hObject = hObject;
    char acName[KRAU_NAME_BUFFER_SIZE];
    // The counter is atomic because lists belong to different objects, whose locks do not exclude
    // each other. The longest name has 17 characters plus 10 digits and fits the buffer.
    std::snprintf(acName, sizeof(acName), "KRAUCallbackList:%u",
                  static_cast<unsigned>(gun32ListCounter.fetch_add(1)));
    if (OSAL_eLinkedListCreate(&psList->hEntries, acName, nullptr, KRAU_LIST_OPTIONS) != OSAL_SUCCESS)
    {
        // The invalid handle is what the other operations test, so a list whose creation failed
        // refuses registrations and notifications.
        psList->hEntries = OSAL_INVALID_OBJECT_HDL;
        return FALSE;
    }
    return KRAU_bRegister(psList, un32Mask, tnCallback, pvUserData, KRAU_REGISTER_WITH_INITIAL);
}

BOOLEAN KRAU_bRegister(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                       void* pvUserData, uint8_t un8Flag)
{
    if (psList == nullptr || tnCallback == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    // Searching first keeps one entry per pair. For a known pair un32Mask and un8Flag have no
    // effect; a different mask has to be set through KRAU_bModifyMask.
    KRAU_CALLBACK_ENTRY_STRUCT* psEntry = KRAU_psFind(psList, tnCallback, pvUserData);
    if (psEntry != nullptr)
    {
        psEntry->un8Active = KRAU_ACTIVE;
        return TRUE;
    }
    psEntry = static_cast<KRAU_CALLBACK_ENTRY_STRUCT*>(
        KRAO_hCreate("KRAUCallbackEntry", sizeof(KRAU_CALLBACK_ENTRY_STRUCT), KRA_INVALID_OBJECT, 0));
    if (psEntry == nullptr)
    {
        return FALSE;
    }
    psEntry->un8Active = KRAU_ACTIVE;
    psEntry->un32Mask = un32Mask;
    // The start value is un32Initial and not the list's current pending word: with initial 0x1 and
    // pending 0x5 a new entry starts with 0x1, so it is not told of changes raised before it
    // registered.
    psEntry->un32Pending = un8Flag == KRAU_REGISTER_WITH_INITIAL ? psList->un32Initial : 0;
    psEntry->tnCallback = tnCallback;
    psEntry->pvUserData = pvUserData;
    // The entry is linked only when completely filled. If linking fails the list does not hold it,
    // so it is destroyed here.
    if (OSAL_eLinkedListAdd(psList->hEntries, &psEntry->hListEntry, psEntry) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psEntry);
        return FALSE;
    }
    return TRUE;
}

BOOLEAN KRAU_bUnregister(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    if (psList == nullptr || tnCallback == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    KRAU_CALLBACK_ENTRY_STRUCT* psEntry = KRAU_psFind(psList, tnCallback, pvUserData);
    // A second unregistration within the same notification still finds the entry, but inactive,
    // and fails.
    if (psEntry == nullptr || psEntry->un8Active != KRAU_ACTIVE)
    {
        return FALSE;
    }
    if (psList->un32NotifyDepth != 0)
    {
        // The walk still holds the entry: remove it when the outermost notification ends.
        psEntry->un8Active = KRAU_INACTIVE;
        psList->un8RemovalPending = 1;
        return TRUE;
    }
    // Unlinking comes before destruction so that the list never refers to a freed entry; if it
    // fails, the entry stays registered and intact.
    if (OSAL_eLinkedListRemove(psEntry->hListEntry) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    KRAO_vDestroy(psEntry);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Event bits and masks
// ---------------------------------------------------------------------------------------------

uint32_t KRAU_un32SetEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events)
{
    if (psList == nullptr)
    {
        return 0;
    }
    // Zero bits change nothing, so a call with 0 simply reads the list's pending word.
    if (un32Events != 0 && psList->hEntries != OSAL_INVALID_OBJECT_HDL)
    {
        KRAU_vForEach(psList,
                      [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
                      {
                          // The mask is not applied here but at delivery, so a bit raised outside
                          // the mask can still reach the callback after its mask is widened.
                          psEntry->un32Pending |= un32Events;
                          return true;
                      });
    }
    psList->un32Pending |= un32Events;
    psList->un32Accumulated |= un32Events;
    return psList->un32Pending;
}

void KRAU_vSetAllEvents(KRAU_CALLBACK_LIST_STRUCT* psList)
{
    if (psList == nullptr)
    {
        return;
    }
    if (psList->hEntries != OSAL_INVALID_OBJECT_HDL)
    {
        KRAU_vForEach(psList,
                      [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
                      {
                          // Masks and the suppressed word stay as they are and still limit what
                          // the next notification delivers.
                          psEntry->un32Pending = KRAU_ALL_EVENTS;
                          return true;
                      });
    }
    psList->un32Pending = KRAU_ALL_EVENTS;
    psList->un32Accumulated = KRAU_ALL_EVENTS;
}

uint32_t KRAU_un32SuppressEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events)
{
    if (psList == nullptr)
    {
        return 0;
    }
    const uint32_t un32Previous = psList->un32Suppressed;
    // Suppression postpones bits and does not drop them, as the pending words are untouched. It is
    // not counted either: suppressing 0x6 on top of 0x3 gives 0x7 and returns 0x3, and
    // unsuppressing 0x6 then leaves 0x1, not 0x3.
    psList->un32Suppressed |= un32Events;
    return un32Previous;
}

uint32_t KRAU_un32UnsuppressEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events)
{
    if (psList == nullptr)
    {
        return 0;
    }
    const uint32_t un32Previous = psList->un32Suppressed;
    // Nothing is delivered at this point; bits held back until now go out with the next
    // notification.
    psList->un32Suppressed &= ~un32Events;
    return un32Previous;
}

BOOLEAN KRAU_bModifyMask(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData,
                         uint32_t un32Events, uint32_t un32Operation)
{
    if (psList == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL || un32Operation > KRAU_MASK_REMOVE)
    {
        return FALSE;
    }
    // Only the mask changes, never the pending bits. From mask 0x5 with bits 0x6, set gives 0x6,
    // add gives 0x7 and remove gives 0x1.
    const auto vApply = [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
    {
        switch (un32Operation)
        {
        case KRAU_MASK_SET:
            psEntry->un32Mask = un32Events;
            break;
        case KRAU_MASK_ADD:
            psEntry->un32Mask |= un32Events;
            break;
        // The range check at the top leaves KRAU_MASK_REMOVE as the only operation that gets here.
        default:
            psEntry->un32Mask &= ~un32Events;
            break;
        }
    };
    // Null can stand for every entry because KRAU_bRegister refuses a null callback; pvUserData is
    // ignored in this case.
    if (tnCallback == nullptr)
    {
        KRAU_vForEach(psList,
                      [&](KRAU_CALLBACK_ENTRY_STRUCT* psEntry)
                      {
                          vApply(psEntry);
                          return true;
                      });
        return TRUE;
    }
    KRAU_CALLBACK_ENTRY_STRUCT* psEntry = KRAU_psFind(psList, tnCallback, pvUserData);
    if (psEntry == nullptr)
    {
        return FALSE;
    }
    vApply(psEntry);
    return TRUE;
}

uint32_t KRAU_un32TakeEvents(KRAU_CALLBACK_LIST_STRUCT* psList)
{
    if (psList == nullptr)
    {
        return 0;
    }
    // The pending words are left alone, so taking the bits does not cancel their delivery. A bit
    // 0x2 taken before a notification that delivers it appears again in the next take.
    const uint32_t un32Accumulated = psList->un32Accumulated;
    psList->un32Accumulated = 0;
    return un32Accumulated;
}

BOOLEAN KRAU_bEventsPending(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    if (psList == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    const KRAU_CALLBACK_ENTRY_STRUCT* psEntry = KRAU_psFind(psList, tnCallback, pvUserData);
    return psEntry != nullptr && psEntry->un8Active == KRAU_ACTIVE &&
           (psEntry->un32Mask & psEntry->un32Pending) != 0;
}

// ---------------------------------------------------------------------------------------------
// Notification
// ---------------------------------------------------------------------------------------------

BOOLEAN KRAU_bNotify(KRAU_CALLBACK_LIST_STRUCT* psList)
{
    if (psList == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psList->hEntries, &pvData);
    if (hEntry == OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        // With nobody to deliver to, the pending bits stay set, so repeated calls give the same
        // answer until the bits or the suppression change.
        return (psList->un32Pending & ~psList->un32Suppressed) != 0 ? TRUE : FALSE;
    }
    // Entries added during the walk go behind the last one and wait for the next notification.
    const OSAL_LL_ENTRY_OBJECT hLast = OSAL_hLinkedListLast(psList->hEntries, nullptr);
    uint32_t un32Delivered = 0;
    // From here until the matching decrement, unregistering only deactivates. That keeps hEntry
    // and hLast valid across the callbacks, which the step to the next entry and the end test
    // need.
    psList->un32NotifyDepth++;
    for (;;)
    {
        un32Delivered |= KRAU_un32Deliver(psList, hEntry, static_cast<KRAU_CALLBACK_ENTRY_STRUCT*>(pvData));
        // The walk ends at the remembered last entry and not on returning to the first, since
        // entries appended meanwhile would otherwise be visited too. With a single entry, first
        // and last are the same and the loop runs once.
        if (hEntry == hLast)
        {
            break;
        }
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        if (hEntry == OSAL_INVALID_LL_ENTRY_OBJECT)
        {
            break;
        }
    }
    psList->un32NotifyDepth--;
    // One receiver is enough to clear a bit from the list's word: with 0x7 pending, deliveries of
    // 0x1 and 0x3 leave 0x4. An entry that did not get a bit still has it in its own pending word.
    psList->un32Pending &= ~un32Delivered;
    // This must follow the decrement, as the purge does nothing while the depth is above zero.
    KRAU_vPurge(psList);
    return TRUE;
}

BOOLEAN KRAU_bNotifyCallback(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    if (psList == nullptr || tnCallback == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return FALSE;
    }
    KRAU_CALLBACK_ENTRY_STRUCT* psEntry = KRAU_psFind(psList, tnCallback, pvUserData);
    if (psEntry == nullptr || psEntry->un8Active != KRAU_ACTIVE)
    {
        return FALSE;
    }
    // The depth is raised for a single delivery as well, because the callback may unregister the
    // very entry being served.
    psList->un32NotifyDepth++;
    // The result is dropped, so TRUE below means that the entry exists and not that its callback
    // was called; with no bits due it is not.
    KRAU_un32Deliver(psList, psEntry->hListEntry, psEntry);
    psList->un32NotifyDepth--;
    KRAU_vPurge(psList);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Teardown
// ---------------------------------------------------------------------------------------------

void KRAU_vDestroy(KRAU_CALLBACK_LIST_STRUCT* psList)
{
    if (psList == nullptr || psList->hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        return;
    }
    // The entries are library objects owned by this list, so each is destroyed through the release
    // function before the list itself is deleted.
    OSAL_eLinkedListRemoveAll(psList->hEntries, KRAU_vReleaseEntry);
    OSAL_eLinkedListDelete(psList->hEntries);
    // The invalid handle makes a second destroy return early and lets later operations fail
    // cleanly instead of using a deleted list.
    psList->hEntries = OSAL_INVALID_OBJECT_HDL;
    psList->hCurrentEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    psList->un8RemovalPending = 0;
}
