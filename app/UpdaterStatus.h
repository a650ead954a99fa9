// The application status word that the updater keeps and main polls, and its texts.
#pragma once

#include <cstdint>
#include <string>

// ------------------------------------------------------------------------------------------------
// Status values
// ------------------------------------------------------------------------------------------------

typedef enum
{
    ZQUPDATER_STATUS_INFO_SUCCESS = 0,     // versions printed, no update asked for
    ZQUPDATER_STATUS_NOT_INITIALIZED = 1,  // library or module not (yet) up
    ZQUPDATER_STATUS_READY = 2,            // module ready, update thread started
    ZQUPDATER_STATUS_BUSY = 3,             // update accepted and running
    ZQUPDATER_STATUS_UPDATE_SUCCESS = 4,   // verification delay passed
    ZQUPDATER_STATUS_UPDATE_DONE = 5,      // the program may end
    ZQUPDATER_STATUS_UPDATE_VERIFYING = 6, // all blocks sent, verification delay running
    ZQUPDATER_STATUS_INVALID_FILE = 7,     // has a text; nothing sets it
    ZQUPDATER_STATUS_API_ERROR = 8,        // the module refused the update request
    ZQUPDATER_STATUS_MODULE_ERROR = 9,     // the module stopped
    ZQUPDATER_STATUS_UNKNOWN_ERROR = 10    // any other failure of the update request
} ZQUPDATER_STATUS_ENUM;

// Text printed for a value without its own.
constexpr const char* ZQUPDATER_STATUS_TEXT_OTHER = "UNKNOWN";

/**
 * The text of a status value ("INFO SUCCESS" .. "UNKNOWN ERROR"), "UNKNOWN" for any other value.
 */
std::string getStatusText(uint32_t status);
