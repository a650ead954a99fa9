// Status texts.

#include "UpdaterStatus.h"

#include <array>

namespace
{

// Texts by value, ZQUPDATER_STATUS_INFO_SUCCESS .. ZQUPDATER_STATUS_UNKNOWN_ERROR.
constexpr std::array<const char*, ZQUPDATER_STATUS_UNKNOWN_ERROR + 1> kStatusTexts = {
    "INFO SUCCESS",     "NOT INITIALIZED", "READY",     "BUSY",         "UPDATE SUCCESS", "UPDATE DONE",
    "UPDATE VERIFYING", "INVALID FILE",    "API ERROR", "MODULE ERROR", "UNKNOWN ERROR"};

} // namespace

std::string getStatusText(uint32_t status)
{
    // The value is unsigned, so one bound is enough: 10 gives "UNKNOWN ERROR", while 11, or a
    // negative number converted to uint32_t, gives the fallback text.
    return status < kStatusTexts.size() ? kStatusTexts[status] : ZQUPDATER_STATUS_TEXT_OTHER;
}
