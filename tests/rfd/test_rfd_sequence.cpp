// The decoder's stored sequences: only a table of the exact length with the known leading bytes
// is installed; a refused one leaves the table in place alone.
#include <gtest/gtest.h>

#include <vector>

#include "data/rfd/rfd_sequence.h"

namespace
{

// A generated table: the known head, then bytes of a simple generator.
std::vector<uint8_t> vTable(size_t tBytes, const uint8_t* pun8Head)
{
    std::vector<uint8_t> vOut(tBytes);
    uint32_t un32State = 0x2545F491u;
    for (size_t i = 0; i < tBytes; ++i)
    {
        un32State = un32State * 1664525u + 1013904223u;
        vOut[i] = i < RFDR_SEQUENCE_HEAD_BYTES ? pun8Head[i] : static_cast<uint8_t>(un32State >> 24);
    }
    return vOut;
}

TEST(RfdSequence, OnlyATableOfTheRightLengthAndHeadIsInstalled)
{
    struct Case
    {
        RFDR_SEQUENCE_KIND eKind; // the table
        size_t tBytes;            // its exact length
        const uint8_t* pun8Head;  // its known bytes
    } const asCases[] = {
        {RFDR_SEQUENCE_GF2, RFDR_GF2_SEQUENCE_BYTES, RFDR_GF2_SEQUENCE_HEAD},
        {RFDR_SEQUENCE_GF4, RFDR_GF4_SEQUENCE_BYTES, RFDR_GF4_SEQUENCE_HEAD},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.eKind);
        EXPECT_EQ(RFDR_GetSequenceTable(sCase.eKind), nullptr) << "the library ships none";
        const std::vector<uint8_t> vGood = vTable(sCase.tBytes, sCase.pun8Head);
        EXPECT_EQ(RFDR_SetSequenceTable(sCase.eKind, vGood.data(), sCase.tBytes - 1), RFDR_SEQUENCE_REFUSED);
        EXPECT_EQ(RFDR_SetSequenceTable(sCase.eKind, vGood.data(), sCase.tBytes + 1), RFDR_SEQUENCE_REFUSED);
        EXPECT_EQ(RFDR_GetSequenceTable(sCase.eKind), nullptr);
        EXPECT_EQ(RFDR_SetSequenceTable(sCase.eKind, vGood.data(), sCase.tBytes), RFD_STATUS_OK);
        EXPECT_EQ(RFDR_GetSequenceTable(sCase.eKind), vGood.data());
        for (size_t tByte = 0; tByte < RFDR_SEQUENCE_HEAD_BYTES; ++tByte)
        {
            std::vector<uint8_t> vBad = vGood;
            vBad[tByte] ^= 0x01;
            EXPECT_EQ(RFDR_SetSequenceTable(sCase.eKind, vBad.data(), sCase.tBytes), RFDR_SEQUENCE_REFUSED);
        }
        EXPECT_EQ(RFDR_GetSequenceTable(sCase.eKind), vGood.data()) << "a refused table changes nothing";
        EXPECT_EQ(RFDR_SetSequenceTable(sCase.eKind, nullptr, 0), RFD_STATUS_OK);
        EXPECT_EQ(RFDR_GetSequenceTable(sCase.eKind), nullptr);
    }
    EXPECT_EQ(RFDR_SetSequenceTable(static_cast<RFDR_SEQUENCE_KIND>(2), nullptr, 0), RFDR_SEQUENCE_BAD_KIND);
    EXPECT_EQ(RFDR_GetSequenceTable(static_cast<RFDR_SEQUENCE_KIND>(2)), nullptr);
}

} // namespace
