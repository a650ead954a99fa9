// The text cache of a programme guide schedule: names and descriptions arrive zlib-compressed,
// one stream per slot, and stay on disk; a slot is decompressed when one of its texts is first
// asked for, its NUL-terminated strings indexed, and at most a bounded number of slots is held
// in memory (the highest-numbered loaded slot gives way first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/epg/epg_types.h"
#include "core/kra_string.h"
#include "osal/osal_file.h"

// Largest uncompressed size a text header can carry (24 bits).
inline constexpr uint32_t EPG_TEXT_UNCOMPRESSED_MAX = 0xFFFFFF;
// Most strings indexed in one slot (text numbers have 16 bits).
inline constexpr uint32_t EPG_TEXT_STRINGS_MAX = 0xFFFF;

// The text cache's operations, in this order.
typedef struct
{
    // A cache of un8SlotCount slots (1..16) holding at most un8MaxLoaded (1..slot count)
    // decompressed, a child of hOwner (may be null). Null for a count of 0, a slot count below
    // the maximum or above 16, or no memory.
    EPG_TEXT_CACHE_OBJECT (*hCreateCache)(KRA_OBJECT hOwner, uint8_t un8SlotCount, uint8_t un8MaxLoaded);
    void (*vDestroyCache)(EPG_TEXT_CACHE_OBJECT hCache);
    void (*vUnloadAll)(EPG_TEXT_CACHE_OBJECT hCache);
    void (*vUnload)(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot);
    // TRUE when the slot holds text.
    BOOLEAN (*bLoaded)(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot);
    // TRUE when the slot is loaded and n below its string count; hString then holds string n.
    BOOLEAN (*bGet)
    (EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, uint32_t un32Text, STRING_OBJECT hString);
    // Makes room (the slot itself, then the highest loaded slot when the maximum is reached), reads
    // exactly un32Compressed bytes from the file's position and decompresses them. FALSE: a bad
    // slot, a compressed size of 0 or beyond the file's remaining bytes, an uncompressed size above
    // 24 bits, a short read, no memory, or a stream that does not decompress.
    BOOLEAN (*bLoadFile)
    (EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile, uint32_t un32Compressed,
     uint32_t un32Uncompressed);
    // As bLoadFile without making room.
    BOOLEAN (*bLoadFromBuffer)
    (EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile, uint32_t un32Compressed,
     uint32_t un32Uncompressed);
    // Decompresses into an empty slot and indexes its strings. A loaded slot is unloaded and the
    // call gives FALSE. FALSE also for a bad slot or size, no memory, a stream that does not
    // decompress (a stream longer than the size is cut at the size), or no string.
    BOOLEAN (*bDecompress)
    (EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, const uint8_t* pun8Compressed, uint32_t un32Compressed,
     uint32_t un32Uncompressed);
    // zlib-format inflate into pun8Destination of *ptLength bytes; *ptLength receives the bytes
    // made. Z_OK at the stream end; Z_BUF_ERROR when the destination filled with input left;
    // Z_DATA_ERROR for a stream that needs a dictionary or ends early; other zlib codes unchanged.
    int (*eInflate)(uint8_t* pun8Destination, size_t* ptLength, const uint8_t* pun8Source,
                    size_t tSourceLength);
} EPG_TEXT_INTERFACE_STRUCT;

extern const EPG_TEXT_INTERFACE_STRUCT EPG_TEXT;

EPG_TEXT_CACHE_OBJECT EPG_TEXT_hCreateCache(KRA_OBJECT hOwner, uint8_t un8SlotCount, uint8_t un8MaxLoaded);
void EPG_TEXT_vDestroyCache(EPG_TEXT_CACHE_OBJECT hCache);
void EPG_TEXT_vUnloadAll(EPG_TEXT_CACHE_OBJECT hCache);
void EPG_TEXT_vUnload(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot);
BOOLEAN EPG_TEXT_bLoaded(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot);
BOOLEAN EPG_TEXT_bGet(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, uint32_t un32Text,
                      STRING_OBJECT hString);
BOOLEAN EPG_TEXT_bLoadFile(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile,
                           uint32_t un32Compressed, uint32_t un32Uncompressed);
BOOLEAN EPG_TEXT_bLoadFromBuffer(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, OSAL_FILE_OBJECT hFile,
                                 uint32_t un32Compressed, uint32_t un32Uncompressed);
BOOLEAN EPG_TEXT_bDecompress(EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot, const uint8_t* pun8Compressed,
                             uint32_t un32Compressed, uint32_t un32Uncompressed);
int EPG_TEXT_eInflate(uint8_t* pun8Destination, size_t* ptLength, const uint8_t* pun8Source,
                      size_t tSourceLength);
