// The configuration manager "CM": owns the tag tree (kra_tag.h) and keeps it in the library
// directory's text file "kra.cfg". Its task "CM" loads the tree at start (the main file, else the
// ".new" file a save left, else an optional initializer file, else a new empty tree) and saves it
// on request: requests are gathered by a 200 ms timer that restarts with each one, and a save is
// forced once the postponement passes one second.
//
// The file is the element text of the tree followed by a trailer "<CMChecksum> N </CMChecksum>",
// N being 0xFFFF XOR the 16-bit sum of the tree's bytes other than blanks. A save writes the
// ".new" file whole, forces it to disk, renames it over the main file and forces the directory to
// disk, so an interruption at any point leaves the old or the new configuration whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_task.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// The file name, the suffix of the file every save writes first, and the root tag's name.
inline constexpr const char* CM_FILE_NAME = "kra.cfg";
inline constexpr const char* CM_NEW_FILE_SUFFIX = ".new";
inline constexpr const char* CM_ROOT_TAG_NAME = "Config";
// The trailer's element name.
inline constexpr const char* CM_CHECKSUM_TAG_NAME = "CMChecksum";

// The debounce: each request (re)starts a one-shot timer of this many ms; once the requests have
// put the save off by more than the limit, the timer is started with 0 ms.
inline constexpr uint32_t CM_SAVE_DELAY_MS = 200;
inline constexpr uint32_t CM_SAVE_POSTPONEMENT_LIMIT_MS = 1000;

// Buffers: the parser's read chunk, the scratch buffer at start and the room added when it grows,
// the capacity of the value STRING.
inline constexpr size_t CM_READ_CHUNK_SIZE = 64;
inline constexpr size_t CM_SCRATCH_INITIAL_SIZE = 512;
inline constexpr size_t CM_SCRATCH_GROWTH = 128;
inline constexpr size_t CM_VALUE_STRING_CAPACITY = 128;

// The deepest nesting of elements the loader accepts (deeper files are refused with 35).
inline constexpr uint32_t CM_MAX_DEPTH = 64;

// Load states (CM_un8LoadState).
inline constexpr uint8_t CM_LOAD_STATE_LOADING = 0;     // the task has not loaded yet
inline constexpr uint8_t CM_LOAD_STATE_FILE = 1;        // from the main or the ".new" file
inline constexpr uint8_t CM_LOAD_STATE_NEW = 2;         // a new empty tree
inline constexpr uint8_t CM_LOAD_STATE_INITIALIZER = 3; // from the initializer file

// The task "CM".
inline constexpr KRA_TASK_DESCRIPTOR_STRUCT CM_TASK_DESCRIPTOR = {
    .pacName = "CM",        // task name
    .un32StackSize = 8192,  // stack bytes
    .un32Priority = 1,      // OSAL priority
    .un32Options = 0,       // OSAL task options
    .un16ReportPeriod = 30, // report period in seconds
    .un32QueueDepth = 3,    // queue depth
    .un32HandlerFlags = 0,  // single queue
};

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

// Creates the manager and its task, which loads the tree before this returns. The files are
// "<data directory>/<file name>", the same with ".new", and "<initializer directory>/<initializer
// file>" when both are given. With pbNewTree: it becomes TRUE, and a save is requested, when the
// tree was made new or taken from the initializer file; else FALSE.
// KRA_RETURN_CODE_SUCCESS: ready.
// KRA_RETURN_CODE_INVALID_INPUT: null file name or data directory.
// KRA_RETURN_CODE_ALREADY_INITIALIZED: a manager exists.
// KRA_RETURN_CODE_ERROR: something could not be made, or no tree could be had.
KRA_RETURN_CODE_ENUM CM_eInitialize(const char* pacFileName, const char* pacDataDirectory,
                                    const char* pacInitializerDirectory, const char* pacInitializerFile,
                                    BOOLEAN* pbNewTree);

// Releases the manager on its task (a pending or failed save is saved first), waits for that, then
// ends the task (which destroys the manager). KRA_RETURN_CODE_SUCCESS, also without manager;
// KRA_RETURN_CODE_ERROR when the release event could not be posted (the manager is kept).
KRA_RETURN_CODE_ENUM CM_eUninitialize(void);

// ---------------------------------------------------------------------------------------------
// Saving and state
// ---------------------------------------------------------------------------------------------

// Debounced save request. KRA_RETURN_CODE_SUCCESS; KRA_RETURN_CODE_ERROR without manager, when it
// cannot be locked, or the timer cannot be started.
KRA_RETURN_CODE_ENUM CM_eRequestSave(void);

// Keeps a removed tag until shutdown; with bCommit requests a save, else marks dirty. FALSE
// without manager, for an invalid tag, or when it cannot be listed.
BOOLEAN CM_bRetireTag(TAG_OBJECT hTag, BOOLEAN bCommit);

// Sets / reads the dirty flag (set by uncommitted changes, cleared by a successful save). Setting
// it after a failed save requests the save again.
void CM_vSetDirty(BOOLEAN bDirty);
BOOLEAN CM_bDirty(void);

// TRUE while a manager exists.
BOOLEAN CM_bPresent(void);

// The root tag; null without manager or when it cannot be locked.
TAG_OBJECT CM_hRootTag(void);

// The constant STRINGs "TRUE" and "FALSE"; null without manager.
STRING_OBJECT CM_hTrueString(void);
STRING_OBJECT CM_hFalseString(void);

// Exact comparison with "TRUE" (*pbValue TRUE) and "FALSE" (*pbValue FALSE).
// KRA_RETURN_CODE_SUCCESS; KRA_RETURN_CODE_INVALID_INPUT for any other text (or an invalid
// STRING); KRA_RETURN_CODE_ERROR for a null output or without manager.
KRA_RETURN_CODE_ENUM CM_eGetBoolean(STRING_OBJECT hValue, BOOLEAN* pbValue);

// The scratch buffer, replaced by a new one of tSize + 128 bytes when smaller than tSize; with
// bKeep the text up to the cursor moves into the new buffer. Null without manager or memory.
// The caller holds the tree's lock while it uses the buffer.
char* CM_pacScratchBuffer(size_t tSize, BOOLEAN bKeep);

// Writes the whole tree to an open file. KRA_RETURN_CODE_SUCCESS; KRA_RETURN_CODE_INVALID_INPUT
// for a null file; KRA_RETURN_CODE_ERROR without manager or on a failed write.
KRA_RETURN_CODE_ENUM CM_eWriteTree(OSAL_FILE_OBJECT hFile);

// Where the manager stands: CM_LOAD_STATE_*; CM_LOAD_STATE_LOADING without manager.
uint8_t CM_un8LoadState(void);

// ---------------------------------------------------------------------------------------------
// Internal operations
// ---------------------------------------------------------------------------------------------

// The task's event callback: 1 loads, 18 saves, 8 releases; others are ignored.
void CM_vEventHandler(KRA_OBJECT hManager, KRAE_EVENT_STRUCT* psEvent);

// Loads one file into a new tree under the manager (nothing is left behind when refused). When
// the manager has a tree already, the file is only checked and the new tree discarded.
// KRA_RETURN_CODE_SUCCESS: the tree is the manager's root.
// KRA_RETURN_CODE_CONFIG_CHECKSUM: the trailer is missing, empty, or its checksum differs.
// KRA_RETURN_CODE_CONFIG_SYNTAX: a closing element that does not match the open one, a bad instance
//   attribute or escape in it, nesting deeper than CM_MAX_DEPTH, a second top element, or a file
//   that ends inside the tree.
// KRA_RETURN_CODE_INVALID_INPUT: two children with the same name and instance.
// KRA_RETURN_CODE_INVALID_VALUE: a value with a malformed escape.
// KRA_RETURN_CODE_ERROR: the file cannot be opened or read, or no memory.
KRA_RETURN_CODE_ENUM CM_eLoadFile(const char* pacPath, KRA_OBJECT hManager);

// Saves the tree (see the module comment). KRA_RETURN_CODE_SUCCESS or KRA_RETURN_CODE_ERROR (the
// old file is left whole and the save is tried again at the next change).
KRA_RETURN_CODE_ENUM CM_eSave(void);

// Frees everything the manager holds (saving first when a save is pending or failed).
void CM_vRelease(void);

// Moves the ends of the span [*ppacStart, *ppacEnd) inward past blanks (space, CR, LF, TAB, NUL)
// and writes a NUL after the new end. FALSE when nothing is left (or for null arguments).
BOOLEAN CM_bTrim(char** ppacStart, char** ppacEnd);

// Appends the span [pacStart, pacEnd) to the scratch text, growing the buffer. FALSE without memory.
BOOLEAN CM_bAppendText(KRA_OBJECT hManager, const char* pacStart, const char* pacEnd);

// The 16-bit sum of the bytes other than space, CR, LF, TAB and NUL, added to un16Sum.
uint16_t CM_un16ChecksumAdd(uint16_t un16Sum, const void* pvData, size_t tLength);
