// Module command payloads: field writers and readers, and the command builders.
#include "link/vqr_cmd.h"

#include <cstring>
#include <initializer_list>

#include "link/vqr_conn.h"

namespace
{

// =============================================================================================
// Byte helpers
// =============================================================================================

constexpr size_t U8_BYTES = 1;
constexpr size_t U16_BYTES = 2;
// The widest field handled here: it sizes the scratch array in bWriteBigEndian and bounds the
// field types that the read templates accept.
constexpr size_t U32_BYTES = 4;
constexpr unsigned BITS_PER_BYTE = 8;

// A partial write counts as a failure: the result is TRUE only when the buffer took exactly
// tLength bytes. Command relies on this to notice a payload that ran short.
BOOLEAN bAppend(OSAL_BUFFER_OBJECT hPayload, const uint8_t* pun8Bytes, size_t tLength)
{
    return OSAL_tBufferWriteTail(hPayload, pun8Bytes, tLength, FALSE) == tLength;
}

// The value of tLength bytes, the first the highest.
uint32_t un32BigEndian(const uint8_t* pun8Bytes, size_t tLength)
{
    uint32_t un32Value = 0;
    for (size_t i = 0; i < tLength; i++)
    {
        // Moves the earlier bytes up and puts the new one at the bottom: 0x12, 0x34 gives 0x12
        // after the first pass and 0x1234 after the second. With more than four bytes the first
        // ones would be shifted out.
        un32Value = (un32Value << BITS_PER_BYTE) | pun8Bytes[i];
    }
    return un32Value;
}

// An integer field of its type's width, consumed from the head (high byte first). Signed types
// take the unsigned value's bits. Missing bytes read as 0 and the value is still stored.
template <typename T> BOOLEAN bReadField(OSAL_BUFFER_OBJECT hPayload, T* pValue)
{
    // un32BigEndian gathers the bytes in 32 bits, so a wider type would lose its high bytes
    // without notice.
    static_assert(sizeof(T) <= U32_BYTES, "fields are at most a u32");
    if (pValue == nullptr)
    {
        return FALSE;
    }
    // Zero-filled so that a short read still gives a defined value. The bytes that did arrive keep
    // the high places: a u16 of which only 0x12 is left is stored as 0x1200, and the result is
    // FALSE.
    uint8_t aun8Bytes[sizeof(T)] = {};
    const size_t tRead = OSAL_tBufferReadHead(hPayload, aun8Bytes, sizeof(T), OSAL_OBJ_TIMEOUT_NONE);
    *pValue = static_cast<T>(un32BigEndian(aun8Bytes, sizeof(T)));
    return tRead == sizeof(T);
}

// As bReadField, but copied tOffset bytes after the head without consuming.
template <typename T> BOOLEAN bPeekField(OSAL_BUFFER_OBJECT hPayload, size_t tOffset, T* pValue)
{
    static_assert(sizeof(T) <= U32_BYTES, "fields are at most a u32");
    if (pValue == nullptr)
    {
        return FALSE;
    }
    uint8_t aun8Bytes[sizeof(T)] = {};
    // The offset counts from the current head, so it shifts when a field has been consumed by one
    // of the read functions in between.
    const size_t tRead = OSAL_tBufferPeek(hPayload, aun8Bytes, sizeof(T), tOffset);
    *pValue = static_cast<T>(un32BigEndian(aun8Bytes, sizeof(T)));
    return tRead == sizeof(T);
}

// Writes the low tLength bytes of the value, high byte first, so that un32BigEndian restores them.
// tLength must not exceed U32_BYTES, the size of the scratch array.
BOOLEAN bWriteBigEndian(OSAL_BUFFER_OBJECT hPayload, uint32_t un32Value, size_t tLength)
{
    uint8_t aun8Bytes[U32_BYTES] = {};
    for (size_t i = 0; i < tLength; i++)
    {
        // Fills the array from its end: for 0x1234 in two bytes, i = 0 puts 0x34 at index 1 and i
        // = 1 puts 0x12 at index 0.
        aun8Bytes[tLength - 1 - i] = static_cast<uint8_t>(un32Value >> (BITS_PER_BYTE * i));
    }
    return bAppend(hPayload, aun8Bytes, tLength);
}

// =============================================================================================
// One command being built
// =============================================================================================

// Holds a payload while its fields are written; a payload not handed to the send is freed.
class Command
{
  public:
    // Takes a payload for the connection and writes the opcode and, on the control connection,
    // the next transaction id.
    Command(STI_CONNECTION_OBJECT hConnection, uint16_t un16Opcode, bool bTransactionId)
        : m_hConnection(hConnection), m_hPayload(STI_hPayloadAllocate(hConnection))
    {
        // The allocation can fail. The object then stays usable but empty: the writers do nothing
        // and un8Send answers VQR_STATUS_NONE, so the builders need no check of their own.
        if (m_hPayload != nullptr)
        {
            vU16(un16Opcode);
            if (bTransactionId)
            {
                // Follows the opcode directly, ahead of the command's own fields. It is asked for
                // only when there is a payload to put it in.
                vU8(VQR_un8NextTransactionId(hConnection));
            }
        }
    }
    ~Command()
    {
        // Null after un8Send has passed the payload on, so only a payload that was held back is
        // freed here.
        if (m_hPayload != nullptr)
        {
            (void)STI_bPayloadFree(m_hPayload);
        }
    }
    // Two copies would hold the same payload and both free it, hence no copying.
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // False when the allocation failed, and again once un8Send has given the payload away.
    bool bReady() const { return m_hPayload != nullptr; }

    // Field writers that remember a field that could not be appended. Without a payload they
    // write nothing, and the send refuses the command.
    void vU8(uint8_t un8Value) { vField(VQR_bPayloadWriteUn8, un8Value); }
    void vU16(uint16_t un16Value) { vField(VQR_bPayloadWriteUn16, un16Value); }
    void vS16(int16_t n16Value) { vField(VQR_bPayloadWriteN16, n16Value); }
    void vU32(uint32_t un32Value) { vField(VQR_bPayloadWriteUn32, un32Value); }
    // A null pointer with a length above 0 makes the write fail, which marks the command as short
    // and keeps it from being sent. A length of 0 writes nothing and is no error.
    void vBytes(const void* pvBytes, size_t tLength)
    {
        if (bReady())
        {
            vNote(VQR_bPayloadWriteBytes(m_hPayload, pvBytes, tLength));
        }
    }
    // Goes value by value so that the bytes leave high byte first whatever the processor's own
    // order. The list is not checked for null: callers refuse a null list unless the count is 0,
    // when the loop never touches it.
    void vU16List(const uint16_t* pun16List, size_t tCount)
    {
        for (size_t i = 0; i < tCount; i++)
        {
            vU16(pun16List[i]);
        }
    }
    bool bComplete() const { return !m_bShort; }

    // Hands the payload to the send (which owns it from then on) and returns the status.
    uint8_t un8Send(uint8_t un8Retries, int32_t n32Timeout)
    {
        // A command cut short (the transmit pool ran out) is not sent: the module would take
        // its remaining fields from nowhere. The destructor frees the payload.
        if (m_hPayload == nullptr || m_bShort)
        {
            return VQR_STATUS_NONE;
        }
        // Stays VQR_STATUS_NONE unless the send fills it in. The send's own return code is
        // dropped, so this status is the one result a caller sees.
        uint8_t un8Status = VQR_STATUS_NONE;
        OSAL_BUFFER_OBJECT hPayload = m_hPayload;
        // Cleared before the call, because the send owns the payload from then on whatever its
        // outcome. Otherwise the destructor would free it a second time. It also makes a second
        // un8Send on the same object return VQR_STATUS_NONE.
        m_hPayload = nullptr;
        (void)VQR_eCommandSend(m_hConnection, hPayload, un8Retries, n32Timeout, &un8Status);
        return un8Status;
    }

  private:
    // T is deduced from both the writer and the value, so the two must agree exactly: a uint16_t
    // writer does not compile with a uint8_t value. This keeps a field from being sent in the
    // wrong width by mistake.
    template <typename T> void vField(BOOLEAN (*pfWrite)(OSAL_BUFFER_OBJECT, T), T value)
    {
        if (bReady())
        {
            vNote(pfWrite(m_hPayload, value));
        }
    }
    // Sticky: once a field has failed, a later one that still fits does not clear the mark. A
    // small field written after a large one that failed would otherwise hide the gap.
    void vNote(BOOLEAN bWritten) { m_bShort = m_bShort || !bWritten; }

    STI_CONNECTION_OBJECT m_hConnection; // where it is sent
    OSAL_BUFFER_OBJECT m_hPayload;       // the payload until it is sent
    bool m_bShort = false;               // a field could not be appended
};

// A control command with the default retries and time-out and only u8 fields.
uint8_t un8SendBytes(STI_CONNECTION_OBJECT hConnection, uint16_t un16Code,
                     std::initializer_list<uint8_t> aBytes)
{
    // The control connection's commands carry a transaction id, hence true. With an empty list the
    // payload is just the two opcode bytes and the id.
    Command oCommand(hConnection, un16Code, true);
    for (uint8_t un8Byte : aBytes)
    {
        oCommand.vU8(un8Byte);
    }
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

// 0x00A0 / 0x00A1 layout: u8 mode; mode 2: u8 0; else u8 n, n x u8.
uint8_t un8SendMonitorList(STI_CONNECTION_OBJECT hConnection, uint16_t un16Code, uint8_t un8Mode,
                           uint8_t un8Count, const uint8_t* pun8Items)
{
    // Checks neither the count nor the pointer; the callers do so first.
    Command oCommand(hConnection, un16Code, true);
    oCommand.vU8(un8Mode);
    if (un8Mode == VQR_MONITOR_MODE_OFF)
    {
        // A count of 0 takes the place of the caller's count, and the item pointer is not touched,
        // so both are irrelevant in this mode.
        oCommand.vU8(0);
    }
    else
    {
        oCommand.vU8(un8Count);
        // The items are single bytes, so they can be copied as one block with no byte order to
        // care about.
        oCommand.vBytes(pun8Items, un8Count);
    }
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

} // namespace

// =============================================================================================
// Field writers
// =============================================================================================

BOOLEAN VQR_bPayloadWriteBool(OSAL_BUFFER_OBJECT hPayload, BOOLEAN bValue)
{
    // Any non-zero BOOLEAN goes out as exactly 1.
    return VQR_bPayloadWriteUn8(hPayload, bValue ? 1 : 0);
}

BOOLEAN VQR_bPayloadWriteUn8(OSAL_BUFFER_OBJECT hPayload, uint8_t un8Value)
{
    return bAppend(hPayload, &un8Value, U8_BYTES);
}

BOOLEAN VQR_bPayloadWriteN8(OSAL_BUFFER_OBJECT hPayload, int8_t n8Value)
{
    // The cast keeps the bit pattern: -1 is written as 0xFF, and VQR_bPayloadReadN8 turns it back
    // into -1.
    return VQR_bPayloadWriteUn8(hPayload, static_cast<uint8_t>(n8Value));
}

BOOLEAN VQR_bPayloadWriteUn16(OSAL_BUFFER_OBJECT hPayload, uint16_t un16Value)
{
    return bWriteBigEndian(hPayload, un16Value, U16_BYTES);
}

BOOLEAN VQR_bPayloadWriteN16(OSAL_BUFFER_OBJECT hPayload, int16_t n16Value)
{
    // -2 becomes 0xFFFE and is written as 0xFF, 0xFE.
    return VQR_bPayloadWriteUn16(hPayload, static_cast<uint16_t>(n16Value));
}

BOOLEAN VQR_bPayloadWriteUn32(OSAL_BUFFER_OBJECT hPayload, uint32_t un32Value)
{
    return bWriteBigEndian(hPayload, un32Value, U32_BYTES);
}

BOOLEAN VQR_bPayloadWriteN32(OSAL_BUFFER_OBJECT hPayload, int32_t n32Value)
{
    return VQR_bPayloadWriteUn32(hPayload, static_cast<uint32_t>(n32Value));
}

BOOLEAN VQR_bPayloadWriteString(OSAL_BUFFER_OBJECT hPayload, const char* pacText)
{
    if (pacText == nullptr)
    {
        return FALSE;
    }
    // The terminating NUL is written too, as the text has no length in front of it: "AB" takes
    // three bytes and an empty text one. The text must be NUL-terminated.
    return bAppend(hPayload, reinterpret_cast<const uint8_t*>(pacText), std::strlen(pacText) + 1);
}

BOOLEAN VQR_bPayloadWriteBytes(OSAL_BUFFER_OBJECT hPayload, const void* pvBytes, size_t tLength)
{
    // Tested before the pointer, so that an empty block may come with a null pointer and still
    // succeed.
    if (tLength == 0)
    {
        return TRUE;
    }
    if (pvBytes == nullptr)
    {
        return FALSE;
    }
    return bAppend(hPayload, static_cast<const uint8_t*>(pvBytes), tLength);
}

// =============================================================================================
// Field readers
// =============================================================================================

BOOLEAN VQR_bPayloadReadBool(OSAL_BUFFER_OBJECT hPayload, BOOLEAN* pbValue)
{
    if (pbValue == nullptr)
    {
        return FALSE;
    }
    // A read that finds no byte leaves 0 here, so the caller gets FALSE as the value as well as
    // the result. Only the result tells a missing byte from a real 0.
    uint8_t un8Value = 0;
    const BOOLEAN bRead = VQR_bPayloadReadUn8(hPayload, &un8Value);
    *pbValue = un8Value != 0;
    return bRead;
}

BOOLEAN VQR_bPayloadReadUn8(OSAL_BUFFER_OBJECT hPayload, uint8_t* pun8Value)
{
    return bReadField(hPayload, pun8Value);
}

BOOLEAN VQR_bPayloadReadN8(OSAL_BUFFER_OBJECT hPayload, int8_t* pn8Value)
{
    return bReadField(hPayload, pn8Value);
}

BOOLEAN VQR_bPayloadReadUn16(OSAL_BUFFER_OBJECT hPayload, uint16_t* pun16Value)
{
    return bReadField(hPayload, pun16Value);
}

BOOLEAN VQR_bPayloadReadN16(OSAL_BUFFER_OBJECT hPayload, int16_t* pn16Value)
{
    return bReadField(hPayload, pn16Value);
}

BOOLEAN VQR_bPayloadReadUn32(OSAL_BUFFER_OBJECT hPayload, uint32_t* pun32Value)
{
    return bReadField(hPayload, pun32Value);
}

BOOLEAN VQR_bPayloadReadN32(OSAL_BUFFER_OBJECT hPayload, int32_t* pn32Value)
{
    return bReadField(hPayload, pn32Value);
}

// Consumes nothing, so the same byte can be read again afterwards. Offset 0 is the byte at the
// head.
BOOLEAN VQR_bPayloadPeekUn8(OSAL_BUFFER_OBJECT hPayload, size_t tOffset, uint8_t* pun8Value)
{
    return bPeekField(hPayload, tOffset, pun8Value);
}

// Needs the bytes at tOffset and tOffset + 1. When only the first is there, the value has it as
// the high byte and the result is FALSE.
BOOLEAN VQR_bPayloadPeekUn16(OSAL_BUFFER_OBJECT hPayload, size_t tOffset, uint16_t* pun16Value)
{
    return bPeekField(hPayload, tOffset, pun16Value);
}

// pacText must have room for tMaximum + 1 bytes: when the reader fills the maximum, the closing
// NUL lands at index tMaximum.
BOOLEAN VQR_bPayloadReadString(OSAL_BUFFER_OBJECT hPayload, char* pacText, size_t tMaximum)
{
    if (pacText == nullptr)
    {
        return FALSE;
    }
    // Set before anything else can fail, so that a caller who ignores a FALSE result still holds
    // an empty, terminated text.
    pacText[0] = '\0';
    if (tMaximum == 0)
    {
        return FALSE;
    }
    const size_t tRead = OSAL_tBufferReadString(hPayload, pacText, tMaximum);
    // The buffer's reader stops after the NUL or at the maximum; either way the text ends here.
    pacText[tRead < tMaximum ? tRead : tMaximum] = '\0';
    return tRead > 0;
}

// =============================================================================================
// Builders
// =============================================================================================

uint8_t VQR_eLinkStartCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8BaudCode)
{
    // Refused before a Command exists, so no payload is taken from the connection. The other range
    // and null checks of the builders come first for the same reason.
    if (un8BaudCode > VQR_BAUD_CODE_MAX)
    {
        return VQR_STATUS_NONE;
    }
    // Sent without a transaction id: the baud code follows the opcode directly, and with the
    // closing 0 the payload is four bytes long.
    Command oCommand(hConnection, VQR_OPCODE_LINK_START, false);
    oCommand.vU8(un8BaudCode);
    oCommand.vU8(0);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eLinkStatusCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value)
{
    // Like the link start, this one carries no transaction id; its value is the third byte of the
    // payload.
    Command oCommand(hConnection, VQR_OPCODE_LINK_STATUS, false);
    oCommand.vU8(un8Value);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eModuleConfigCmd(STI_CONNECTION_OBJECT hConnection, const VQR_MODULE_CONFIG_STRUCT* psConfig)
{
    if (psConfig == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_MODULE_CONFIG, true);
    for (uint32_t un32Word : psConfig->aun32Words)
    {
        // Only the low byte of the word is sent: 0x00000102 goes out as 0x02. Higher bits are
        // dropped without an error, so the caller must keep the words within 0 to 255.
        oCommand.vU8(static_cast<uint8_t>(un32Word));
    }
    // Word 9's first byte is not sent.
    for (size_t i = 1; i < VQR_MODULE_CONFIG_WORD9_BYTES; i++)
    {
        oCommand.vU8(psConfig->aun8Word9[i]);
    }
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_ePowerModeCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Flag)
{
    return un8SendBytes(hConnection, VQR_CMD_POWER_MODE, {un8Flag});
}

uint8_t VQR_eTimeCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B)
{
    return un8SendBytes(hConnection, VQR_CMD_TIME, {un8A, un8B});
}

uint8_t VQR_eStatusMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Mode, uint8_t un8Count,
                              const uint8_t* pun8Items)
{
    if (un8Count > VQR_MONITOR_ITEMS_MAX || pun8Items == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendMonitorList(hConnection, VQR_CMD_STATUS_MONITOR, un8Mode, un8Count, pun8Items);
}

uint8_t VQR_eCmd00A1(STI_CONNECTION_OBJECT hConnection, uint8_t un8Mode, uint8_t un8Count,
                     const uint8_t* pun8Items)
{
    // A null list is accepted only for the off mode, where un8SendMonitorList never reads it. The
    // count limit holds in that mode too, though the count is not sent.
    if (un8Count > VQR_MONITOR_ITEMS_MAX || (pun8Items == nullptr && un8Mode != VQR_MONITOR_MODE_OFF))
    {
        return VQR_STATUS_NONE;
    }
    return un8SendMonitorList(hConnection, VQR_CMD_00A1, un8Mode, un8Count, pun8Items);
}

uint8_t VQR_eMetadataMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Kind, uint8_t un8Mode,
                                uint8_t un8Count, const uint16_t* pun16Tags)
{
    if (un8Count > VQR_METADATA_TAGS_MAX || (pun16Tags == nullptr && un8Mode != VQR_MONITOR_MODE_OFF))
    {
        return VQR_STATUS_NONE;
    }
    // Layout after the opcode and id: kind, mode, count, then the tags as u16. Two tags make 2 + 1
    // + 3 + 4 = 10 bytes in total.
    Command oCommand(hConnection, VQR_CMD_METADATA_MONITOR, true);
    oCommand.vU8(un8Kind);
    oCommand.vU8(un8Mode);
    if (un8Mode == VQR_MONITOR_MODE_OFF)
    {
        // Off mode still sends a count byte, so the mode is followed by a count in either case.
        oCommand.vU8(0);
    }
    else
    {
        oCommand.vU8(un8Count);
        oCommand.vU16List(pun16Tags, un8Count);
    }
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd00E0(STI_CONNECTION_OBJECT hConnection)
{
    return un8SendBytes(hConnection, VQR_CMD_00E0, {});
}

uint8_t VQR_eCmd0100(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value)
{
    // The value is unsigned, so the upper limit is the only one to test.
    if (un8Value > VQR_CMD_0100_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_0100, {un8Value});
}

uint8_t VQR_eCmd0101(STI_CONNECTION_OBJECT hConnection, int8_t n8Value)
{
    // The range is checked on the value itself, so that no wrap-around lets a value through.
    if (n8Value < VQR_CMD_0101_MIN || n8Value > VQR_CMD_0101_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_0101, {static_cast<uint8_t>(n8Value)});
}

uint8_t VQR_eCmd0102(STI_CONNECTION_OBJECT hConnection, int8_t n8A, int8_t n8B)
{
    // Both values are checked before anything is built, so the command goes out with two valid
    // values or not at all.
    if (n8A < VQR_CMD_0102_MIN || n8A > VQR_CMD_0102_MAX || n8B < VQR_CMD_0102_MIN || n8B > VQR_CMD_0102_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_0102, {static_cast<uint8_t>(n8A), static_cast<uint8_t>(n8B)});
}

uint8_t VQR_eCmd0104(STI_CONNECTION_OBJECT hConnection, const char* pacText)
{
    if (pacText == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    // Never read past the caller's text: a shorter text is padded with NUL bytes.
    uint8_t aun8Field[VQR_CMD_0104_TEXT_BYTES] = {};
    // strnlen stops at the field's width, so the copy cannot overrun the array. A text that fills
    // the field or exceeds it is cut there and goes out without a NUL; the width, not a
    // terminator, marks its end.
    std::memcpy(aun8Field, pacText, strnlen(pacText, VQR_CMD_0104_TEXT_BYTES));
    Command oCommand(hConnection, VQR_CMD_0104, true);
    // The full field is sent even for a short text, so the payload's length does not depend on the
    // text.
    oCommand.vBytes(aun8Field, sizeof(aun8Field));
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd0105(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value)
{
    if (un8Value > VQR_CMD_0105_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_0105, {un8Value});
}

uint8_t VQR_eAudioControlCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B, int8_t n8C)
{
    // Only this argument has a limit here; the other two go out as given, the signed one as its
    // two's-complement byte.
    if (un8B > VQR_AUDIO_CONTROL_B_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_AUDIO_CONTROL, {un8A, un8B, static_cast<uint8_t>(n8C)});
}

uint8_t VQR_eChannelInfoCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint16_t un16Id, uint8_t un8C,
                            uint8_t un8D)
{
    // Eight bytes in total: opcode 2, transaction id 1, then 1 + 2 + 1 + 1 for the fields.
    Command oCommand(hConnection, VQR_CMD_CHANNEL_INFO, true);
    oCommand.vU8(un8A);
    oCommand.vU16(un16Id);
    oCommand.vU8(un8C);
    oCommand.vU8(un8D);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eChannelSelectCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint16_t un16Id, uint8_t un8C,
                              uint8_t un8D)
{
    Command oCommand(hConnection, VQR_CMD_CHANNEL_SELECT, true);
    oCommand.vU8(un8A);
    oCommand.vU16(un16Id);
    oCommand.vU8(un8C);
    oCommand.vU8(un8D);
    // The fields before this byte have the same order and widths as in VQR_eChannelInfoCmd; this
    // constant byte makes the command one byte longer.
    oCommand.vU8(VQR_CHANNEL_SELECT_TRAILER);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd0282(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, const uint16_t* pun16Values,
                     size_t tCount)
{
    // A count equal to VQR_BITMAP_VALUES is refused as well, so a list naming that many values
    // cannot be sent. An empty list is allowed and sends a bitmap of zeros.
    if (tCount >= VQR_BITMAP_VALUES || (tCount > 0 && pun16Values == nullptr))
    {
        return VQR_STATUS_NONE;
    }
    uint8_t aun8Bitmap[VQR_BITMAP_BYTES] = {};
    for (size_t i = 0; i < tCount; i++)
    {
        // A value beyond the bitmap would address a byte in front of it.
        if (pun16Values[i] >= VQR_BITMAP_VALUES)
        {
            return VQR_STATUS_NONE;
        }
        // The bitmap is laid out high byte first, so value 0 is bit 0 of the last byte. Value 10
        // gives 10 / 8 = 1 and 10 % 8 = 2, which sets 0x04 in the last byte but one. As the bits
        // are ORed, order and duplicates in the list make no difference.
        aun8Bitmap[VQR_BITMAP_BYTES - 1 - pun16Values[i] / BITS_PER_BYTE] |=
            static_cast<uint8_t>(1u << (pun16Values[i] % BITS_PER_BYTE));
    }
    // Built only after the whole list has been checked, so a bad value at its end does not use up
    // a transaction id.
    Command oCommand(hConnection, VQR_CMD_0282, true);
    oCommand.vU8(un8A);
    oCommand.vBytes(aun8Bitmap, sizeof(aun8Bitmap));
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd0283(STI_CONNECTION_OBJECT hConnection, const VQR_CMD_0283_STRUCT* psRecord)
{
    if (psRecord == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    // The members are written one at a time instead of copying the record, so neither the
    // compiler's padding nor the processor's byte order gets into the payload. They take 1 + 1 + 1
    // + 2 + 2 = 7 bytes.
    Command oCommand(hConnection, VQR_CMD_0283, true);
    oCommand.vU8(psRecord->un8A);
    oCommand.vU8(psRecord->un8B);
    oCommand.vU8(psRecord->un8C);
    oCommand.vU16(psRecord->un16D);
    oCommand.vU16(psRecord->un16E);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eChannelListCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Kind, uint16_t un16Count,
                            const uint16_t* pun16Ids)
{
    // An empty list is valid, with or without a pointer; the command then ends after a count of 0.
    if (un16Count > VQR_CHANNEL_LIST_MAX || (un16Count > 0 && pun16Ids == nullptr))
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_CHANNEL_LIST, true);
    oCommand.vU8(un8Kind);
    // The count is a u16 here, unlike the one-byte counts of the monitor commands.
    oCommand.vU16(un16Count);
    oCommand.vU16List(pun16Ids, un16Count);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B, uint16_t un16C,
                        uint8_t un8Count, uint8_t un8ItemSize, const void* pvItems, uint8_t un8ListCount,
                        const uint16_t* pun16List, uint8_t un8F)
{
    // For values of un8B other than these two, the item pointer must be set even when the count is
    // 0. With one of these two and a count of 0 it may be null.
    const bool bItemsNeeded = un8Count > 0 || (un8B != VQR_MONITOR_B_NONE && un8B != VQR_MONITOR_B_CLEAR);
    if ((bItemsNeeded && pvItems == nullptr) || (un8ListCount > 0 && pun16List == nullptr))
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_MONITOR, true);
    oCommand.vU8(un8A);
    oCommand.vU8(un8B);
    oCommand.vU16(un16C);
    oCommand.vU8(un8Count);
    // Count and item size are sent even when no items follow, so the header keeps its shape.
    oCommand.vU8(un8ItemSize);
    if (un8Count > 0)
    {
        switch (un8ItemSize)
        {
        case VQR_MONITOR_ITEM_U16:
            // The caller's items must be real uint16_t values in memory, as they are read as such
            // and then written high byte first. The same holds for uint32_t in the next case.
            oCommand.vU16List(static_cast<const uint16_t*>(pvItems), un8Count);
            break;
        case VQR_MONITOR_ITEM_U32:
            for (size_t i = 0; i < un8Count; i++)
            {
                oCommand.vU32(static_cast<const uint32_t*>(pvItems)[i]);
            }
            break;
        default: // u8 items and items of any other size go out as their bytes
            // No byte order is applied here, so the caller must supply larger items already in the
            // order to be sent. Three items of size 5 are 15 bytes; size 0 adds none.
            oCommand.vBytes(pvItems, static_cast<size_t>(un8Count) * un8ItemSize);
            break;
        }
    }
    // Comes after the items, so its position depends on the item count and size sent before.
    oCommand.vU8(un8ListCount);
    oCommand.vU16List(pun16List, un8ListCount);
    // The last byte, placed after the list even when the list is empty.
    oCommand.vU8(un8F);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd0402(STI_CONNECTION_OBJECT hConnection, uint8_t un8Length, int16_t n16A, uint16_t un16B)
{
    // Checks just the length value that is sent; no data of that length is attached to the
    // command.
    if (un8Length > VQR_CMD_0402_LENGTH_MAX)
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_0402, true);
    oCommand.vU8(un8Length);
    oCommand.vS16(n16A);
    oCommand.vU16(un16B);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eCmd0420(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8Count,
                     const uint16_t* pun16List)
{
    // There is no upper limit on the count beyond its u8 range; a list too long for the payload
    // makes the command short, and it is not sent.
    if (un8Count > 0 && pun16List == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_0420, true);
    oCommand.vU8(un8A);
    oCommand.vU8(un8Count);
    oCommand.vU16List(pun16List, un8Count);
    return oCommand.un8Send(VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
}

uint8_t VQR_eFirmwareCompleteCmd(STI_CONNECTION_OBJECT hConnection)
{
    // Has no fields of its own. It does not go through un8SendBytes because that helper sends with
    // the default retries and time-out, while the firmware commands have their own.
    Command oCommand(hConnection, VQR_CMD_FIRMWARE_END, true);
    return oCommand.un8Send(VQR_RETRIES_FIRMWARE, VQR_TIMEOUT_FIRMWARE_MS);
}

uint8_t VQR_eFirmwareEraseCmd(STI_CONNECTION_OBJECT hConnection, uint32_t un32BlockSize,
                              uint32_t un32BlockCount)
{
    Command oCommand(hConnection, VQR_CMD_FIRMWARE_ERASE, true);
    oCommand.vU32(un32BlockSize);
    oCommand.vU32(un32BlockCount);
    // Shares the retries with the other firmware commands but waits with a time-out of its own.
    return oCommand.un8Send(VQR_RETRIES_FIRMWARE, VQR_TIMEOUT_FIRMWARE_ERASE_MS);
}

uint8_t VQR_eFirmwareBlockCmd(STI_CONNECTION_OBJECT hConnection, uint16_t un16Index, const uint8_t* pun8Bytes,
                              size_t tLength)
{
    // An empty block is let through, with or without a pointer, and sends the index alone.
    if (tLength > 0 && pun8Bytes == nullptr)
    {
        return VQR_STATUS_NONE;
    }
    Command oCommand(hConnection, VQR_CMD_FIRMWARE_BLOCK, true);
    // No length is sent with the block: its bytes run from the index to the end of the payload.
    oCommand.vU16(un16Index);
    // A block cut short is not sent, as any command cut short.
    oCommand.vBytes(pun8Bytes, tLength);
    return oCommand.un8Send(VQR_RETRIES_FIRMWARE, VQR_TIMEOUT_FIRMWARE_MS);
}

uint8_t VQR_ePackageCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B)
{
    // Only the first value is limited; the second is sent as it comes.
    if (un8A > VQR_PACKAGE_KIND_MAX)
    {
        return VQR_STATUS_NONE;
    }
    return un8SendBytes(hConnection, VQR_CMD_PACKAGE, {un8A, un8B});
}
