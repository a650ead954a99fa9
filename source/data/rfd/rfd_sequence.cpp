// The stored sequences of the block-code decoder.
#include "data/rfd/rfd_sequence.h"

#include <cstring>

namespace
{

// What is known of one table.
struct SEQUENCE_SLOT
{
    size_t tBytes;           // its exact length
    const uint8_t* pun8Head; // its first RFDR_SEQUENCE_HEAD_BYTES bytes
    const char* pacName;     // its name in the log
};

constexpr SEQUENCE_SLOT gasSlots[] = {
    {RFDR_GF2_SEQUENCE_BYTES, RFDR_GF2_SEQUENCE_HEAD, "GF(2)"},
    {RFDR_GF4_SEQUENCE_BYTES, RFDR_GF4_SEQUENCE_HEAD, "GF(4)"},
};
constexpr size_t ktSlots = sizeof gasSlots / sizeof gasSlots[0];

// Tables are installed by the owner while decoders may read them.
std::atomic<const uint8_t*> gapun8Tables[ktSlots] = {};
// A miss has been logged since the last installation.
std::atomic<bool> gabMissLogged[ktSlots] = {};

bool bKnown(RFDR_SEQUENCE_KIND eKind)
{
    return static_cast<size_t>(eKind) < ktSlots;
}

} // namespace

RFD_STATUS RFDR_SetSequenceTable(RFDR_SEQUENCE_KIND eKind, const uint8_t* pun8Bytes, size_t tLength)
{
    if (!bKnown(eKind))
    {
        return RFDR_SEQUENCE_BAD_KIND;
    }
    const SEQUENCE_SLOT& sSlot = gasSlots[eKind];
    if (pun8Bytes != nullptr &&
        (tLength != sSlot.tBytes || std::memcmp(pun8Bytes, sSlot.pun8Head, RFDR_SEQUENCE_HEAD_BYTES) != 0))
    {
        return RFDR_SEQUENCE_REFUSED;
    }
    gapun8Tables[eKind].store(pun8Bytes);
    gabMissLogged[eKind].store(false);
    return RFD_STATUS_OK;
}

const uint8_t* RFDR_GetSequenceTable(RFDR_SEQUENCE_KIND eKind)
{
    if (!bKnown(eKind))
    {
        return nullptr;
    }
    const uint8_t* pun8Table = gapun8Tables[eKind].load();
    if (pun8Table == nullptr && !gabMissLogged[eKind].exchange(true))
    {
        (void)RFD_DebugPrint("RFDR XCC Decode: no %s sequence table installed, code type refused\n",
                             gasSlots[eKind].pacName);
    }
    return pun8Table;
}

const RFDR_SEQUENCE_INTERFACE_STRUCT RFDR_SEQUENCE = {
    RFDR_SetSequenceTable,
    RFDR_GetSequenceTable,
};
