// The programme guide's files: the directory "<data>/epg" and its seven file kinds (grid and text
// access units of the segments being received, the texts in use, the events carried over
// midnight), their headers and records written field by field, little-endian, and the write,
// rewrite and rename steps that the parser's callbacks perform as access units arrive.
//
// The files object keeps the in-memory processing descriptor of the schedule being received: one
// grid header and one text header per segment, the previous day's copied-text flags and the
// midnight header. A file's header is a byte copy of the in-memory one; its count grows in memory
// and reaches the file when the header is rewritten. The caller (the guide service) decides when
// the callbacks may act and holds the schedule grid's lock around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/epg/epg_text_cache.h"
#include "audio/epg/epg_types.h"

// Bytes "EPG:FilePathStr" holds beyond the directory's length.
inline constexpr size_t EPG_FILE_PATH_EXTRA = 21;
// The guide's directory below the data path, and the mode it is made with.
inline constexpr const char* EPG_DIRECTORY_NAME = "epg";
inline constexpr uint32_t EPG_DIRECTORY_MODE = 0700;

// The file kinds.
typedef enum
{
    EPG_FILE_GRID_TMP = 0,     // "epg_grid_N.tmp": grid access units of segment N being received
    EPG_FILE_GRID_BIN = 1,     // "epg_grid_N.bin": the same, complete
    EPG_FILE_TEXT_TMP = 2,     // "epg_text_N.tmp": compressed text of segment N being received
    EPG_FILE_TEXT_BIN = 3,     // "epg_text_N.bin": the same, complete (slots 8..15: previous day)
    EPG_FILE_CACHE = 4,        // "epg_cache_N.bin": the texts the cache reads
    EPG_FILE_MIDNIGHT_TMP = 5, // "epg_midnight.tmp": events carried over midnight, being written
    EPG_FILE_MIDNIGHT_BIN = 6  // "epg_midnight.bin": the same, complete
} EPG_FILE_KIND_ENUM;

// The files of one guide service.
typedef struct EPG_FILES_STRUCT
{
    char* pacDirectory;      // "<data>/epg"; null when the guide runs without files
    char* pacPath;           // "EPG:FilePathStr": directory length + EPG_FILE_PATH_EXTRA bytes
    size_t tPathSize;        // bytes of pacPath
    uint8_t un8SegmentCount; // segments of the schedule being received (1..8)
    EPG_GRID_HEADER_STRUCT asGrid[EPG_MAX_SEGMENTS]; // "EPG:MGR:ProcDescriptor:GridDescArray"
    EPG_TEXT_HEADER_STRUCT asText[EPG_MAX_SEGMENTS]; // "EPG:MGR:ProcDescriptor:TextDescArray"
    uint8_t aun8YesterdayCopied[EPG_MAX_SEGMENTS];   // "...:YesterdayTextDescArray": slot copied
    EPG_MIDNIGHT_HEADER_STRUCT sMidnight;            // the midnight header
    uint32_t aun32GridBytes[EPG_MAX_SEGMENTS];       // good length of each grid .tmp file
    uint32_t un32MidnightBytes;                      // good length of the midnight .tmp file
} EPG_FILES_STRUCT;

typedef EPG_FILES_STRUCT* EPG_FILES_OBJECT;

// A carried-over event read back from the midnight file; FALSE stops the load with FALSE.
typedef BOOLEAN (*EPG_MIDNIGHT_HANDLER)(void* pvArg, const EPG_EVENT_FORM_STRUCT* psEvent, uint8_t un8Topics,
                                        const uint16_t* pun16Topics);

// Makes "<data>/epg" with mode 0700 when it is missing. An existing one is used only when it is
// a directory of this user and not a symbolic link; otherwise (or when it cannot be made) the
// object is made all the same and the guide runs without files (every file step fails).
// Null: a null data path or no memory.
EPG_FILES_OBJECT EPG_FILES_hCreate(const char* pacDataPath, uint8_t un8SegmentCount);
void EPG_FILES_vDestroy(EPG_FILES_OBJECT hFiles);
// TRUE when the guide has its directory.
BOOLEAN EPG_FILES_bUsable(EPG_FILES_OBJECT hFiles);
// The path of a file kind and slot (0..15; the midnight kinds ignore it) in "EPG:FilePathStr",
// valid until the next call. Null without directory or for a bad kind or slot.
const char* EPG_FILES_pacPath(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot);

// Starts a new schedule being received: every header takes the day and version with zero counts,
// the copied flags and the midnight header are cleared.
void EPG_FILES_vResetSchedule(EPG_FILES_OBJECT hFiles, uint16_t un16Day, uint8_t un8Version);
// Clears every text header (day and version kept).
void EPG_FILES_vClearTextHeaders(EPG_FILES_OBJECT hFiles);

// Appends a grid access-unit record to "epg_grid_N.tmp" (a count of 0 starts the file with its
// header and count 0). TRUE when all of it was written and the count grew; a short append is
// cut back to the last good length.
BOOLEAN EPG_bSaveGridAu(EPG_FILES_OBJECT hFiles, const EPG1_AU_RECORD_STRUCT* psAu);
// Appends a text access unit's bytes to "epg_text_N.tmp" (a byte count of 0 starts the file with
// its 16-byte header). TRUE when written; a short append is cut back.
BOOLEAN EPG_bSaveTextAu(EPG_FILES_OBJECT hFiles, const EPG1_AU_RECORD_STRUCT* psAu);
// Rewrites the grid header with the true count (when the file exists and the count is non-zero).
void EPG_vGridComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment);
// Stores the text value and size and rewrites the text header (when the file exists and bytes
// were written).
void EPG_vTextComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment, uint16_t un16Value, uint32_t un32Size);
// The file steps of a complete segment: each ".tmp" is synced and moved onto its ".bin" (grid,
// then text); on the first reception the text ".bin" becomes the cache file at once; segment 0
// finishes the midnight file. 'S' when both moves succeeded, else 'R' (the ".tmp" files stay).
char EPG_cSegmentFilesComplete(EPG_FILES_OBJECT hFiles, uint8_t un8Segment, BOOLEAN bFirstReception);
// Moves the text ".bin" file of every slot 0..15 onto its cache file.
void EPG_vPromoteTexts(EPG_FILES_OBJECT hFiles);

// Carries an event's texts over midnight: each of its two slots not yet copied in this reception
// has its cache file copied onto the text ".bin" of slot + 8; the slots become slot + 8. An event
// already carried once (a slot of 8 or above) keeps no texts: text numbers all ones, slots 255.
void EPG_vCarryTexts(EPG_FILES_OBJECT hFiles, EPG_EVENT_FORM_STRUCT* psEvent);
// Appends a carried-over event with its topics to "epg_midnight.tmp". TRUE when all was written.
BOOLEAN EPG_bAppendMidnight(EPG_FILES_OBJECT hFiles, const EPG_EVENT_FORM_STRUCT* psEvent, uint8_t un8Topics,
                            const uint16_t* pun16Topics);
// Reads "epg_midnight.bin" when its day is un16Day and its record size 64, handing each record to
// the handler. TRUE after the last record (or for a count of 0); FALSE for a missing or foreign
// file, a short record or a handler's FALSE.
BOOLEAN EPG_bLoadMidnight(EPG_FILES_OBJECT hFiles, uint16_t un16Day, EPG_MIDNIGHT_HANDLER bHandler,
                          void* pvArg);

// Text n of a slot: from the cache when loaded, else from "epg_cache_N.bin" (its header's sizes).
// FALSE: no directory, a bad slot, a missing or short file, or as EPG_TEXT_bGet.
BOOLEAN EPG_FILES_bGetText(EPG_FILES_OBJECT hFiles, EPG_TEXT_CACHE_OBJECT hCache, uint32_t un32Slot,
                           uint32_t un32Text, STRING_OBJECT hString);

// The byte forms (little-endian) of the headers and the event form, for the files and their
// readers.
void EPG_vPutGridHeader(const EPG_GRID_HEADER_STRUCT* psHeader, uint8_t aun8Bytes[EPG_GRID_HEADER_BYTES]);
void EPG_vPutTextHeader(const EPG_TEXT_HEADER_STRUCT* psHeader, uint8_t aun8Bytes[EPG_TEXT_HEADER_BYTES]);
void EPG_vGetGridHeader(const uint8_t aun8Bytes[EPG_GRID_HEADER_BYTES], EPG_GRID_HEADER_STRUCT* psHeader);
void EPG_vGetTextHeader(const uint8_t aun8Bytes[EPG_TEXT_HEADER_BYTES], EPG_TEXT_HEADER_STRUCT* psHeader);
void EPG_vPutMidnightHeader(const EPG_MIDNIGHT_HEADER_STRUCT* psHeader,
                            uint8_t aun8Bytes[EPG_MIDNIGHT_HEADER_BYTES]);
void EPG_vPutEventForm(const EPG_EVENT_FORM_STRUCT* psEvent, uint8_t aun8Bytes[EPG_EVENT_FORM_BYTES]);
void EPG_vGetEventForm(const uint8_t aun8Bytes[EPG_EVENT_FORM_BYTES], EPG_EVENT_FORM_STRUCT* psEvent);
