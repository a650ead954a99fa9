// A scoped take of a library object's recursive lock, for the sports services' control records
// and the descriptions whose areas they change: released on every return path.
#pragma once

#include "core/kra_object.h"

class SPORTS_Lock
{
  public:
    // A null object is never held.
    explicit SPORTS_Lock(void* pvObject)
        : m_pv(pvObject), m_b(pvObject != nullptr && KRAO_bLock(pvObject, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~SPORTS_Lock()
    {
        if (m_b)
        {
            KRAO_vUnlock(m_pv);
        }
    }
    SPORTS_Lock(const SPORTS_Lock&) = delete;
    SPORTS_Lock& operator=(const SPORTS_Lock&) = delete;
    bool bHeld() const { return m_b; }

  private:
    void* m_pv; // the object, null for none
    bool m_b;   // true while this guard holds its lock
};
