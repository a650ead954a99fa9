// Engineering data and link status of a decoder.
#include "link/engineering_data.h"

#include <array>

namespace
{

// Each object starts with its signature, and psEngineering and psLinkStatus compare it before they
// hand out a typed pointer. KRAO_bValid takes no kind argument, so the two values must stay
// different for a handle of the wrong kind to be turned away.
constexpr uint32_t ENGINEERING_SIGNATURE = 0x454e4744; // "ENGD"
constexpr uint32_t LINK_STATUS_SIGNATURE = 0x4c4e4b53; // "LNKS"

constexpr const char* ENGINEERING_NAME = "ENGINEERING_DATA";
constexpr const char* LINK_STATUS_NAME = "LINK_STATUS_INFORMATION";

// Every change bit the engineering data know.
constexpr uint32_t ENGINEERING_ALL_CHANGES =
    ENGINEERING_DATA_CHANGE_SIGNAL_QUALITY | ENGINEERING_DATA_CHANGE_OVERLAY |
    ENGINEERING_DATA_CHANGE_BITRATE | ENGINEERING_DATA_CHANGE_LINK_STATUS;

// The link-status counters in their wire order (selector 17).
enum LINK_COUNTER : size_t
{
    // The values index aun32Counter directly. ENGINEERING_DATA_bUpdateLinkStatus copies the
    // incoming array slot by slot without translation, so slot 3 of the wire array is what
    // AUDIO_PACKETS_DROPPED reads. Renumbering an entry would make its getter return another
    // counter.
    CONFIRMATION_TIMEOUTS = 0,
    DATA_PACKETS_DROPPED = 1,
    DATA_PACKETS_TRANSMITTED = 2,
    AUDIO_PACKETS_DROPPED = 3,
    AUDIO_PACKETS_TRANSMITTED = 4
};

// A library object of its own, so that applications can hold a handle to it and lock it apart from
// its parent. It is made in ENGINEERING_DATA_hCreate and goes away with the parent in
// ENGINEERING_DATA_vDestroy.
struct LINK_STATUS_STRUCT
{
    uint32_t un32Signature;                                  // LINK_STATUS_SIGNATURE while alive
    std::array<uint32_t, LINK_STATUS_COUNTERS> aun32Counter; // LINK_COUNTER order
};

// Owns its child objects and the notification list. un8Bitrate counts only while un8HasBitrate is
// 1, because 0 is also a value that can be set and so cannot stand for "none yet".
struct ENGINEERING_STRUCT
{
    uint32_t un32Signature;                          // ENGINEERING_SIGNATURE while alive
    DETAILED_SIGNAL_QUALITY_OBJECT hSignal;          // the signal quality
    DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT hOverlay; // the overlay, or null
    LINK_STATUS_STRUCT* psLinkStatus;                // the link status
    uint8_t un8Bitrate;                              // the audio decoder bitrate
    uint8_t un8HasBitrate;                           // 1 once a bitrate was set since creation or reset
    KRAU_CALLBACK_LIST_STRUCT sNotify;               // change notifications
};

// Turns a handle into the struct, or null. The validity check has to come first, since reading the
// signature already dereferences the handle. A valid link-status handle passed here by mistake
// fails on the signature and gives null.
ENGINEERING_STRUCT* psEngineering(KRA_OBJECT hObject)
{
    if (KRAO_bValid(hObject) != TRUE)
    {
        return nullptr;
    }
    auto* psE = static_cast<ENGINEERING_STRUCT*>(hObject);
    return psE->un32Signature == ENGINEERING_SIGNATURE ? psE : nullptr;
}

// The same two-step check for the link status: first a live object, then the right kind.
LINK_STATUS_STRUCT* psLinkStatus(KRA_OBJECT hObject)
{
    if (KRAO_bValid(hObject) != TRUE)
    {
        return nullptr;
    }
    auto* psL = static_cast<LINK_STATUS_STRUCT*>(hObject);
    return psL->un32Signature == LINK_STATUS_SIGNATURE ? psL : nullptr;
}

// A child of the engineering data read under its lock.
template <typename T> T tChild(ENGINEERING_DATA_OBJECT hObject, T ENGINEERING_STRUCT::*pMember)
{
    // The lock covers only the reading of the pointer. The child handle goes back to the caller
    // after the lock is released, so it is usable only as long as the engineering data keep that
    // child.
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    return psE != nullptr ? psE->*pMember : nullptr;
}

// Shared body of the five counter getters. An invalid object is reported before a null output, so
// a call with both wrong answers INVALID_OBJECT. On failure the output is left untouched, unlike
// in ENGINEERING_DATA_eAudioDecoderBitrate, which zeroes it first.
KRA_RETURN_CODE_ENUM eCounter(LINK_STATUS_INFORMATION_OBJECT hObject, LINK_COUNTER eCounter,
                              uint32_t* pun32Value)
{
    LINK_ObjectLock sLock(hObject);
    LINK_STATUS_STRUCT* psL = sLock.bHeld() ? psLinkStatus(hObject) : nullptr;
    if (psL == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (pun32Value == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pun32Value = psL->aun32Counter[eCounter];
    return KRA_RETURN_CODE_SUCCESS;
}

// Clears the signature before the object is destroyed, so that the memory no longer passes for a
// link status. Null is accepted because a creation that failed early has no link status to
// destroy.
void vDestroyLinkStatus(LINK_STATUS_STRUCT* psL)
{
    if (psL != nullptr)
    {
        psL->un32Signature = 0;
        KRAO_vDestroy(psL);
    }
}

// Sets change bits on the object's list (delivered with the next notification).
void vSetChanges(ENGINEERING_STRUCT* psE, uint32_t un32Changes)
{
    (void)KRAU_un32SetEvents(&psE->sNotify, un32Changes);
}

// Hands figures to one of the quality objects and sets its change bit when a text changed.
template <typename VALUES>
BOOLEAN bUpdateQuality(ENGINEERING_DATA_OBJECT hObject, KRA_OBJECT ENGINEERING_STRUCT::*pQuality,
                       BOOLEAN (*bUpdate)(KRA_OBJECT, const VALUES*), const VALUES* psValues,
                       uint32_t un32Change)
{
    // No lock is taken here, in contrast to the readers further down; the update functions belong
    // to the decoder's task.
    ENGINEERING_STRUCT* psE = psEngineering(hObject);
    // The change bit depends on the quality object's own answer: figures that give the same texts
    // as before set no bit. For a module without overlay the handle passed on is null.
    if (psE == nullptr || bUpdate(psE->*pQuality, psValues) != TRUE)
    {
        return FALSE;
    }
    vSetChanges(psE, un32Change);
    return TRUE;
}

} // namespace

// =============================================================================================
// Engineering data
// =============================================================================================

ENGINEERING_DATA_OBJECT ENGINEERING_DATA_hCreate(KRA_OBJECT hDecoder, MODULE_OBJECT hModule)
{
    // Created as a child of the decoder; the link status and the quality objects are in turn
    // created as children of this object.
    auto* psE = static_cast<ENGINEERING_STRUCT*>(
        KRAO_hCreate(ENGINEERING_NAME, sizeof(ENGINEERING_STRUCT), hDecoder, 0));
    if (psE == nullptr)
    {
        return nullptr;
    }
    // Must be set before any step that can fail. ENGINEERING_DATA_vDestroy starts with the
    // signature check and would otherwise ignore a half-made object, leaving its parts behind.
    psE->un32Signature = ENGINEERING_SIGNATURE;
    (void)KRAU_bInitialize(&psE->sNotify, psE, 0, ENGINEERING_ALL_CHANGES, nullptr, nullptr);
    // The list's entry handle decides whether the initialisation worked. From here on bMade
    // carries the result, and each later part is tried only while it is still true.
    bool bMade = psE->sNotify.hEntries != OSAL_INVALID_OBJECT_HDL;
    if (bMade)
    {
        psE->psLinkStatus = static_cast<LINK_STATUS_STRUCT*>(
            KRAO_hCreate(LINK_STATUS_NAME, sizeof(LINK_STATUS_STRUCT), psE, 0));
        bMade = psE->psLinkStatus != nullptr;
    }
    if (bMade)
    {
        // Without this psLinkStatus would reject the handle and each getter would answer
        // INVALID_OBJECT.
        psE->psLinkStatus->un32Signature = LINK_STATUS_SIGNATURE;
        // A disabled module is no failure: hOverlay is simply not made and bMade stays true.
        if (MODULE_bEngineeringDataEnabled(hModule) == TRUE)
        {
            psE->hOverlay = DETAILED_OVERLAY_SIGNAL_QUALITY_hCreate(psE);
            bMade = psE->hOverlay != nullptr;
        }
    }
    if (bMade)
    {
        psE->hSignal = DETAILED_SIGNAL_QUALITY_hCreate(psE);
        bMade = psE->hSignal != nullptr;
    }
    // One exit for every failed part, so a caller gets either a complete object or null.
    if (!bMade)
    {
        ENGINEERING_DATA_vDestroy(psE);
        return nullptr;
    }
    return psE;
}

// Takes the object apart from the children to the parent. Also used by ENGINEERING_DATA_hCreate on
// a partly built object, so it must cope with parts that were not made.
void ENGINEERING_DATA_vDestroy(ENGINEERING_DATA_OBJECT hObject)
{
    ENGINEERING_STRUCT* psE = psEngineering(hObject);
    if (psE == nullptr)
    {
        return;
    }
    DETAILED_SIGNAL_QUALITY_vDestroy(psE->hSignal);
    DETAILED_OVERLAY_SIGNAL_QUALITY_vDestroy(psE->hOverlay);
    vDestroyLinkStatus(psE->psLinkStatus);
    // The pointers are cleared while the signature is still valid, so the struct does not lead to
    // destroyed children during the remaining steps.
    psE->hSignal = nullptr;
    psE->hOverlay = nullptr;
    psE->psLinkStatus = nullptr;
    KRAU_vDestroy(&psE->sNotify);
    // Done last before the release, since the signature is what makes psEngineering accept the
    // handle.
    psE->un32Signature = 0;
    KRAO_vDestroy(psE);
}

// The link counters keep their values, and no change bit is set here, so the reset itself does not
// announce a new bitrate.
void ENGINEERING_DATA_vReset(ENGINEERING_DATA_OBJECT hObject)
{
    ENGINEERING_STRUCT* psE = psEngineering(hObject);
    if (psE == nullptr)
    {
        return;
    }
    psE->un8Bitrate = 0;
    // Makes the next ENGINEERING_DATA_bSetBitrate count as the first one, even if it brings 0.
    psE->un8HasBitrate = 0;
    DETAILED_SIGNAL_QUALITY_vReset(psE->hSignal);
    DETAILED_OVERLAY_SIGNAL_QUALITY_vReset(psE->hOverlay);
}

BOOLEAN ENGINEERING_DATA_bSetBitrate(ENGINEERING_DATA_OBJECT hObject, uint8_t un8Bitrate)
{
    ENGINEERING_STRUCT* psE = psEngineering(hObject);
    // Only a real change passes. After a reset a bitrate of 0 is stored and answers TRUE, because
    // un8HasBitrate is 0; a second 0 finds it set and equal and answers FALSE without a change
    // bit.
    if (psE == nullptr || (psE->un8HasBitrate != 0 && psE->un8Bitrate == un8Bitrate))
    {
        return FALSE;
    }
    psE->un8Bitrate = un8Bitrate;
    psE->un8HasBitrate = 1;
    vSetChanges(psE, ENGINEERING_DATA_CHANGE_BITRATE);
    return TRUE;
}

BOOLEAN ENGINEERING_DATA_bUpdateLinkStatus(ENGINEERING_DATA_OBJECT hObject,
                                           const uint32_t aun32Counters[LINK_STATUS_COUNTERS])
{
    ENGINEERING_STRUCT* psE = psEngineering(hObject);
    if (psE == nullptr || aun32Counters == nullptr)
    {
        return FALSE;
    }
    // The caller's array must hold all LINK_STATUS_COUNTERS values; its length cannot be checked
    // here. Old and new values are not compared, so the bit below is set each time.
    for (size_t tCounter = 0; tCounter < LINK_STATUS_COUNTERS; ++tCounter)
    {
        psE->psLinkStatus->aun32Counter[tCounter] = aun32Counters[tCounter];
    }
    vSetChanges(psE, ENGINEERING_DATA_CHANGE_LINK_STATUS);
    return TRUE;
}

BOOLEAN ENGINEERING_DATA_bUpdateSignalQuality(ENGINEERING_DATA_OBJECT hObject,
                                              const DETAILED_SIGNAL_QUALITY_VALUES_STRUCT* psValues)
{
    return bUpdateQuality(hObject, &ENGINEERING_STRUCT::hSignal, DETAILED_SIGNAL_QUALITY_bUpdate, psValues,
                          ENGINEERING_DATA_CHANGE_SIGNAL_QUALITY);
}

BOOLEAN ENGINEERING_DATA_bUpdateOverlay(ENGINEERING_DATA_OBJECT hObject,
                                        const DETAILED_OVERLAY_SIGNAL_QUALITY_VALUES_STRUCT* psValues)
{
    return bUpdateQuality(hObject, &ENGINEERING_STRUCT::hOverlay, DETAILED_OVERLAY_SIGNAL_QUALITY_bUpdate,
                          psValues, ENGINEERING_DATA_CHANGE_OVERLAY);
}

BOOLEAN ENGINEERING_DATA_bRegister(ENGINEERING_DATA_OBJECT hObject, uint32_t un32Mask,
                                   KRAU_CALLBACK tnCallback, void* pvUserData)
{
    LINK_ObjectLock sLock(hObject);
    // A lock that cannot be had is treated like an invalid object, here and in the other readers.
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    return psE != nullptr ? KRAU_bRegister(&psE->sNotify, un32Mask, tnCallback, pvUserData, 0) : FALSE;
}

BOOLEAN ENGINEERING_DATA_bUnregister(ENGINEERING_DATA_OBJECT hObject, KRAU_CALLBACK tnCallback,
                                     void* pvUserData)
{
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    return psE != nullptr ? KRAU_bUnregister(&psE->sNotify, tnCallback, pvUserData) : FALSE;
}

// Delivers the bits that the setters collected with vSetChanges. KRAU_bNotify is called while the
// object's lock is held.
BOOLEAN ENGINEERING_DATA_bNotify(ENGINEERING_DATA_OBJECT hObject)
{
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    return psE != nullptr ? KRAU_bNotify(&psE->sNotify) : FALSE;
}

// Works on the same list as ENGINEERING_DATA_bNotify. It is a read that changes state: a second
// call without a new change in between finds nothing pending.
uint32_t ENGINEERING_DATA_tEventMask(ENGINEERING_DATA_OBJECT hObject)
{
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    return psE != nullptr ? KRAU_un32TakeEvents(&psE->sNotify) : 0;
}

DETAILED_SIGNAL_QUALITY_OBJECT ENGINEERING_DATA_hDetailedSignalQuality(ENGINEERING_DATA_OBJECT hObject)
{
    return tChild(hObject, &ENGINEERING_STRUCT::hSignal);
}

DETAILED_OVERLAY_SIGNAL_QUALITY_OBJECT
ENGINEERING_DATA_hDetailedOverlaySignalQuality(ENGINEERING_DATA_OBJECT hObject)
{
    return tChild(hObject, &ENGINEERING_STRUCT::hOverlay);
}

LINK_STATUS_INFORMATION_OBJECT ENGINEERING_DATA_hLinkStatusInformation(ENGINEERING_DATA_OBJECT hObject)
{
    return tChild(hObject, &ENGINEERING_STRUCT::psLinkStatus);
}

KRA_RETURN_CODE_ENUM ENGINEERING_DATA_eAudioDecoderBitrate(ENGINEERING_DATA_OBJECT hObject,
                                                           uint8_t* pun8Bitrate)
{
    // Zeroed before the lock and the checks, so each failing path below leaves 0 in the output and
    // not the caller's old value.
    if (pun8Bitrate != nullptr)
    {
        *pun8Bitrate = 0;
    }
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    if (psE == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (pun8Bitrate == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Tells "no bitrate yet" apart from a bitrate of 0, which the value alone could not do.
    if (psE->un8HasBitrate == 0)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    *pun8Bitrate = psE->un8Bitrate;
    return KRA_RETURN_CODE_SUCCESS;
}

int32_t ENGINEERING_DATA_n32Print(ENGINEERING_DATA_OBJECT hObject, OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    LINK_ObjectLock sLock(hObject);
    ENGINEERING_STRUCT* psE = sLock.bHeld() ? psEngineering(hObject) : nullptr;
    if (psE == nullptr)
    {
        return -1;
    }
    // Prints the stored bitrate without looking at un8HasBitrate, so an object that was just reset
    // shows 0.
    int32_t n32Sum = 0;
    LINK_vCountPrinted(&n32Sum, OSAL_iPrintf(hFile, "ENGINEERING_DATA_OBJECT\n"));
    LINK_vCountPrinted(
        &n32Sum, OSAL_iPrintf(hFile, "Audio Decoder Bitrate = %u\n", static_cast<unsigned>(psE->un8Bitrate)));
    return n32Sum;
}

// The initialisers are positional and must follow the order of the struct in the header.
const ENGINEERING_DATA_INTERFACE_STRUCT ENGINEERING_DATA = {
    ENGINEERING_DATA_tEventMask,
    ENGINEERING_DATA_hDetailedSignalQuality,
    ENGINEERING_DATA_hDetailedOverlaySignalQuality,
    ENGINEERING_DATA_eAudioDecoderBitrate,
    ENGINEERING_DATA_hLinkStatusInformation,
    ENGINEERING_DATA_n32Print,
};

// =============================================================================================
// Link status
// =============================================================================================

KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberConfirmationTimeouts(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                    uint32_t* pun32Value)
{
    return eCounter(hObject, CONFIRMATION_TIMEOUTS, pun32Value);
}

KRA_RETURN_CODE_ENUM LINK_STATUS_INFORMATION_eNumberDataPacketsDropped(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                                       uint32_t* pun32Value)
{
    return eCounter(hObject, DATA_PACKETS_DROPPED, pun32Value);
}

KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberDataPacketsTransmitted(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                      uint32_t* pun32Value)
{
    return eCounter(hObject, DATA_PACKETS_TRANSMITTED, pun32Value);
}

KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberAudioPacketsDropped(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                   uint32_t* pun32Value)
{
    return eCounter(hObject, AUDIO_PACKETS_DROPPED, pun32Value);
}

KRA_RETURN_CODE_ENUM
LINK_STATUS_INFORMATION_eNumberAudioPacketsTransmitted(LINK_STATUS_INFORMATION_OBJECT hObject,
                                                       uint32_t* pun32Value)
{
    return eCounter(hObject, AUDIO_PACKETS_TRANSMITTED, pun32Value);
}

int32_t LINK_STATUS_INFORMATION_n32Print(LINK_STATUS_INFORMATION_OBJECT hObject, OSAL_FILE_OBJECT hFile)
{
    // A null file and an invalid object both answer -1, and both are found before a character is
    // written.
    if (hFile == nullptr)
    {
        return -1;
    }
    LINK_ObjectLock sLock(hObject);
    LINK_STATUS_STRUCT* psL = sLock.bHeld() ? psLinkStatus(hObject) : nullptr;
    if (psL == nullptr)
    {
        return -1;
    }
    // The print lists the transmitted counts before the dropped ones.
    constexpr struct
    {
        // Takes exactly one %u, because the loop below passes one unsigned argument to each line.
        const char* pacFormat; // the line
        LINK_COUNTER eCounter; // its counter
    } asLines[] = {
        {"NumberConfirmationTimeouts  = %u\n", CONFIRMATION_TIMEOUTS},
        {"NumberDataPacketsTransmitted  = %u\n", DATA_PACKETS_TRANSMITTED},
        {"NumberDataPacketsDropped  = %u\n", DATA_PACKETS_DROPPED},
        {"NumberAudioPacketsTransmitted  = %u\n", AUDIO_PACKETS_TRANSMITTED},
        {"NumberAudioPacketsDropped  = %u\n", AUDIO_PACKETS_DROPPED},
    };
    int32_t n32Sum = 0;
    LINK_vCountPrinted(&n32Sum, OSAL_iPrintf(hFile, "Link Status Information Object\n"));
    // Prints in the order of asLines, not in wire order: the second line shows slot 2 and the
    // third slot 1. Each row names its counter, so lines can be moved without touching the stored
    // array.
    for (const auto& sLine : asLines)
    {
        LINK_vCountPrinted(&n32Sum, OSAL_iPrintf(hFile, sLine.pacFormat,
                                                 static_cast<unsigned>(psL->aun32Counter[sLine.eCounter])));
    }
    return n32Sum;
}

// The five getters share one function type, so the compiler would accept two of them swapped. The
// order must be kept by hand to match the header.
const LINK_STATUS_INFORMATION_INTERFACE_STRUCT LINK_STATUS_INFORMATION = {
    LINK_STATUS_INFORMATION_eNumberConfirmationTimeouts,
    LINK_STATUS_INFORMATION_eNumberDataPacketsDropped,
    LINK_STATUS_INFORMATION_eNumberDataPacketsTransmitted,
    LINK_STATUS_INFORMATION_eNumberAudioPacketsDropped,
    LINK_STATUS_INFORMATION_eNumberAudioPacketsTransmitted,
    LINK_STATUS_INFORMATION_n32Print,
};
