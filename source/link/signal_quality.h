// Detailed signal quality: the module's detailed reception figures (status-monitor selectors 12
// and 13) as fixed-width display texts, one STRING per figure, for a decoder's engineering data.
// Texts start at placeholders ("xxx", "xxxx", ...) until the first figures arrive and go back to
// them on a reset. The objects share their parent's lock; the getters take it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"

// A signal-quality object (library object "DETAILED_SIGNAL_QUALITY_OBJECT").
typedef KRA_OBJECT DETAILED_SIGNAL_QUALITY_OBJECT;
// An overlay signal-quality object (library object "DETAILED_OVERLAY_SIGNAL_QUALITY").
typedef KRA_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT;

// The number of texts of each object.
inline constexpr size_t DETAILED_SIGNAL_QUALITY_FIELDS = 16;
inline constexpr size_t DETAILED_OVERLAY_SIGNAL_QUALITY_FIELDS = 13;

// ---------------------------------------------------------------------------------------------
// Interface tables
// ---------------------------------------------------------------------------------------------

// Every getter gives the field's STRING (owned by the object; null for an invalid object).
typedef STRING_OBJECT (*DETAILED_SIGNAL_QUALITY_GETTER)(KRA_OBJECT hObject);

typedef struct
{
    DETAILED_SIGNAL_QUALITY_GETTER hSigStrength;            // 0
    DETAILED_SIGNAL_QUALITY_GETTER hTunerStatus;            // 1
    DETAILED_SIGNAL_QUALITY_GETTER hENSALockStatus;         // 2
    DETAILED_SIGNAL_QUALITY_GETTER hENSBLockStatus;         // 3
    DETAILED_SIGNAL_QUALITY_GETTER hBERS1;                  // 4
    DETAILED_SIGNAL_QUALITY_GETTER hBERS2;                  // 5
    DETAILED_SIGNAL_QUALITY_GETTER hBERT;                   // 6
    DETAILED_SIGNAL_QUALITY_GETTER hCNS1A;                  // 7
    DETAILED_SIGNAL_QUALITY_GETTER hCNS1B;                  // 8
    DETAILED_SIGNAL_QUALITY_GETTER hCNS2A;                  // 9
    DETAILED_SIGNAL_QUALITY_GETTER hCNS2B;                  // 10
    DETAILED_SIGNAL_QUALITY_GETTER hRSErrsWord;             // 11
    DETAILED_SIGNAL_QUALITY_GETTER hRSErrsSatSymb;          // 12
    DETAILED_SIGNAL_QUALITY_GETTER hRSErrsTerrSymb;         // 13
    DETAILED_SIGNAL_QUALITY_GETTER hTunerCarrierFreqOffset; // 14
    DETAILED_SIGNAL_QUALITY_GETTER hRSSI;                   // 15
    // 16: "DETAILED_SIGNAL_QUALITY_OBJECT\n" and "<field>=<text>\n" per field; the characters
    // written, -1 for an invalid object or a null file.
    int32_t (*n32Print)(DETAILED_SIGNAL_QUALITY_OBJECT hObject, OSAL_FILE_OBJECT hFile);
} DETAILED_SIGNAL_QUALITY_INTERFACE_STRUCT;

typedef struct
{
    DETAILED_SIGNAL_QUALITY_GETTER hReceiverState;          // 0
    DETAILED_SIGNAL_QUALITY_GETTER hOBERS1A;                // 1
    DETAILED_SIGNAL_QUALITY_GETTER hOBERS1B;                // 2
    DETAILED_SIGNAL_QUALITY_GETTER hOBERS2A;                // 3
    DETAILED_SIGNAL_QUALITY_GETTER hOBERS2B;                // 4
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTerrA;              // 5
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTerrB;              // 6
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate0A; // 7
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate1A; // 8
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate2A; // 9
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate0B; // 10
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate1B; // 11
    DETAILED_SIGNAL_QUALITY_GETTER hOBERTurboWordErrRate2B; // 12
    // 13: "DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT\n" and "<field>=<text>\n" per field; the
    // characters written, -1 for an invalid object or a null file.
    int32_t (*n32Print)(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject, OSAL_FILE_OBJECT hFile);
} DETAILED_OVERLAY_SIGNAL_QUALITY_INTERFACE_STRUCT;

extern const DETAILED_SIGNAL_QUALITY_INTERFACE_STRUCT DETAILED_SIGNAL_QUALITY;
extern const DETAILED_OVERLAY_SIGNAL_QUALITY_INTERFACE_STRUCT DETAILED_OVERLAY_SIGNAL_QUALITY;

STRING_OBJECT DETAILED_SIGNAL_QUALITY_hSigStrength(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hTunerStatus(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hENSALockStatus(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hENSBLockStatus(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hBERS1(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hBERS2(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hBERT(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hCNS1A(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hCNS1B(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hCNS2A(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hCNS2B(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hRSErrsWord(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hRSErrsSatSymb(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hRSErrsTerrSymb(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hTunerCarrierFreqOffset(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_SIGNAL_QUALITY_hRSSI(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
int32_t DETAILED_SIGNAL_QUALITY_n32Print(DETAILED_SIGNAL_QUALITY_OBJECT hObject, OSAL_FILE_OBJECT hFile);

STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hReceiverState(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1A(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS1B(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2A(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERS2B(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrA(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTerrB(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0A(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1A(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2A(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate0B(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate1B(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
STRING_OBJECT
DETAILED_OVERLAY_SIGNAL_QUALITY_hOBERTurboWordErrRate2B(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);
int32_t DETAILED_OVERLAY_SIGNAL_QUALITY_n32Print(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject,
                                                 OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Library-internal operations (on the decoder's task, under the parent's lock)
// ---------------------------------------------------------------------------------------------

// The raw figures of selector 12 and 13 as the status-monitor indication carries them.
typedef decltype(VQR_IND_STATUS_MONITOR_STRUCT::u.s12) DETAILED_SIGNAL_QUALITY_VALUES_STRUCT;
typedef decltype(VQR_IND_STATUS_MONITOR_STRUCT::u.s13) DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT;

// An object under hParent with every text at its placeholder; null when the object or any text
// cannot be made (nothing is kept).
DETAILED_SIGNAL_QUALITY_OBJECT DETAILED_SIGNAL_QUALITY_hCreate(KRA_OBJECT hParent);
DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT DETAILED_OVERLAY_SIGNAL_QUALITY_hCreate(KRA_OBJECT hParent);

// Destroys the texts and the object; an invalid handle is ignored.
void DETAILED_SIGNAL_QUALITY_vDestroy(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
void DETAILED_OVERLAY_SIGNAL_QUALITY_vDestroy(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);

// Every text back to its placeholder; the next update rewrites every field.
void DETAILED_SIGNAL_QUALITY_vReset(DETAILED_SIGNAL_QUALITY_OBJECT hObject);
void DETAILED_OVERLAY_SIGNAL_QUALITY_vReset(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject);

// Rewrites the text of every figure that differs from the last one (every figure after a create
// or reset) and keeps the figures. TRUE when any text was rewritten; FALSE otherwise and for an
// invalid object or null figures.
BOOLEAN DETAILED_SIGNAL_QUALITY_bUpdate(DETAILED_SIGNAL_QUALITY_OBJECT hObject,
                                        const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT* psValues);
BOOLEAN
DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate(DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hObject,
                                        const DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT* psValues);

// ---------------------------------------------------------------------------------------------
// Shared by the engineering-data objects
// ---------------------------------------------------------------------------------------------

// Holds an object's lock for the scope; bHeld() is false when the handle is invalid or the lock
// could not be had.
class LINK_ObjectLock
{
  public:
    explicit LINK_ObjectLock(KRA_OBJECT hObject)
        : m_hObject(KRAO_bLock(hObject, KRAO_LOCK_WAIT_FOREVER) == TRUE ? hObject : nullptr)
    {
    }
    ~LINK_ObjectLock()
    {
        if (m_hObject != nullptr)
        {
            KRAO_vUnlock(m_hObject);
        }
    }
    LINK_ObjectLock(const LINK_ObjectLock&) = delete;
    LINK_ObjectLock& operator=(const LINK_ObjectLock&) = delete;
    bool bHeld() const { return m_hObject != nullptr; }

  private:
    KRA_OBJECT m_hObject; // the locked object, or null
};

// Adds a print's characters to the sum when positive; the sum stays as it was otherwise.
inline void LINK_vCountPrinted(int32_t* pn32Sum, int iPrinted)
{
    if (iPrinted > 0)
    {
        *pn32Sum += iPrinted;
    }
}
